/*
 * Hands out numbers from named sequences as decimal or base-36 text. Both text forms draw through
 * takeSequenceNumber and differ in what they answer when no number is at hand: nothing for
 * decimal, a generated id for base 36.
 */
#include "zelmore/SequenceManager.h"

#include <algorithm>

#include "datamodel/TQMItem.h"
#include "foundation/ClassRegistry.h"
#include "zelmore/SequenceEntry.h"

namespace tq {
namespace {

// Known to the rest of the library by this name.
[[maybe_unused]] const bool kSequenceManagerRegistered = [] {
    fnd::ClassRegistry<fnd::Object>::shared().add<SequenceManager>("TQKSequenceManager");
    return true;
}();

std::optional<std::int64_t> takeSequenceNumber(const std::string& name) {
    // Held across both the load and the take, so that two threads asking here for the same name go
    // one after the other.
    std::lock_guard lock(SequenceEntry::lockFor(name));
    SequenceEntry entry = SequenceEntry::loadEntryNamed(name);
    return entry.nextValue();
}

}  // namespace

void SequenceManager::initSequence(const std::string& name) {
    std::lock_guard lock(SequenceEntry::lockFor(name));
    SequenceEntry::loadEntryNamed(name);
}

std::optional<std::string> SequenceManager::nextValueBase10String(const std::string& name) {
    const auto value = takeSequenceNumber(name);
    if (!value) return std::nullopt;
    return std::to_string(*value);
}

std::string SequenceManager::nextValueBase36String(const std::string& name) {
    const auto value = takeSequenceNumber(name);
    return value ? base36(*value) : TQMItem::generateId();
}

std::string SequenceManager::base36(std::int64_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // The loop below emits no digit for zero and would leave the text empty.
    if (value == 0) return "0";
    const bool negative = value < 0;
    // Work in unsigned so the most negative number has a magnitude too.
    std::uint64_t rest = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string out;
    // Digits come out lowest first: 71 gives 'Z' (35), then '1', and the reversal makes "1Z". The
    // sign is pushed last so that it ends up in front.
    while (rest > 0) {
        out.push_back(kDigits[rest % 36]);
        rest /= 36;
    }
    if (negative) out.push_back('-');
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace tq
