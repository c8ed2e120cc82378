#include "gameplay/RecordView.h"

#include "core/Tween.h"
#include "platform/Engine.h"

namespace Quaverly::Keyfall {
using namespace Utils;

RecordView::RecordView(int32_t numMarks) : recordItem(static_cast<size_t>(numMarks)) {}

RecordView::~RecordView() {
    if (TweenManager::Exists()) TweenManager::Instance().StopAll(this);
}

void RecordView::ShowNumRecord(int32_t num, bool hideInactive) {
    if (num > static_cast<int32_t>(recordItem.size())) return;
    for (int32_t i = 0; i < static_cast<int32_t>(recordItem.size()); ++i) {
        RecordMark& mark = recordItem[static_cast<size_t>(i)];
        if (i < num) {
            mark.shown = true;
            mark.on = true;
        } else {
            mark.on = false;
            mark.shown = !hideInactive;
        }
    }
}

void RecordView::SetVisible(bool visible, float fadeDuration) {
    TweenManager::Instance().StopAll(this);
    if (fadeDuration == 0.0f) {
        widget.shown = visible;
        widget.opacity = visible ? 1.0f : 0.0f;
        return;
    }
    if (visible) widget.shown = true;
    TweenManager::Instance().Start(
        widget.opacity, visible ? 1.0f : 0.0f, fadeDuration, Ease::Linear, [this](float v) { widget.opacity = v; },
        [this, visible] { widget.shown = visible; }, this);
}

void InfoTile::SetSongInfo(const std::string& title, int32_t score) {
    lbSongTitle.text = title;
    lbHighScore.text = std::to_string(score);
}

}  // namespace Quaverly::Keyfall
