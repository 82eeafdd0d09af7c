#pragma once
// A label that sizes itself to its text within a maximum size (its frame's
// size when made) while one side or its centre stays: anchor side 1 keeps the
// right edge, 3 the bottom edge, 4 the centre, any other value the origin.
#include "foundation/Geometry.h"
#include "ui/Label.h"

namespace tq {

class TQCAnchoredLabel : public ui::Label {
public:
    TQCAnchoredLabel();
    explicit TQCAnchoredLabel(const fnd::Rect& frame);

    // Sets the text, then sizes to fit when autosizeLabel is on.
    void setText(std::string text);
    void sizeToFit();

    int anchorSide() const { return anchorSide_; }
    void setAnchorSide(int side) { anchorSide_ = side; }
    fnd::Size maximumSize() const { return maximumSize_; }
    void setMaximumSize(fnd::Size size) { maximumSize_ = size; }
    bool autosizeLabel() const { return autosizeLabel_; }
    void setAutosizeLabel(bool autosize) { autosizeLabel_ = autosize; }

private:
    void setup();

    int anchorSide_ = 0;
    fnd::Size maximumSize_;
    bool autosizeLabel_ = true;
};

}  // namespace tq
