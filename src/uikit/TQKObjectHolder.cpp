#include "uikit/TQKObjectHolder.h"

namespace tq {

bool TQKObjectHolder::isEqual(const fnd::Object& other) const {
    const auto* holder = dynamic_cast<const TQKObjectHolder*>(&other);
    return holder && holder->held_ == held_;
}

}  // namespace tq
