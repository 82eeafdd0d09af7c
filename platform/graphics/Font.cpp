/*
 * Resolves font names through a fixed table of faces and passes metric questions to the shared
 * measurer. A font keeps both the name it was asked for and the family that draws it, so several
 * names can share one family and still compare as different fonts. The system factories fill in
 * the same fields directly, without a table lookup.
 */
#include "graphics/Font.h"

#include <cmath>

#include "graphics/TextMeasurer.h"

namespace gfx {

namespace {

// The views point at string literals, so the table is a compile-time constant; named() copies them
// into strings the font owns.
struct Face {
    std::string_view name;
    std::string_view family;
    bool bold;
    bool italic;
};

constexpr std::string_view kSans = "DejaVu Sans";
constexpr std::string_view kSerif = "DejaVu Serif";
constexpr std::string_view kMono = "DejaVu Sans Mono";

// Names that fonts are asked for by, and the installed face of each.
constexpr Face kFaces[] = {
    {"System", kSans, false, false},
    {"System-Bold", kSans, true, false},
    {"System-Italic", kSans, false, true},
    {"Helvetica", kSans, false, false},
    {"Helvetica-Bold", kSans, true, false},
    {"Helvetica-Oblique", kSans, false, true},
    {"HelveticaNeue", kSans, false, false},
    {"HelveticaNeue-Bold", kSans, true, false},
    {"HelveticaNeue-Italic", kSans, false, true},
    {"HelveticaNeue-BoldItalic", kSans, true, true},
    {"HelveticaNeue-Light", kSans, false, false},
    {"HelveticaNeue-Medium", kSans, true, false},
    {"Arial", kSans, false, false},
    {"ArialMT", kSans, false, false},
    {"Arial-BoldMT", kSans, true, false},
    {"SourceSansPro-Regular", kSans, false, false},
    {"SourceSansPro-Semibold", kSans, true, false},
    {"SourceSansPro-Bold", kSans, true, false},
    {"SourceSansPro-It", kSans, false, true},
    {"Marker Felt", kSans, false, true},
    {"MarkerFelt-Thin", kSans, false, true},
    {"MarkerFelt-Wide", kSans, true, true},
    {"Georgia", kSerif, false, false},
    {"Georgia-Bold", kSerif, true, false},
    {"TimesNewRomanPSMT", kSerif, false, false},
    {"Courier", kMono, false, false},
    {"Courier-Bold", kMono, true, false},
    {"Menlo-Regular", kMono, false, false},
    {"DejaVu Sans", kSans, false, false},
    {"DejaVu Sans Bold", kSans, true, false},
    {"DejaVu Serif", kSerif, false, false},
    {"DejaVu Sans Mono", kMono, false, false},
};

// The finite test turns away infinity, which would pass the comparison alone.
bool usableSize(double size) {
    return std::isfinite(size) && size > 0;
}

}  // namespace

// "Arial-BoldMT" at 14 gives a bold font of that name in the family "DejaVu Sans".
std::optional<Font> Font::named(std::string_view name, double size) {
    if (!usableSize(size)) return std::nullopt;
    for (const Face& f : kFaces)
        if (f.name == name) return Font(std::string(name), std::string(f.family), size, f.bold, f.italic);
    return std::nullopt;
}

// An unknown name gives the regular system font, whatever weight the name suggests.
Font Font::namedOrSystem(std::string_view name, double size) {
    if (auto f = named(name, size)) return *f;
    return system(size);
}

Font Font::system(double size) {
    return Font("System", std::string(kSans), size, false, false);
}
Font Font::boldSystem(double size) {
    return Font("System-Bold", std::string(kSans), size, true, false);
}
Font Font::italicSystem(double size) {
    return Font("System-Italic", std::string(kSans), size, false, true);
}

// The size is taken unchecked, so callers must make sure it is positive first.
Font Font::withSize(double size) const {
    Font f = *this;
    f.size_ = size;
    return f;
}

// Nothing is cached in the font: each call asks the measurer that is shared at that moment.
double Font::lineHeight() const {
    return TextMeasurer::shared()->lineHeight(*this);
}
double Font::ascender() const {
    return TextMeasurer::shared()->ascender(*this);
}
double Font::descender() const {
    return TextMeasurer::shared()->descender(*this);
}

}  // namespace gfx
