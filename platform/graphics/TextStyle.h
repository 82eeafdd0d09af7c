#pragma once
// How text is broken into lines and placed in its rectangle. The numbers are
// the ones stored in definitions and style sheets.

namespace gfx {

enum class LineBreakMode {
    WordWrap = 0,
    CharWrap = 1,
    Clip = 2,
    TruncateHead = 3,
    TruncateTail = 4,
    TruncateMiddle = 5
};

enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };

}  // namespace gfx
