#include "store/TQMFieldChange.h"

#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "store/TQMDataManager.h"

namespace tq {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// A value as compared for a change: items (blocks) by their contents, as
// they would be sent, since their equality follows their ids alone.
fnd::Value comparableValue(const fnd::Value& value) {
    if (auto item = value.objectAs<TQMItem>()) return comparableValue(item->toJSONSeralizableObject());
    if (value.isArray()) {
        fnd::Array out;
        out.reserve(value.array().size());
        for (const auto& element : value.array()) out.push_back(comparableValue(element));
        return fnd::Value(std::move(out));
    }
    if (value.isDictionary()) {
        fnd::Dictionary out;
        for (const auto& [key, element] : value.dictionary()) out[key] = comparableValue(element);
        return fnd::Value(std::move(out));
    }
    return value;
}

// A block or a list of blocks; nil and an empty list count as no blocks.
bool blockValued(const fnd::Value& value, bool emptyToo) {
    if (value.isNilOrNull()) return emptyToo;
    if (value.objectAs<TQMItem>()) return true;
    if (!value.isArray()) return false;
    if (value.array().empty()) return emptyToo;
    for (const auto& element : value.array())
        if (!element.objectAs<TQMItem>()) return false;
    return true;
}

fnd::Array listOf(const fnd::Value& value) {
    if (value.isArray()) return value.array();
    if (value.objectAs<TQMItem>()) return {value};
    return {};
}

// Where the block stands in the list: looked for from `from` on first (a
// list's blocks mostly keep their order), then before it.
std::size_t indexOfBlock(const fnd::Array& list, const TQMItem& block, std::size_t from) {
    const std::size_t n = list.size();
    if (from > n) from = n;
    for (std::size_t i = from; i < n; ++i)
        if (auto item = list[i].objectAs<TQMItem>(); item && item->isEqual(block)) return i;
    for (std::size_t i = 0; i < from; ++i)
        if (auto item = list[i].objectAs<TQMItem>(); item && item->isEqual(block)) return i;
    return kNone;
}

bool emptyValue(const fnd::Value& value) {
    return value.isNilOrNull() || (value.isString() && value.stringValue().empty());
}

fnd::Value dataValue(const TQMItem& item, const std::string& key) {
    auto found = item.dataDict().find(key);
    return found == item.dataDict().end() ? fnd::Value() : found->second;
}

// How many of the loaded block's filled fields the other block holds alike.
std::size_t fieldsAlike(const TQMItem& loaded, const TQMItem& other) {
    std::size_t alike = 0;
    for (const auto& [key, value] : loaded.dataDict())
        if (!emptyValue(value) && TQMFieldChange::sameValue(value, dataValue(other, key))) ++alike;
    return alike;
}

// For each loaded block, the index of the block it is in the stored list, or
// kNone when it is no longer there. First a stored block with the very same
// fields (nearest its loaded place on): the office left it alone, wherever
// it moved. Then, for a loaded block the office changed, only among the
// stored blocks left between its matched neighbours: the one most alike,
// then the first left in order (a block changed in place).
std::vector<std::size_t> storedBlocksOf(const fnd::Array& loaded, const fnd::Array& stored) {
    std::vector<std::size_t> storedOf(loaded.size(), kNone);
    std::vector<bool> taken(stored.size(), false);
    const auto blockAt = [](const fnd::Array& list, std::size_t i) { return list[i].objectAs<TQMItem>(); };
    for (std::size_t i = 0, cursor = 0; i < loaded.size(); ++i) {
        auto block = blockAt(loaded, i);
        if (!block) continue;
        for (std::size_t step = 0; step < stored.size() && storedOf[i] == kNone; ++step) {
            const std::size_t k = (cursor + step) % stored.size();
            auto other = blockAt(stored, k);
            if (!taken[k] && other && TQMDataManager::fieldsChanged(*block, *other).empty()) {
                storedOf[i] = k;
                taken[k] = true;
                cursor = k + 1;
            }
        }
    }
    // The stored blocks between the matched neighbours of loaded block i.
    const auto gapOf = [&](std::size_t i) {
        std::size_t low = 0, high = stored.size();
        for (std::size_t p = i; p-- > 0;)
            if (storedOf[p] != kNone) {
                low = storedOf[p] + 1;
                break;
            }
        for (std::size_t q = i + 1; q < loaded.size(); ++q)
            if (storedOf[q] != kNone) {
                high = storedOf[q];
                break;
            }
        return std::make_pair(low, high);
    };
    for (const bool anyAlike : {false, true}) {
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            auto block = blockAt(loaded, i);
            if (!block || storedOf[i] != kNone) continue;
            const auto [low, high] = gapOf(i);
            std::size_t best = kNone, bestAlike = 0;
            for (std::size_t k = low; k < high; ++k) {
                auto other = blockAt(stored, k);
                if (taken[k] || !other) continue;
                const std::size_t alike = anyAlike ? 1 : fieldsAlike(*block, *other);
                if (alike > bestAlike) best = k, bestAlike = alike;
            }
            if (best == kNone) continue;
            storedOf[i] = best;
            taken[best] = true;
        }
    }
    return storedOf;
}

}  // namespace

TQMFieldChange::TQMFieldChange(Kind kind, fnd::Value loaded, fnd::Value edited)
    : kind_(kind), loaded_(std::move(loaded)), edited_(std::move(edited)) {}

bool TQMFieldChange::sameValue(const fnd::Value& a, const fnd::Value& b) {
    if (a.isNilOrNull() || b.isNilOrNull()) return a.isNilOrNull() && b.isNilOrNull();
    // Not a == b first: lists of blocks compare equal by their ids alone.
    return comparableValue(a) == comparableValue(b);
}

fnd::Value TQMFieldChange::between(const fnd::Value& loaded, const fnd::Value& edited) {
    if ((blockValued(loaded, false) || blockValued(edited, false)) && blockValued(loaded, true) &&
        blockValued(edited, true))
        return fnd::Value(std::shared_ptr<TQMFieldChange>(new TQMFieldChange(Kind::Blocks, loaded, edited)));
    return edited;
}

fnd::Value TQMFieldChange::ifStill(const fnd::Value& loaded, const fnd::Value& value) {
    return fnd::Value(std::shared_ptr<TQMFieldChange>(new TQMFieldChange(Kind::IfStill, loaded, value)));
}

fnd::Value TQMFieldChange::applied(const fnd::Value& change, const fnd::Value& stored) {
    auto special = change.objectAs<TQMFieldChange>();
    if (!special) return change;
    if (special->kind_ == Kind::IfStill) {
        const bool still = emptyValue(special->loaded_) ? emptyValue(stored) : sameValue(stored, special->loaded_);
        return still ? special->edited_ : stored;
    }
    return special->appliedBlocks(stored);
}

fnd::Value TQMFieldChange::whole(const fnd::Value& change) {
    auto special = change.objectAs<TQMFieldChange>();
    return special ? special->edited_ : change;
}

fnd::Value TQMFieldChange::appliedBlocks(const fnd::Value& stored) const {
    // Not blocks where the row stands now (a text the row was never
    // expanded from): nothing to apply to, so the user's list.
    if (!blockValued(stored, true)) return edited_;
    const fnd::Array loaded = listOf(loaded_);
    const fnd::Array edited = listOf(edited_);
    const fnd::Array now = listOf(stored);

    // The loaded block each edited one is (none: the user added it). The
    // screen's own copies keep the ids they were loaded with.
    std::vector<std::size_t> loadedOf(edited.size(), kNone);
    std::vector<bool> kept(loaded.size(), false);
    for (std::size_t j = 0, cursor = 0; j < edited.size(); ++j) {
        auto block = edited[j].objectAs<TQMItem>();
        const std::size_t i = block ? indexOfBlock(loaded, *block, cursor) : kNone;
        if (i == kNone || kept[i]) continue;
        loadedOf[j] = i;
        kept[i] = true;
        cursor = i + 1;
    }
    // The stored block each loaded one is now: not by id, since the store
    // numbers a list's blocks by position and the office may have removed
    // or moved some since the screen loaded them.
    const std::vector<std::size_t> storedOf = storedBlocksOf(loaded, now);

    std::vector<fnd::Value> replaced(now.size());
    std::vector<bool> removed(now.size(), false);
    // Changed blocks: only their changed fields, onto the block stored now.
    for (std::size_t j = 0; j < edited.size(); ++j) {
        if (loadedOf[j] == kNone) continue;
        const std::size_t at = storedOf[loadedOf[j]];
        if (at == kNone) continue;  // gone from the row since: stays gone
        auto before = loaded[loadedOf[j]].objectAs<TQMItem>();
        auto after = edited[j].objectAs<TQMItem>();
        const fnd::Dictionary changes = TQMDataManager::fieldsChanged(*before, *after);
        if (changes.empty()) continue;
        auto block = now[at].objectAs<TQMItem>()->copy();
        for (const auto& [key, value] : changes) block->setDataDictValue(key, applied(value, dataValue(*block, key)));
        replaced[at] = fnd::Value(block);
    }
    // Removed blocks.
    for (std::size_t i = 0; i < loaded.size(); ++i)
        if (!kept[i] && storedOf[i] != kNone) removed[storedOf[i]] = true;
    // Added blocks: before the next block the user kept, else at the end.
    std::vector<fnd::Array> addedBefore(now.size() + 1);
    for (std::size_t j = 0; j < edited.size(); ++j) {
        if (loadedOf[j] != kNone) continue;
        std::size_t at = kNone;
        for (std::size_t next = j + 1; next < edited.size() && at == kNone; ++next)
            if (loadedOf[next] != kNone) at = storedOf[loadedOf[next]];
        addedBefore[at == kNone ? now.size() : at].push_back(edited[j]);
    }
    fnd::Array result;
    result.reserve(now.size() + edited.size());
    for (std::size_t k = 0; k <= now.size(); ++k) {
        for (auto& block : addedBefore[k]) result.push_back(std::move(block));
        if (k == now.size() || removed[k]) continue;
        result.push_back(replaced[k].isNil() ? now[k] : replaced[k]);
    }
    // A single block the user made where none was loaded, and another stored
    // since: the user's fields go onto the stored one.
    if (!edited_.isArray() && !stored.isArray() && result.size() == 2 && loaded.empty()) {
        auto block = result.front().objectAs<TQMItem>()->copy();
        for (const auto& [key, value] : result.back().objectAs<TQMItem>()->dataDict())
            if (!value.isNilOrNull()) block->setDataDictValue(key, value);
        return fnd::Value(block);
    }
    // A single block stays a single block.
    if (!edited_.isArray() && !stored.isArray()) {
        if (result.empty()) return fnd::Value();
        if (result.size() == 1) return result.front();
    }
    return fnd::Value(std::move(result));
}

fnd::Value TQMFieldChange::appliedToOneBlock(const TQMItem& block, const fnd::Dictionary& changes,
                                             const fnd::Value& stored, std::size_t readAt) {
    if (!stored.isArray() || !blockValued(stored, true)) return fnd::Value();
    fnd::Array list = stored.array();
    const auto isTheBlock = [&](const TQMItem& other) {
        for (const auto& [key, value] : block.dataDict())
            if (!changes.count(key) && !emptyValue(value) && !sameValue(value, dataValue(other, key))) return false;
        return true;
    };
    std::size_t at = kNone, distance = kNone;
    for (std::size_t k = 0; k < list.size(); ++k) {
        auto other = list[k].objectAs<TQMItem>();
        const std::size_t away = k > readAt ? k - readAt : readAt - k;
        if (other && away < distance && isTheBlock(*other)) at = k, distance = away;
    }
    if (at == kNone) return fnd::Value();
    auto changed = list[at].objectAs<TQMItem>()->copy();
    for (const auto& [key, value] : changes) changed->setDataDictValue(key, applied(value, dataValue(*changed, key)));
    list[at] = fnd::Value(changed);
    return fnd::Value(std::move(list));
}

void TQMFieldChange::takeWrittenBlocks(TQMItem& item, const TQMItem& written) {
    for (const auto& [key, value] : written.dataDict()) {
        if (!blockValued(value, false)) continue;
        if (auto block = value.objectAs<TQMItem>()) {
            item.setValueForKey(key, fnd::Value(block->copy()));
            continue;
        }
        fnd::Array copies;
        copies.reserve(value.array().size());
        for (const auto& element : value.array()) copies.push_back(fnd::Value(element.objectAs<TQMItem>()->copy()));
        item.setValueForKey(key, fnd::Value(std::move(copies)));
    }
}

void TQMFieldChange::putBackChangedFields(TQMItem& item, const TQMItem& began) {
    const fnd::Dictionary& now = item.dataDict();
    const auto fresh = began.copy();  // its blocks are the item's to keep
    const fnd::Dictionary& then = fresh->dataDict();
    fnd::Dictionary values = now;
    bool changed = false;
    const auto putBack = [&](const std::string& key) {
        const auto was = then.find(key);
        const auto is = now.find(key);
        const fnd::Value before = was == then.end() ? fnd::Value() : was->second;
        if (sameValue(is == now.end() ? fnd::Value() : is->second, before)) return;
        if (before.isNil())
            values.erase(key);
        else
            values[key] = before;
        changed = true;
    };
    for (const auto& entry : now) putBack(entry.first);
    for (const auto& entry : then)
        if (!now.count(entry.first)) putBack(entry.first);
    if (changed) item.setDataDict(std::move(values));
}

// ---- Between two stored lists (a waiting change over a newer copy)

fnd::Value TQMFieldChange::betweenStoredLists(const fnd::Value& before, const fnd::Value& after) {
    if (!blockValued(before, false) || !blockValued(after, true)) return between(before, after);
    const fnd::Array was = listOf(before);
    const fnd::Array now = listOf(after);
    const std::vector<std::size_t> nowOf = storedBlocksOf(was, now);
    fnd::Array named;
    named.reserve(was.size());
    for (std::size_t i = 0; i < was.size(); ++i) {
        auto block = was[i].objectAs<TQMItem>()->copy();
        auto& header = *block->header();
        if (nowOf[i] != kNone) {
            const auto& became = *now[nowOf[i]].objectAs<TQMItem>()->header();
            header.setId(became.id());
            header.setClientId(became.clientId());
        } else {
            // Removed since: matches none of the later blocks.
            header.setId(TQMItem::generateId());
            header.setClientId(header.id());
        }
        named.push_back(fnd::Value(block));
    }
    return between(before.isArray() ? fnd::Value(std::move(named)) : named.front(), after);
}

std::string TQMFieldChange::description() const {
    return kind_ == Kind::IfStill ? "<default " + edited_.stringValue() + ">"
                                  : "<blocks " + std::to_string(listOf(loaded_).size()) + " -> " +
                                        std::to_string(listOf(edited_).size()) + ">";
}

}  // namespace tq
