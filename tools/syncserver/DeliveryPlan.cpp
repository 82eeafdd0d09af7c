/*
 * Turns one device's delivery into a stream of elements: an initial share of schemas and items,
 * then the entries of the change log. A DeliveryPlan lays the share out as numbered positions,
 * with the head elements held ready and the items read from the data only when their positions are
 * asked for. A DeliverySource walks the plan and then the log through one buffer, where peek()
 * shows the next element and take() moves past it. Its state_ holds the position reached, so
 * take() has to follow each element that has been dealt with.
 */
#include "syncserver/DeliveryPlan.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "foundation/Json.h"
#include "foundation/Text.h"

namespace syncserver {

namespace {

// Types the client needs before the rest, in this order.
const std::vector<std::string> kLeadingTypes = {"Definition", "AppDef",   "Role",      "User",
                                                "SystemUser", "Position", "Dimension", "Enumeration"};

// Base types before the types that extend them; otherwise the given order.
std::vector<fnd::Value> baseTypesFirst(std::vector<fnd::Value> schemas) {
    // Goes over the list again and again, each time moving out the schemas whose bases are already
    // out. Given C extending B, B extending A, and A, the first pass moves A, the second B and the
    // third C.
    std::vector<fnd::Value> ordered;
    std::set<std::string> all;
    std::set<std::string> emitted;
    for (const auto& schema : schemas) all.insert(schema["type"].stringValue());
    while (!schemas.empty()) {
        const std::size_t before = schemas.size();
        for (auto it = schemas.begin(); it != schemas.end();) {
            bool ready = true;
            for (const char* key : {"extendsType", "mainParentType"}) {
                const std::string base = (*it)[key].stringValue();
                // Only a base that is in this list can hold a schema back. One from elsewhere, or
                // a type naming itself, would never be emitted first and would look like a cycle.
                if (!base.empty() && base != (*it)["type"].stringValue() && all.count(base) &&
                    !emitted.count(base))
                    ready = false;
            }
            if (!ready) {
                ++it;
                continue;
            }
            // The type is noted before the schema is moved away, as it cannot be read from it
            // afterwards.
            emitted.insert((*it)["type"].stringValue());
            ordered.push_back(std::move(*it));
            it = schemas.erase(it);
        }
        if (schemas.size() == before) {  // a cycle: keep what is left as it is
            for (auto& schema : schemas) ordered.push_back(std::move(schema));
            break;
        }
    }
    return ordered;
}

bool isBlock(const fnd::Value& schema) {
    return fnd::text::equalsIgnoringAsciiCase(schema["category"].stringValue(), "block");
}

}  // namespace

// Counts the values that are not nil at any depth; keys and containers add nothing themselves.
// {"a": 1, "b": [2, null, "x"], "c": {}} weighs 3.
std::int64_t scalarWeight(const fnd::Value& value) {
    if (value.isArray()) {
        std::int64_t sum = 0;
        for (const auto& element : value.array()) sum += scalarWeight(element);
        return sum;
    }
    if (value.isDictionary()) {
        std::int64_t sum = 0;
        for (const auto& [key, member] : value.dictionary()) sum += scalarWeight(member);
        return sum;
    }
    return value.isNil() ? 0 : 1;
}

// Ready-made text is used as it is; otherwise the payload is written under its kind, as in
// {"truncate": "Role"}.
std::string StreamElement::json() const {
    if (!text.empty()) return text;
    fnd::Value wrapped = fnd::Dictionary{};
    wrapped.set(kind, payload);
    return fnd::Json::write(wrapped).value_or("{}");
}

StreamElement deletionElement(const std::string& type, const std::string& clientId,
                              const std::string& serverId) {
    fnd::Value headers = fnd::Dictionary{};
    headers.set("type", type);
    headers.set("clientId", clientId);
    if (!serverId.empty()) headers.set("id", serverId);
    fnd::Value payload = fnd::Dictionary{};
    payload.set("headers", std::move(headers));
    return {"deleteItem", std::move(payload), 1, 1, {}};
}

// Wraps the stored JSON text without parsing it, so item.json must be one complete JSON value. The
// 9 extra characters reserved are the 8 of the opening {"item": and the closing brace.
StreamElement elementFor(const StoredItem& item) {
    if (item.deleted) return deletionElement(item.type, item.clientId, item.serverId);
    StreamElement element{"item", {}, 1, item.weight, {}};
    element.text.reserve(item.json.size() + 9);
    element.text.append("{\"item\":").append(item.json).append("}");
    return element;
}

std::vector<std::string> visibleRoleIds(const ServerData& data, const std::string& community,
                                        const std::string& user) {
    std::vector<std::string> ids;
    // Role "editor" in community "c1" gives "Role-c1-editor". DeliverySource::fill() compares
    // these ids with the client ids of Role changes, so both must keep the same form.
    for (const auto& role : data.rolesOf(user, community)) ids.push_back("Role-" + community + "-" + role);
    return ids;
}

// Fixes the order of the whole share. The record's cursor is a position in this order, so a plan
// built again for an unfinished delivery has to come out the same for the cursor to mean the same
// element.
DeliveryPlan::DeliveryPlan(const ServerData& data, const ServerSettings& settings,
                           const DeliveryRecord& delivery)
    : data_(data), delivery_(delivery), prepare_(settings.sendPrepare) {
    const std::string& community = delivery.community;
    roleIds_ = visibleRoleIds(data, community, delivery.effectiveUser);

    // Leading types in their fixed order, the rest by their first row.
    std::vector<TypeGroup> found =
        data.itemGroups(community, delivery.baseItemSeq, delivery.baseChangeSeq, roleIds_);
    std::vector<TypeGroup> ordered;
    for (const auto& type : kLeadingTypes) {
        for (const auto& group : found) {
            if (group.type == type) ordered.push_back(group);
        }
    }
    for (const auto& group : found) {
        if (std::find(kLeadingTypes.begin(), kLeadingTypes.end(), group.type) == kLeadingTypes.end())
            ordered.push_back(group);
    }

    std::vector<fnd::Value> locals = data.schemas(community);
    // Truncations go first, because after the items they would clear what was just sent. Types
    // that have a local schema but no rows are included as well, so the client also empties those;
    // block schemas are left out.
    if (delivery.truncateAll) {
        std::vector<std::string> types;
        for (const auto& group : ordered) types.push_back(group.type);
        for (const auto& schema : locals) {
            const std::string type = schema["type"].stringValue();
            if (!isBlock(schema) && std::find(types.begin(), types.end(), type) == types.end())
                types.push_back(type);
        }
        for (const auto& type : types) head_.push_back({"truncate", type, 1, 1, {}});
    }
    // The global community's schemas precede the local ones, so a local type can build on a global
    // one even though each list is sorted by itself.
    for (auto& schema : baseTypesFirst(data.schemas(settings.globalCommunity)))
        head_.push_back({"schema", std::move(schema), 1, 1, {}});
    for (auto& schema : baseTypesFirst(std::move(locals))) {
        const auto& bare = settings.schemasWithoutCommunity;
        if (std::find(bare.begin(), bare.end(), schema["type"].stringValue()) != bare.end() &&
            schema.isDictionary())
            schema.mutableDictionary().erase("community");
        head_.push_back({"schema", std::move(schema), 1, 1, {}});
    }
    for (auto& relationship : data.relationships(community))
        head_.push_back({"relationship", std::move(relationship), 1, 1, {}});
    // The client counts a definitions element once per definition type in it.
    fnd::Value definitions = data.legacyDefinitions(community);
    if (definitions.count() > 0) {
        const auto types = static_cast<std::int64_t>(definitions.count());
        head_.push_back({"definitions", std::move(definitions), types, 1, {}});
    }
    // Each group starts where the one before it ends, with one more position when a prepare
    // element leads it. With 10 head elements and groups of 5 and 3 rows, prepare gives starts 10
    // and 16 and a size of 20.
    size_ = static_cast<std::int64_t>(head_.size());
    for (const auto& group : ordered) {
        groups_.push_back({group, size_});
        size_ += group.count + (prepare_ ? 1 : 0);
    }
}

std::int64_t DeliveryPlan::size() const {
    return size_;
}

// Differs from size() only through head elements that count more than once: definitions of 3 types
// take one position but add 3 here. Prepare elements and items add one each.
std::int64_t DeliveryPlan::clientCount() const {
    std::int64_t count = 0;
    for (const auto& element : head_) count += element.count;
    return count + (size_ - static_cast<std::int64_t>(head_.size()));
}

// Gives one element per position, blank ones included, because the caller moves its cursor by one
// for each. Fewer than the limit come back at the end of the share or when rows are missing.
std::vector<StreamElement> DeliveryPlan::elements(std::int64_t from, std::int64_t limit) const {
    std::vector<StreamElement> out;
    std::int64_t at = from;
    while (at < size_ && static_cast<std::int64_t>(out.size()) < limit) {
        if (at < static_cast<std::int64_t>(head_.size())) {
            out.push_back(head_[static_cast<std::size_t>(at++)]);
            continue;
        }
        // The group holding position `at`.
        auto group =
            std::upper_bound(groups_.begin(), groups_.end(), at,
                             [](std::int64_t position, const Group& g) { return position < g.start; });
        // upper_bound finds the first group that starts after the position, so the one before it
        // holds it. There is such a group, as the position is past the head and below size_.
        --group;
        std::int64_t offset = at - group->start;
        if (prepare_) {
            // With prepare on, a group's first position is the announcement and its rows sit one
            // further on: for a group starting at 10, position 13 is row offset 2.
            if (offset == 0) {
                out.push_back({"prepare", group->items.type, 1, 1, {}});
                ++at;
                continue;
            }
            --offset;
        }
        const std::int64_t want =
            std::min(limit - static_cast<std::int64_t>(out.size()), group->items.count - offset);
        // When this read starts exactly where the last one stopped in the same type, it continues
        // after that row's sequence number instead of by offset. Any other start, such as a
        // resumed cursor, uses the offset.
        const bool goesOn = nextAfterSeq_ > 0 && offset == nextOffset_ && group->items.type == nextType_;
        const auto rows = data_.groupItems(delivery_.community, group->items.type, delivery_.baseItemSeq,
                                           delivery_.baseChangeSeq, roleIds_, goesOn ? 0 : offset, want,
                                           goesOn ? nextAfterSeq_ : 0);
        if (!rows.empty()) {
            nextType_ = group->items.type;
            nextOffset_ = offset + static_cast<std::int64_t>(rows.size());
            nextAfterSeq_ = rows.back().seq;
        }
        // An item deleted since the share was taken keeps its position but
        // sends nothing: its deletion follows through the change log.
        for (const auto& row : rows) out.push_back(row.deleted ? StreamElement{} : elementFor(row));
        // Going on would put rows of the next group at positions that belong to this one.
        if (static_cast<std::int64_t>(rows.size()) < want) break;  // the share shrank under us: stop here
        at += want;
    }
    return out;
}

DeliverySource::DeliverySource(const ServerData& data, const ServerSettings& settings,
                               const DeliveryRecord& delivery)
    : data_(data), state_(delivery) {
    // The plan is built only while the initial share is unfinished; otherwise the source reads the
    // change log from the start.
    if (!state_.initialDone) plan_.emplace(data, settings, delivery);
    roleIds_ = plan_ ? plan_->roleIds() : visibleRoleIds(data, delivery.community, delivery.effectiveUser);
}

// Returns the same element until take() is called, and null when there is nothing to send. Blank
// elements are taken on the way, so the cursor passes them too. The pointer leads into the buffer,
// which take() may clear, so it must not be used after that.
const StreamElement* DeliverySource::peek() {
    for (;;) {
        if (next_ >= buffer_.size() && !fill()) return nullptr;
        if (!buffer_[next_].kind.empty()) return &buffer_[next_];
        take();  // a position that sends nothing
    }
}

void DeliverySource::take() {
    if (next_ >= buffer_.size()) return;
    if (state_.initialDone) {
        // A change moves the cursor to its own sequence number, the point from which
        // changesAfter() reads on; in the share the cursor is a plain count of positions.
        state_.changeCursor = bufferChangeSeqs_[next_];
    } else {
        ++state_.cursor;
    }
    ++next_;
    // The initial share ends with its last element: changes follow.
    if (!state_.initialDone && plan_ && state_.cursor >= plan_->size()) {
        state_.initialDone = true;
        state_.truncateAll = false;
        // The buffer must go together with the switch: share elements have no entry in
        // bufferChangeSeqs_, which take() reads once initialDone is set. The next peek() then
        // refills from the change log.
        buffer_.clear();
        bufferChangeSeqs_.clear();
        next_ = 0;
    }
}

bool DeliverySource::fill() {
    constexpr std::int64_t kPage = 500;
    buffer_.clear();
    bufferChangeSeqs_.clear();
    next_ = 0;
    // Once the source has run dry, later calls return at once without asking the data again.
    if (exhausted_) return false;
    if (!state_.initialDone) {
        // Catches a share that is empty or whose cursor already stands at the end, where no take()
        // could make the switch. The same call then goes on to the change log.
        if (plan_ && state_.cursor >= plan_->size()) {
            state_.initialDone = true;
            state_.truncateAll = false;
        } else if (plan_) {
            buffer_ = plan_->elements(state_.cursor, kPage);
            if (!buffer_.empty()) return true;
            exhausted_ = true;  // positions no longer line up: wait for the next set-up
            return false;
        }
    }
    const auto changes = data_.changesAfter(state_.community, state_.deviceId, state_.changeCursor, kPage);
    if (changes.empty()) {
        exhausted_ = true;
        return false;
    }
    // Entries that send nothing stay in the buffer as empty elements, so the
    // cursor passes them only in their turn.
    for (const auto& change : changes) {
        // Noted before any branch can continue, so that each buffer element has its sequence
        // number at the same index.
        bufferChangeSeqs_.push_back(change.seq);
        // A Role entry for a role the user does not hold is blanked, its deletion included. A
        // truncation of the type concerns everyone and passes.
        const bool hiddenRole =
            change.op != "truncate" && change.type == "Role" &&
            std::find(roleIds_.begin(), roleIds_.end(), change.clientId) == roleIds_.end();
        if (hiddenRole) {
            buffer_.emplace_back();  // not this user's
            continue;
        }
        if (change.op == "truncate") {
            buffer_.push_back({"truncate", change.type, 1, 1, {}});
            continue;
        }
        std::optional<StoredItem> stored;
        // The item is looked up now, so what goes out is its stored state and not the state when
        // the change was logged. An entry with another op, or one whose item is no longer found,
        // is sent as a deletion.
        if (change.op == "item") stored = data_.storedItem(state_.community, change.type, change.clientId);
        if (stored && stored->deleted) {
            buffer_.emplace_back();  // deleted since: its own deletion entry follows
        } else if (stored) {
            buffer_.push_back(elementFor(*stored));
        } else {
            buffer_.push_back(deletionElement(change.type, change.clientId, change.serverId));
        }
    }
    return true;
}

}  // namespace syncserver
