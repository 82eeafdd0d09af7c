#pragma once
// Attributed text from a small subset of HTML: p, div, br, b/strong, i/em, u,
// a (href becomes the link), font color, style attributes (color, font-size
// in px or pt, font-weight bold, font-style italic, font-family), entities,
// and lists written out as text ("• " or "1. " before each item). Other tags
// keep their text; the text of head, title, style and script is dropped.
// Whitespace collapses as a browser would; blocks end with a line feed.
#include <optional>
#include <string_view>

#include "graphics/AttributedString.h"

namespace gfx {

// None when the markup is broken (a tag or comment that never closes).
std::optional<AttributedString> htmlToAttributed(std::string_view html,
                                                 const TextAttributes& baseAttributes = {});

}  // namespace gfx
