#pragma once
// The star and crown rows shown during a run, and the song card shown before the start.
#include "gameplay/Scene.h"
#include "platform/Scheduler.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quaverly::Keyfall {

struct RecordMark {
    bool shown = true;
    bool on = false;
};

class RecordView {
public:
    explicit RecordView(int32_t numMarks = 3);
    ~RecordView();
    RecordView(const RecordView&) = delete;
    RecordView& operator=(const RecordView&) = delete;

    Widget gridLayout;                  // the row's layout
    std::vector<RecordMark> recordItem; // on/off marks
    Widget widget;                      // the row's fading widget

    // num > marks: nothing. Marks 0..num-1 shown and on; the others off, and hidden when
    // hideInactive (shown otherwise).
    void ShowNumRecord(int32_t num, bool hideInactive);
    // Duration 0: shown/hidden and opacity 1/0 at once. Otherwise shown first when becoming
    // visible, opacity tweened to 1 or 0, then shown or hidden at the end.
    void SetVisible(bool visible, float fadeDuration);
    // Active row (record views of a scene may be switched off).
    bool active = true;
};

class InfoTile {
public:
    Label lbSongTitle;
    Label lbHighScore;
    Widget widget;
    void SetSongInfo(const std::string& title, int32_t score);
};

}  // namespace Quaverly::Keyfall
