#pragma once
#include <string>
#include <vector>

namespace Quaverly::Utils::CommandLine {

// Applies the flags every Keyfall program understands and removes them from args:
//   --data-dir DIR    the writable folder
//   --resources DIR   the shipped resources folder
// Returns false (with a message in error) when a flag lacks its value, the data folder cannot
// be written or the resources folder does not exist.
bool ApplyCommonFlags(std::vector<std::string>& args, std::string& error);

inline constexpr const char* COMMON_FLAGS_HELP =
    "  --data-dir DIR    keep the player's data in DIR\n"
    "  --resources DIR   read the game's shipped data from DIR\n";

}  // namespace Quaverly::Utils::CommandLine
