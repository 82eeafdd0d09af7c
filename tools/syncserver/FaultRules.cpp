/*
 * Keeps an ordered list of fault rules and picks at most one for each request. take() walks the
 * list in the order of adding, uses up skips and uses as it goes, and hands back a copy, so the
 * caller can work with the rule after the lock is released. The mutex covers the whole walk, so
 * two requests cannot spend the same use.
 */
#include "syncserver/FaultRules.h"

namespace syncserver {

namespace {

bool matches(const FaultRule& rule, const HttpRequest& request) {
    if (!rule.method.empty() && rule.method != request.method) return false;
    if (!rule.listener.empty() && rule.listener != request.listener) return false;
    // The path is tested last; with an empty one, method and listener alone decide.
    if (rule.path.empty()) return true;
    if (rule.pathPrefix) return request.path.compare(0, rule.path.size(), rule.path) == 0;
    return request.path == rule.path;
}

}  // namespace

std::string FaultRule::describe() const {
    switch (action) {
        case FaultAction::Status:
            return "status " + std::to_string(status);
        case FaultAction::Html200:
            return "html 200";
        case FaultAction::NonUtf8:
            return "non-utf8 200";
        case FaultAction::Delay:
            return "delay " + std::to_string(delayMs) + " ms";
        case FaultAction::Stall:
            return "stall";
        case FaultAction::Drop:
            return "drop";
        case FaultAction::DropAfterBytes:
            return "drop after " + std::to_string(bytes) + " bytes";
        case FaultAction::TruncateBody:
            return "truncate body at " + std::to_string(bytes) + " bytes";
        case FaultAction::Stream: {
            // Both tables are indexed by the enum's numeric value, so their entries must follow
            // the declaration order of StreamFault and StreamEncoding.
            static const char* const kStream[] = {
                "", "truncate after", "malformed at", "two keys at", "unknown kind at", "no eom", "delivered then cut after"};
            static const char* const kEncoding[] = {"", " identity", " gzip", " corrupt gzip"};
            std::string text = "stream";
            if (stream != StreamFault::None) text += std::string(" ") + kStream[static_cast<int>(stream)];
            if (stream != StreamFault::None && stream != StreamFault::OmitEom)
                text += " " + std::to_string(element);
            if (stream == StreamFault::TruncateAfter && dropConnection) text += " and drop";
            text += kEncoding[static_cast<int>(encoding)];
            if (firstChunkBytes > 0) text += " first chunk " + std::to_string(firstChunkBytes);
            if (chunkBytes > 0) text += " chunks of " + std::to_string(chunkBytes);
            if (chunkDelayMs > 0) text += " every " + std::to_string(chunkDelayMs) + " ms";
            return text;
        }
    }
    return "unknown";
}

void FaultRules::add(FaultRule rule) {
    std::lock_guard lock(mutex_);
    rules_.push_back(std::move(rule));
}

void FaultRules::clear() {
    std::lock_guard lock(mutex_);
    rules_.clear();
}

std::optional<FaultRule> FaultRules::take(const HttpRequest& request) {
    std::lock_guard lock(mutex_);
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if (!matches(*it, request)) continue;
        // A skipped request uses up one skip and the search goes on, so a later rule may still
        // apply to it. With skip 2 and times 1, the third matching request is hit.
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        // Copied before the erase below, which destroys the stored rule. A count that is not
        // positive is never lowered, so such a rule stays until clear().
        FaultRule applied = *it;
        if (it->times > 0 && --it->times == 0) rules_.erase(it);
        return applied;
    }
    return std::nullopt;
}

}  // namespace syncserver
