// Writes a player profile of fixed content to the file named on the command line, as the game
// saves it (the profile's text through the protected file storage). Built for the desktop and
// for the browser (run there by node): the browser test compares the two files' bytes.
#include "core/FileUtilities.h"
#include "data/GameManager.h"
#include "progression/UserDataModel.h"

#include <cstdio>

using namespace Quaverly::Keyfall;
using Quaverly::Utils::FileUtilities;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: profile_bytes OUT_FILE\n");
        return 2;
    }
    UserDataModel profile;
    profile.life = 17;
    profile.diamond = 123456;
    profile.listHighscore = {{98765, 3, 2, "S1"}, {42, 1, 0, "file:0123456789abcdef"}, {0, 0, 0, "S13"}};
    profile.listBoughtSongs = {"S4", "S9"};
    profile.timeStartCountdown = 1767052800.123456789;  // a moment with a long fraction
    profile.timeToResumeAds = 1767053700;
    profile.achievementPropertiesValueCSV = "play_song,12\nclaim_daily,3\n";
    profile.lastsyncDevice = "device \xC3\xA9 1";
    profile.dataVersion = 41;
    const auto written = FileUtilities::SaveFileWithPassword(profile.ToJsonText(), argv[1], GameManager::ENCRYPTION_KEY, true);
    if (!written) {
        std::fprintf(stderr, "profile_bytes: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
