#pragma once
// A value held once per thread, made on a thread's first get() by the
// holder's initial-value block (used for per-thread formatters). Each thread
// runs the block at most once per holder; a block answering nil gives the
// null marker, on that call and every later one in that thread. A thread's
// value lives as long as the thread.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/Value.h"

namespace tq {

class TQCThreadLocal : public fnd::Object {
public:
    using InitialValue = std::function<fnd::Value()>;

    // A holder named by a fresh UUID text.
    static std::shared_ptr<TQCThreadLocal> threadLocalWithInitialValueBlock(InitialValue block);
    static std::string generateId();  // a new UUID text

    // This thread's value. Needs no lock: each thread touches only its own
    // per-thread dictionary.
    fnd::Value get() const;

    // The key under which each thread keeps its value.
    std::string name() const;
    void setName(std::string name);
    InitialValue initialValue() const;
    void setInitialValue(InitialValue block);

    std::string className() const override { return "TQCThreadLocal"; }

private:
    mutable std::mutex mutex_;
    std::string name_;
    InitialValue initialValue_;
};

}  // namespace tq
