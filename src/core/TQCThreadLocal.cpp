/*
 * Looks up a value in the calling thread's dictionary under the holder's name, making and storing
 * it there when the key is missing; the mutex guards just the holder's name and block.
 */
#include "core/TQCThreadLocal.h"

#include "foundation/Thread.h"
#include "foundation/Uuid.h"

namespace tq {

std::shared_ptr<TQCThreadLocal> TQCThreadLocal::threadLocalWithInitialValueBlock(InitialValue block) {
    auto holder = std::make_shared<TQCThreadLocal>();
    holder->setName(generateId());
    holder->setInitialValue(std::move(block));
    return holder;
}

std::string TQCThreadLocal::generateId() { return fnd::Uuid::make(); }

fnd::Value TQCThreadLocal::get() const {
    const std::string key = name();
    fnd::Dictionary& values = fnd::Thread::current()->threadDictionary();
    if (auto it = values.find(key); it != values.end()) return it->second;
    // A copy taken under the lock, so the block runs unlocked and may use this holder's setters.
    const InitialValue block = initialValue();
    fnd::Value value = block ? block() : fnd::Value();
    if (value.isNil()) value = fnd::Value::null();
    values.insert_or_assign(key, value);
    return value;
}

std::string TQCThreadLocal::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

// A rename changes the key get() looks under, so values stored under the old name are no longer
// found.
void TQCThreadLocal::setName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

TQCThreadLocal::InitialValue TQCThreadLocal::initialValue() const {
    std::lock_guard lock(mutex_);
    return initialValue_;
}

void TQCThreadLocal::setInitialValue(InitialValue block) {
    std::lock_guard lock(mutex_);
    initialValue_ = std::move(block);
}

}  // namespace tq
