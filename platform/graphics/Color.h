#pragma once
// A colour in one of two spaces: grey (white level and alpha, two components)
// or RGB (red, green, blue and alpha, four components). Callers tell the spaces
// apart by componentCount(), so a grey colour stays grey until it is drawn.
// Components are 0-1; hue is 0-1 as well (a full turn is 1.0).
#include <optional>
#include <string_view>
#include <vector>

namespace gfx {

struct HSB {
    double hue = 0, saturation = 0, brightness = 0, alpha = 1;
};

class Color {
  public:
    enum class Space { Grey, RGB };

    Color() = default;  // opaque black in the grey space
    static Color rgba(double r, double g, double b, double a = 1.0);
    static Color white(double w, double a = 1.0);
    static Color hsb(double h, double s, double b, double a = 1.0);

    // Named colours ("black", "red", "clear", …); none for a name not in the
    // table. Names are matched exactly.
    static std::optional<Color> named(std::string_view name);
    // The tint of controls that set no colour of their own.
    static Color systemBlue() { return rgba(0, 0.478, 1); }

    Space space() const { return space_; }
    int componentCount() const { return space_ == Space::Grey ? 2 : 4; }
    // {white, alpha} or {red, green, blue, alpha}.
    std::vector<double> components() const;

    // Values in RGB whatever the space (grey gives r = g = b = white).
    double red() const { return c_[0]; }
    double green() const { return space_ == Space::Grey ? c_[0] : c_[1]; }
    double blue() const { return space_ == Space::Grey ? c_[0] : c_[2]; }
    double alpha() const { return c_[3]; }

    // Hue, saturation and brightness; none for grey colours, which have no hue.
    std::optional<HSB> getHSB() const;
    Color withAlpha(double a) const;

    // Equal when in the same space with the same components.
    friend bool operator==(const Color&, const Color&) = default;

  private:
    Space space_ = Space::Grey;
    double c_[4] = {0, 0, 0, 1};  // grey: c_[0] white, c_[3] alpha
};

}  // namespace gfx
