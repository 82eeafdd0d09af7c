#pragma once
// A marked word found by the older message scanner: the word with its marker,
// where it lies in the scanned text (UTF-16 units) and its kind (0 hash tag,
// 1 mention, 2 item reference; 0 until set).
#include <atomic>
#include <mutex>
#include <string>

#include "foundation/Object.h"
#include "foundation/Range.h"

namespace tq {

class TQKDicussionMessageToken : public fnd::Object {
  public:
    TQKDicussionMessageToken() = default;
    TQKDicussionMessageToken(std::string text, fnd::Range range) : text_(std::move(text)), range_(range) {}
    static std::shared_ptr<TQKDicussionMessageToken> initWithTextRange(std::string text, fnd::Range range) {
        return std::make_shared<TQKDicussionMessageToken>(std::move(text), range);
    }

    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    fnd::Range range() const {
        std::lock_guard lock(rangeMutex_);
        return range_;
    }
    void setRange(fnd::Range range) {
        std::lock_guard lock(rangeMutex_);
        range_ = range;
    }
    unsigned long type() const { return type_.load(); }
    void setType(unsigned long type) { type_.store(type); }

    // "|<text>| {<location>, <length>}"
    std::string description() const override { return "|" + text_ + "| " + range().description(); }

  private:
    std::string text_;
    mutable std::mutex rangeMutex_;
    fnd::Range range_;
    std::atomic<unsigned long> type_{0};
};

}  // namespace tq
