#include "store/TQMFieldChange.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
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

// A block's contents as a hash, alike for blocks fieldsChanged finds no
// change between (nil and null fields count as absent, blocks by contents).
std::size_t contentHash(const TQMItem& block) {
    std::size_t sum = 0;  // a sum, since a dictionary's order is not its contents
    for (const auto& [key, value] : block.dataDict()) {
        if (value.isNilOrNull()) continue;
        const std::size_t h = std::hash<std::string>()(key) * 0x9e3779b97f4a7c15ULL;
        // Only a value holding blocks needs their contents; others hash as they are.
        const bool holdsBlocks = value.objectAs<TQMItem>() || value.isArray() || value.isDictionary();
        const std::size_t v = holdsBlocks ? comparableValue(value).hash() : value.hash();
        sum += h ^ (v + 0x7f4a7c159e3779b9ULL + (h << 6) + (h >> 2));
    }
    return sum;
}

// How far, in places, a loaded block is looked for from where it would stand
// when the office changed the number of blocks around it.
constexpr std::size_t kMatchWindow = 16;

// Of `count` blocks, the one most alike (`alikeAt`, 0: not alike at all)
// within the window around each of the places, the one at a place on a tie;
// none when the tie is elsewhere or nothing is alike.
template <class AlikeAt>
std::size_t mostAlikeNear(std::size_t count, std::initializer_list<std::size_t> places, const AlikeAt& alikeAt) {
    const auto atPlace = [&](std::size_t c) { return std::find(places.begin(), places.end(), c) != places.end(); };
    std::size_t best = kNone, bestAlike = 0;
    bool tied = false;
    for (const std::size_t around : places) {
        if (around == kNone) continue;
        const std::size_t low = around > kMatchWindow ? around - kMatchWindow : 0;
        for (std::size_t c = low; c < count && c <= around + kMatchWindow; ++c) {
            if (c == best) continue;
            const std::size_t a = alikeAt(c);
            if (a == 0 || a < bestAlike) continue;
            if (a > bestAlike) {
                best = c, bestAlike = a, tied = false;
            } else if (atPlace(c) && !atPlace(best)) {
                best = c, tied = false;
            } else if (atPlace(c) == atPlace(best)) {
                tied = true;
            }
        }
    }
    return tied ? kNone : best;
}

// Where each loaded block is in the stored list, asked block by block
// (kNone: not found). A block the screen cannot place on one stored block
// with certainty has none, and a change to it is left out: a line is never
// taken for one that shares nothing with it, nor for one of two it cannot
// tell apart, nor for one more alike another loaded line (that line as the
// office changed it).
// 1. Same contents: a stored block with the very same fields, wherever it
//    moved, where the loaded and the stored list hold as many blocks of those
//    contents (several pair in order). Where the counts differ (the office
//    changed or removed one of identical lines, or made one) the contents
//    tell nothing: the block is placed as in 2.
// 2. Changed in place: between the blocks found in 1 that kept their order,
//    with as many blocks left on both sides, the block at its place when
//    they share a filled field; else the stored block sharing most filled
//    fields within a window around its place (counted from either end of the
//    stretch), the one at its place on a tie, none on a tie elsewhere or for
//    one of two loaded blocks alike. Either way only where, of the loaded
//    blocks left around the stored one's place, it is the one that stored
//    block is most alike by the same rule.
// 1 hashes each block once; a block's place in 2 is looked for only when
// asked, within the windows: the cost is linear in the lists' lengths and
// the blocks asked for, whatever the office changed.
std::function<std::size_t(std::size_t)> storedBlocksOf(const fnd::Array& loaded, const fnd::Array& stored) {
    const std::size_t n = loaded.size(), m = stored.size();
    auto storedOf = std::make_shared<std::vector<std::size_t>>(n, kNone);
    std::vector<bool> taken(m, false);
    const auto blockAt = [](const fnd::Array& list, std::size_t i) { return list[i].objectAs<TQMItem>(); };

    // 1. Same contents.
    std::unordered_map<std::size_t, std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> byContents;
    auto loadedHash = std::make_shared<std::vector<std::size_t>>(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        if (auto block = blockAt(loaded, i)) byContents[(*loadedHash)[i] = contentHash(*block)].first.push_back(i);
    for (std::size_t k = 0; k < m; ++k)
        if (auto block = blockAt(stored, k)) {
            auto found = byContents.find(contentHash(*block));
            if (found != byContents.end()) found->second.second.push_back(k);
        }
    for (const auto& [hash, sides] : byContents) {
        const auto& [ofLoaded, ofStored] = sides;
        if (ofLoaded.size() != ofStored.size()) continue;
        for (std::size_t t = 0; t < ofLoaded.size(); ++t)
            if (TQMDataManager::fieldsChanged(*blockAt(loaded, ofLoaded[t]), *blockAt(stored, ofStored[t])).empty()) {
                (*storedOf)[ofLoaded[t]] = ofStored[t];
                taken[ofStored[t]] = true;
            }
    }

    // The blocks found that kept their order (a longest increasing run of
    // their stored places): the bounds of the stretches of 2. A block the
    // office moved stays found but bounds nothing.
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < n; ++i)
        if ((*storedOf)[i] != kNone) found.push_back(i);
    std::vector<std::size_t> tails, previous(found.size(), kNone);  // indices into found
    for (std::size_t f = 0; f < found.size(); ++f) {
        const std::size_t place = (*storedOf)[found[f]];
        const auto at = std::lower_bound(tails.begin(), tails.end(), place,
                                         [&](std::size_t t, std::size_t p) { return (*storedOf)[found[t]] < p; });
        if (at != tails.begin()) previous[f] = *(at - 1);
        if (at == tails.end())
            tails.push_back(f);
        else
            *at = f;
    }
    std::vector<std::size_t> bounds;  // loaded indices, in order
    for (std::size_t f = tails.empty() ? kNone : tails.back(); f != kNone; f = previous[f]) bounds.push_back(found[f]);
    std::reverse(bounds.begin(), bounds.end());

    // The stretches of 2: the loaded blocks left and the stored ones not
    // taken between two bounds, and each loaded block left's stretch and place.
    struct Stretch {
        std::vector<std::size_t> left, candidates;
        std::unordered_map<std::size_t, std::size_t> alikeCount;  // loaded blocks left by contents
    };
    auto stretches = std::make_shared<std::vector<Stretch>>(bounds.size() + 1);
    auto stretchOf = std::make_shared<std::vector<std::pair<std::size_t, std::size_t>>>(n, std::make_pair(kNone, kNone));
    for (std::size_t b = 0; b <= bounds.size(); ++b) {
        Stretch& stretch = (*stretches)[b];
        const std::size_t loadedTo = b == bounds.size() ? n : bounds[b];
        const std::size_t storedTo = b == bounds.size() ? m : (*storedOf)[bounds[b]];
        for (std::size_t i = b == 0 ? 0 : bounds[b - 1] + 1; i < loadedTo; ++i)
            if ((*storedOf)[i] == kNone && blockAt(loaded, i)) {
                (*stretchOf)[i] = {b, stretch.left.size()};
                stretch.left.push_back(i);
                ++stretch.alikeCount[(*loadedHash)[i]];
            }
        for (std::size_t k = b == 0 ? 0 : (*storedOf)[bounds[b - 1]] + 1; k < storedTo; ++k)
            if (!taken[k] && blockAt(stored, k)) stretch.candidates.push_back(k);
    }

    // 2. Changed in place, for the loaded block asked for.
    auto asked = std::make_shared<std::vector<bool>>(n, false);
    return [=, &loaded, &stored](std::size_t i) {
        if (i >= n || (*storedOf)[i] != kNone || (*asked)[i] || (*stretchOf)[i].first == kNone)
            return i < n ? (*storedOf)[i] : kNone;
        (*asked)[i] = true;
        const std::size_t b = (*stretchOf)[i].first, t = (*stretchOf)[i].second;
        const Stretch& stretch = (*stretches)[b];
        const std::size_t r = stretch.left.size(), u = stretch.candidates.size();
        const auto alike = [&](std::size_t tl, std::size_t c) {
            return fieldsAlike(*blockAt(loaded, stretch.left[tl]), *blockAt(stored, stretch.candidates[c]));
        };
        // A loaded block's place among the candidates counted from the
        // stretch's start, and from its end; a candidate's among the left.
        const auto fromEnd = [](std::size_t at, std::size_t from, std::size_t to) {
            return to + at >= from && to + at - from < to ? to + at - from : kNone;
        };
        const auto mostAlikeOf = [&](std::size_t c) {
            return mostAlikeNear(r, {c, fromEnd(c, u, r)}, [&](std::size_t tl) { return alike(tl, c); });
        };
        std::size_t c = kNone;
        if (r == u && t < u && alike(t, t) > 0 && mostAlikeOf(t) == t) {
            c = t;
        } else if (stretch.alikeCount.at((*loadedHash)[i]) == 1) {
            // Of two blocks left alike, either may be the one the office kept.
            c = mostAlikeNear(u, {t, fromEnd(t, r, u)}, [&](std::size_t cu) { return alike(t, cu); });
            if (c != kNone && mostAlikeOf(c) != t) c = kNone;
        }
        if (c != kNone) (*storedOf)[i] = stretch.candidates[c];
        return (*storedOf)[i];
    };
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
    leftOut_.store(0);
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
    const auto storedOf = storedBlocksOf(loaded, now);

    std::vector<fnd::Value> replaced(now.size());
    std::vector<bool> removed(now.size(), false);
    std::size_t leftOut = 0;
    // Changed blocks: only their changed fields, onto the block stored now.
    for (std::size_t j = 0; j < edited.size(); ++j) {
        if (loadedOf[j] == kNone) continue;
        auto before = loaded[loadedOf[j]].objectAs<TQMItem>();
        auto after = edited[j].objectAs<TQMItem>();
        const fnd::Dictionary changes = TQMDataManager::fieldsChanged(*before, *after);
        if (changes.empty()) continue;
        const std::size_t at = storedOf(loadedOf[j]);  // looked for only for a block changed
        if (at == kNone) {  // gone from the row since, or not to be told apart: left out
            ++leftOut;
            continue;
        }
        auto block = now[at].objectAs<TQMItem>()->copy();
        for (const auto& [key, value] : changes) block->setDataDictValue(key, applied(value, dataValue(*block, key)));
        replaced[at] = fnd::Value(block);
    }
    // Removed blocks.
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        if (kept[i] || !loaded[i].objectAs<TQMItem>()) continue;
        if (storedOf(i) != kNone)
            removed[storedOf(i)] = true;
        else
            ++leftOut;
    }
    leftOut_.store(leftOut);
    // Added blocks: before the next block the user kept that is stored; else,
    // where the user put it before kept blocks no longer stored, after the
    // previous kept one stored; else at the end.
    std::vector<fnd::Array> addedBefore(now.size() + 1);
    // The place after the last kept block stored, looked for once: it holds
    // for every block added later, as no kept block after is stored.
    std::optional<std::size_t> afterPrevious;
    std::size_t nextKept = 0, nextStored = 0;
    for (std::size_t j = 0; j < edited.size(); ++j) {
        if (loadedOf[j] != kNone) continue;
        nextKept = std::max(nextKept, j + 1);
        while (nextKept < edited.size() && loadedOf[nextKept] == kNone) ++nextKept;
        nextStored = std::max(nextStored, nextKept);
        while (nextStored < edited.size() && (loadedOf[nextStored] == kNone || storedOf(loadedOf[nextStored]) == kNone))
            ++nextStored;
        std::size_t at = now.size();
        if (nextStored < edited.size()) {
            at = storedOf(loadedOf[nextStored]);
        } else if (nextKept < edited.size()) {
            if (!afterPrevious) {
                afterPrevious = kNone;
                for (std::size_t p = j; p-- > 0 && *afterPrevious == kNone;)
                    if (loadedOf[p] != kNone && storedOf(loadedOf[p]) != kNone) afterPrevious = storedOf(loadedOf[p]) + 1;
            }
            if (*afterPrevious != kNone) at = *afterPrevious;
        }
        addedBefore[at].push_back(edited[j]);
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

std::size_t TQMFieldChange::blocksLeftOut(const fnd::Dictionary& changes) {
    std::size_t count = 0;
    for (const auto& entry : changes)
        if (auto special = entry.second.objectAs<TQMFieldChange>(); special && special->kind_ == Kind::Blocks)
            count += special->leftOut_.load();
    return count;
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
    const auto nowOf = storedBlocksOf(was, now);
    fnd::Array named;
    named.reserve(was.size());
    for (std::size_t i = 0; i < was.size(); ++i) {
        auto block = was[i].objectAs<TQMItem>()->copy();
        auto& header = *block->header();
        const std::size_t at = nowOf(i);
        if (at != kNone) {
            const auto& became = *now[at].objectAs<TQMItem>()->header();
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
