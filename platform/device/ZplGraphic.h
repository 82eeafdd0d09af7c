#pragma once
// A picture as a ZPL graphic field ("^GFA,..."): scaled to width x height
// dots, each dot black where the picture is darker than mid grey (transparent
// counts as white). None for an empty picture or a size below one dot.
#include <optional>
#include <string>

#include "graphics/Image.h"

namespace dev {

std::optional<std::string> zplGraphicField(const gfx::Image& image, int width, int height);

}  // namespace dev
