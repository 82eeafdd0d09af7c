#pragma once
// Carries a platform object (a popover controller, a view controller) as the
// object of a notification, so that observers can compare it by identity.
#include <memory>
#include <string>
#include <type_traits>

#include "foundation/Object.h"

namespace tq {

class TQKObjectHolder : public fnd::Object {
public:
    explicit TQKObjectHolder(std::shared_ptr<void> held) : held_(std::move(held)) {}

    template <class T>
    static std::shared_ptr<TQKObjectHolder> with(const std::shared_ptr<T>& object) {
        return std::make_shared<TQKObjectHolder>(std::static_pointer_cast<void>(std::const_pointer_cast<std::remove_const_t<T>>(object)));
    }
    // The held object when it is the given one.
    bool holds(const void* object) const { return held_.get() == object; }
    template <class T>
    std::shared_ptr<T> as() const { return std::static_pointer_cast<T>(held_); }

    bool isEqual(const fnd::Object& other) const override;
    std::size_t hash() const override { return reinterpret_cast<std::size_t>(held_.get()); }
    std::string className() const override { return "TQKObjectHolder"; }

private:
    std::shared_ptr<void> held_;
};

}  // namespace tq
