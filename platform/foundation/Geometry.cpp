/*
 * Writes rectangles as text and carries them inside a Value. boxRect wraps a copy in a private
 * object type, and unboxRect finds it again by that type, answering nullopt for other contents.
 */
#include "foundation/Geometry.h"

#include <charconv>

#include "foundation/Value.h"

namespace fnd {

namespace {

std::string number(double d) {
    if (d == 0) return "0";  // also for -0
    char buf[32];
    // Without a precision, to_chars gives the shortest digits that read back as the same double;
    // these fit in 32 bytes.
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}

class RectBox : public Object {
public:
    explicit RectBox(const Rect& r) : rect(r) {}
    std::string description() const override { return rect.description(); }
    bool isEqual(const Object& other) const override {
        auto* o = dynamic_cast<const RectBox*>(&other);
        return o && o->rect == rect;
    }
    std::size_t hash() const override {
        // Rectangles differing only in y or height collide, which isEqual settles.
        return std::hash<double>()(rect.origin.x) ^ (std::hash<double>()(rect.size.width) << 1);
    }
    std::string className() const override { return "RectValue"; }
    Rect rect;
};

}  // namespace

std::string Rect::description() const {
    return "{{" + number(origin.x) + ", " + number(origin.y) + "}, {" + number(size.width) + ", " +
           number(size.height) + "}}";
}

Value boxRect(const Rect& rect) { return Value(std::make_shared<RectBox>(rect)); }

std::optional<Rect> unboxRect(const Value& value) {
    if (auto box = value.objectAs<RectBox>()) return box->rect;
    return std::nullopt;
}

}  // namespace fnd
