#pragma once
// A font: a name the library knows it by, a point size, and the installed face
// that draws it. Names in use map to installed DejaVu faces through a fixed
// table; any other name is unknown. Sizes and metrics come from the shared
// TextMeasurer, so the fixed test measurer gives the same numbers for a font
// and for its fallback of the same size.
#include <optional>
#include <string>
#include <string_view>

namespace gfx {

class Font {
  public:
    // None for a name that is not in the table (callers fall back themselves)
    // or for a size that is not positive.
    static std::optional<Font> named(std::string_view name, double size);
    // The named font, or else the system font of the same size and weight
    // hints; the size never changes.
    static Font namedOrSystem(std::string_view name, double size);
    static Font system(double size);
    static Font boldSystem(double size);
    static Font italicSystem(double size);
    static constexpr double smallSystemFontSize = 12;

    const std::string& name() const { return name_; }
    double pointSize() const { return size_; }
    bool isBold() const { return bold_; }
    bool isItalic() const { return italic_; }
    // The installed family that draws the font ("DejaVu Sans", …).
    const std::string& family() const { return family_; }
    // The same face at another size.
    Font withSize(double size) const;

    // Metrics from the shared measurer.
    double lineHeight() const;
    double ascender() const;
    double descender() const;  // negative: below the baseline

    friend bool operator==(const Font&, const Font&) = default;

  private:
    Font(std::string name, std::string family, double size, bool bold, bool italic)
        : name_(std::move(name)), family_(std::move(family)), size_(size), bold_(bold), italic_(italic) {}

    std::string name_;
    std::string family_;
    double size_ = 0;
    bool bold_ = false;
    bool italic_ = false;
};

}  // namespace gfx
