#pragma once
// Pango helpers shared by the measurer and the cairo context.
#include <pango/pangocairo.h>

#include <memory>

#include "graphics/Font.h"

namespace gfx::internal {

struct FontDescriptionDeleter {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionDeleter>;

struct GObjectDeleter {
    void operator()(void* o) const { g_object_unref(o); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectDeleter>;
using PangoContextPtr = std::unique_ptr<PangoContext, GObjectDeleter>;

// The face of a font at its point size in user-space units.
FontDescriptionPtr describe(const Font& font);
// Unhinted font options, so widths scale with the size.
void applyFontOptions(PangoContext* context);

}  // namespace gfx::internal
