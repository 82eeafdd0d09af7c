/*
 * Sorts content offset changes into accepted ones, which offsetChanged records, and others, which
 * it undoes by writing the last accepted offset back; setContentOffsetDirectly lets its own
 * unanimated change through.
 */
#include "discussions/QevComposeBarView_TextView.h"

namespace tq {

void QevComposeBarView_TextView::setContentOffsetDirectly(fnd::Point offset) {
    settingDirectly_ = true;
    setContentOffset(offset, false);
    settingDirectly_ = false;
}

void QevComposeBarView_TextView::offsetChanged() {
    if (restoring_) return;
    const bool allowed = settingDirectly_ || selectedRange().length > 0 || isDragging() || isDecelerating();
    if (allowed) {
        acceptedOffset_ = contentOffset();
        return;
    }
    // The write below is itself an offset change; the flag makes a nested call return at once
    // instead of restoring again.
    restoring_ = true;
    setContentOffset(acceptedOffset_, false);
    restoring_ = false;
}

}  // namespace tq
