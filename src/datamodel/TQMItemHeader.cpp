/*
 * Keeps an item's header properties packed: a bit mask says which positions are set, and a vector
 * holds just those values in position order. Names are turned into positions by indexOf; reads and
 * writes then take the header's mutex and go through storedAt, slot or putLocked, which expect it
 * to be held. A dictionary load converts values through the fields of the "SchemaHeader" schema:
 * the plain load merges them in one pass, the case-checked one sets them one by one. The same
 * property table also yields the column lists, insert values, archive entries and description.
 */
#include "datamodel/TQMItemHeader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <bit>
#include <string_view>
#include <type_traits>

#include "core/TQCLog.h"
#include "datamodel/SqlText.h"
#include "datamodel/StoreServices.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/OrderedLookup.h"

namespace tq {
namespace {

struct Property {
    const char* name;
    const char* cls;
};

// A row's place here is its bit number in present_ and its position for callers, so moving a row
// renumbers its neighbours. A new row needs kPropertyCount raised with it, and present_ has room
// for 32.
constexpr Property kProperties[TQMItemHeader::kPropertyCount] = {
    {"id", "NSString"},           {"clientId", "NSString"},         {"action", "NSString"},
    {"state", "NSString"},        {"checksum", "NSString"},         {"type", "NSString"},
    {"revisionId", "NSString"},   {"createdAt", "NSDate"},          {"createdBy", "NSString"},
    {"updatedAt", "NSDate"},      {"processedAt", "NSDate"},        {"category", "NSString"},
    {"applicationId", "NSString"}, {"client", "NSString"},          {"syncStatus", "NSString"},
    {"name", "NSString"},         {"community", "NSString"},        {"receiptMessage", "NSString"},
    {"receiptOccuredAt", "NSString"}, {"receiptType", "NSString"},  {"parent_id", "NSString"},
    {"parent_type", "NSString"},  {"parent_fieldName", "NSString"}, {"parent_sequence", "NSNumber"},
    {"expiresAt", "NSString"},    {"updatedByUserId", "NSString"},  {"receiptRelatedItems", "NSString"},
};

// Worked out at compile time: 19, from "receiptRelatedItems". It sizes the lookup table in
// indexOf, which thus has places for the lengths 0 to 19.
constexpr std::size_t kLongestPropertyName = [] {
    std::size_t longest = 0;
    for (const auto& p : kProperties) longest = std::max(longest, std::string_view(p.name).size());
    return longest;
}();

bool isParentProperty(const std::string& name) { return name.rfind("parent_", 0) == 0; }

}  // namespace

const fnd::Dictionary& TQMItemHeader::propsDict() {
    // Never destroyed: the library's threads may use it past the end of main.
    static const fnd::Dictionary& table = *new fnd::Dictionary([] {
        fnd::Dictionary d;
        for (const auto& p : kProperties) d[p.name] = p.cls;
        return d;
    }());
    return table;
}

const fnd::Dictionary& TQMItemHeader::propsDictNoBlock() {
    // Never destroyed: the library's threads may use it past the end of main.
    static const fnd::Dictionary& table = *new fnd::Dictionary([] {
        fnd::Dictionary d;
        // Starts from propsDict(), so the 27 entries less the four with the "parent_" prefix leave
        // 23.
        for (const auto& [name, cls] : propsDict())
            if (!isParentProperty(name)) d[name] = cls;
        return d;
    }());
    return table;
}

fnd::Dictionary TQMItemHeader::sqlCreateFragments() {
    std::string main;
    for (const auto& entry : propsDictNoBlock()) {
        if (!main.empty()) main += ", ";
        // Main columns are TEXT whatever the property's class, dates included: id gives "h_id TEXT
        // UNIQUE", state gives "h_state TEXT".
        main += "h_" + entry.first + " TEXT";
        if (entry.first == "id" || entry.first == "clientId") main += " UNIQUE";
    }
    fnd::Dictionary d;
    d["mainTableString"] = main;
    // A block table keeps the parent link under its plain names, without the h_ prefix, and just
    // two header columns; h_clientId is not UNIQUE here.
    d["blockTableString"] =
        "parent_id TEXT, parent_type TEXT, parent_fieldName TEXT, parent_sequence INTEGER, h_type TEXT, h_clientId TEXT";
    return d;
}

TQMItemHeader::TQMItemHeader(const TQMItemHeader& other) : fnd::Object() {
    // Another thread may be changing the source, so its mask and values are read together under
    // its lock. The new object is not shared yet and needs no lock; the mutex itself is not
    // copied.
    std::lock_guard<std::mutex> lock(other.mutex_);
    present_ = other.present_;
    values_ = other.values_;  // values are copied (containers copy on write)
}

TQMItemHeader& TQMItemHeader::operator=(const TQMItemHeader& other) {
    if (this == &other) return *this;
    std::uint32_t present;
    std::vector<fnd::Value> copy;
    {
        // The two locks are held one after the other, not together: if both were held, a = b in
        // one thread and b = a in another could block each other for good.
        std::lock_guard<std::mutex> lock(other.mutex_);
        present = other.present_;
        copy = other.values_;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    present_ = present;
    values_ = std::move(copy);
    return *this;
}

namespace {
// Where property `index` is (or would be) kept among the set values.
std::size_t headerPackedPosition(std::uint32_t present, std::size_t index) {
    // Counts the set bits below index. With id, clientId and type set, present is 35 (bits 0, 1
    // and 5): type at 5 gives 35 & 31 = 3, so place 2; state at 3 gives 35 & 7 = 3, so it would
    // also go in at 2, before type.
    return static_cast<std::size_t>(std::popcount(present & ((std::uint32_t{1} << index) - 1)));
}
}  // namespace

const fnd::Value* TQMItemHeader::storedAt(std::size_t index) const {
    // The range test has to come first, as shifting a 32-bit value by 32 or more is undefined. It
    // also catches an index of -1, which turns into a huge std::size_t, so get(-1) reads nil.
    if (index >= kPropertyCount || !(present_ & (std::uint32_t{1} << index))) return nullptr;
    return &values_[headerPackedPosition(present_, index)];
}

// Expects an index below kPropertyCount. For an unset property it sets the bit and inserts a nil
// value in the matching place, so the caller must assign a real value before it lets go of the
// lock. The reference holds only until values_ next grows or shrinks.
fnd::Value& TQMItemHeader::slot(std::size_t index) {
    const std::size_t at = headerPackedPosition(present_, index);
    const std::uint32_t bit = std::uint32_t{1} << index;
    if (present_ & bit) return values_[at];
    present_ |= bit;
    return *values_.emplace(values_.begin() + static_cast<std::ptrdiff_t>(at));
}

void TQMItemHeader::reserveFor(std::size_t more) { values_.reserve(values_.size() + more); }

template <class NamedEntries>
void TQMItemHeader::reserveForNamed(const NamedEntries& entries) {
    // The lock ends with this method and the values are put in later, one lock each. That is fine
    // because only capacity is prepared here: a change in between costs at most another
    // allocation.
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t added = 0;
    for (const auto& entry : entries) {
        const int index = indexOf(entry.first);
        if (index >= 0 && !storedAt(static_cast<std::size_t>(index))) ++added;
    }
    reserveFor(added);
}

int TQMItemHeader::indexOf(const std::string& key) {
    static_assert(kPropertyCount <= 32, "one bit of present_ per property");
    // The typed accessors use fixed positions from the class; reordering the table without
    // changing them stops the build here instead of mixing up properties.
    static_assert(std::string_view(kProperties[kId].name) == "id" &&
                  std::string_view(kProperties[kClientId].name) == "clientId" &&
                  std::string_view(kProperties[kType].name) == "type" &&
                  std::string_view(kProperties[kRevisionId].name) == "revisionId" &&
                  std::string_view(kProperties[kCategory].name) == "category" &&
                  std::string_view(kProperties[kSyncStatus].name) == "syncStatus");
    // The positions grouped by the length of their names, so a name is
    // compared only with the few of its length: headers are looked up by
    // name for every entry of every received row.
    struct ByLength {
        std::array<std::vector<int>, kLongestPropertyName + 1> positions;
    };
    // Never destroyed: the library's threads may use it past the end of main.
    static const ByLength& table = *new ByLength([] {
        ByLength out;
        for (std::size_t i = 0; i < kPropertyCount; ++i) {
            const std::size_t length = std::string_view(kProperties[i].name).size();
            out.positions[length].push_back(static_cast<int>(i));
        }
        return out;
    }());
    // A key of 20 characters or more would index past the table. For the rest the group fixes the
    // length, so the view below spans the whole property name; "type", for example, is compared
    // with "type" and "name" alone.
    if (key.size() >= table.positions.size()) return -1;
    for (const int i : table.positions[key.size()])
        if (fnd::sameName(key, std::string_view(kProperties[i].name, key.size()))) return i;
    return -1;
}

void TQMItemHeader::appendValuesAtIndexes(const std::vector<std::size_t>& indexes,
                                          std::vector<fnd::Value>& out) const {
    // One lock for the whole list, so the values belong to the same state of the header. Exactly
    // one value is appended per index, nil included, which keeps the caller's columns aligned.
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t index : indexes) {
        const fnd::Value* stored = storedAt(index);
        out.push_back(stored ? *stored : fnd::Value());
    }
}

void TQMItemHeader::setValuesAtIndexes(std::initializer_list<std::pair<std::size_t, fnd::Value>> values) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An upper bound: properties already set, and nil values, need no new room.
    reserveFor(values.size());
    for (const auto& [index, value] : values) putLocked(index, value);
}

fnd::Value TQMItemHeader::get(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const fnd::Value* stored = storedAt(static_cast<std::size_t>(index));
    // Returns a copy, because the stored pointer may dangle as soon as the lock is released and
    // another thread writes.
    return stored ? *stored : fnd::Value();
}

void TQMItemHeader::put(int index, fnd::Value value) {
    std::lock_guard<std::mutex> lock(mutex_);
    putLocked(static_cast<std::size_t>(index), std::move(value));
}

// Mask and vector change together, so values_ holds as many entries as present_ has bits.
// Unsetting clientId while id, clientId and type are set erases place 1 and takes present_ from 35
// to 33; type then sits at place 1.
void TQMItemHeader::putLocked(std::size_t at, fnd::Value value) {
    if (value.isNil()) {
        // Nil reads the same as never set: the slot goes.
        if (storedAt(at)) {
            values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(headerPackedPosition(present_, at)));
            present_ &= ~(std::uint32_t{1} << at);
        }
        return;
    }
    slot(at) = std::move(value);
}

fnd::Value TQMItemHeader::valueForKey(const std::string& key) const {
    const int i = indexOf(key);
    if (i < 0) {
        TQLog("Unknown header field requested: %@", key);
        return {};
    }
    return get(i);
}

void TQMItemHeader::setValueForKey(const std::string& key, const fnd::Value& value) {
    const int i = indexOf(key);
    if (i >= 0) put(i, value);
}

void TQMItemHeader::setDataFromDictionary(const fnd::Dictionary& dict, bool performCaseCheck) {
    // Every received row passes through here: the header schema's fields are
    // found by name and its lower-cased names come made with the schema.
    const auto headerSchema = lookUpItemSchema("SchemaHeader");
    // Null when the header schema cannot be found. The plain load then stores values as they come,
    // and the case-checked one takes nothing but the parent link.
    const auto fields = headerSchema ? headerSchema->fieldsByName() : nullptr;
    if (performCaseCheck) {
        if (fields) {
            const auto& entries = fields->entries();
            reserveForNamed(entries);
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const auto& [name, field] = entries[i];
                auto it = dict.find(name);
                // The exact spelling wins; the lower-cased one is tried only when that is missing.
                if (it == dict.end()) it = dict.find(fields->lowerAsciiName(i));
                const fnd::Value converted =
                    it == dict.end() ? fnd::Value() : field->fieldValueFromValue(it->second);
                const int index = indexOf(name);
                // A missing or unreadable value is stored as "", which overwrites what the header
                // held. Schema fields that name no header property are passed over.
                if (index >= 0) put(index, converted.isNil() ? fnd::Value("") : converted);
            }
        }
        // Copies the value unconverted and tells whether the key was there; a missing key leaves
        // the property as it is. The parent link is taken this way whether or not the schema has
        // fields for it.
        auto take = [&](const char* key, const char* property) {
            const auto it = dict.find(key);
            if (it == dict.end()) return false;
            setValueForKey(property, it->second);
            return true;
        };
        take("parent_id", "parent_id");
        take("parent_type", "parent_type");
        if (!take("parent_fieldName", "parent_fieldName")) take("parent_fieldname", "parent_fieldName");
        take("parent_sequence", "parent_sequence");
        return;
    }
    loadEntries(dict, fields.get());
}

void TQMItemHeader::setDataFromDictionary(fnd::Dictionary&& dict, bool performCaseCheck) {
    if (performCaseCheck) {
        // The checked load looks entries up by name and copies them, so nothing is moved from the
        // dictionary in this case.
        setDataFromDictionary(static_cast<const fnd::Dictionary&>(dict), true);
        return;
    }
    const auto headerSchema = lookUpItemSchema("SchemaHeader");
    const auto fields = headerSchema ? headerSchema->fieldsByName() : nullptr;
    // Here the dictionary is not const, which selects the moving branch in loadEntries; its values
    // must not be relied on afterwards.
    loadEntries(dict, fields.get());
}

template <class Dict>
void TQMItemHeader::loadEntries(Dict& dict, const TQMFieldsByName* fields) {
    // Each entry is converted first, then all land at once (one lock, one
    // pass in position order) instead of each being inserted among the
    // packed values. Entries of a dictionary the caller gave up are moved.
    std::array<fnd::Value, kPropertyCount> pending;
    // The two masks record what the dictionary asks for: set marks properties with a new value in
    // pending, unset those whose entry is nil. Names that are no property count in neither.
    std::uint32_t set = 0;
    std::uint32_t unset = 0;
    for (auto it = dict.begin(); it != dict.end(); ++it) {
        const int index = indexOf(it->first);
        if (index < 0) continue;
        const std::uint32_t bit = std::uint32_t{1} << index;
        const auto field = fields ? fields->find(it->first) : nullptr;
        fnd::Value value;
        if (field) {
            value = field->fieldValueFromValue(it->second);
            if (value.isNil()) continue;  // a value the field cannot read changes nothing
        } else if constexpr (std::is_const_v<Dict>) {
            value = it->second;
        } else {
            value = std::move(it.value());
        }
        if (value.isNil()) {
            unset |= bit;
        } else {
            set |= bit;
            pending[static_cast<std::size_t>(index)] = std::move(value);
        }
    }
    if (set == 0 && unset == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // With id, clientId and type held (35), a load that sets state (8) and unsets clientId (2)
    // gives (35 | 8) & ~2 = 41, that is id, state and type.
    const std::uint32_t next = (present_ | set) & ~unset;
    std::vector<fnd::Value> merged;
    // One slot to spare: a loaded header mostly has one more property set
    // right after (a received row its sync status), which then needs no
    // second table.
    const auto held = static_cast<std::size_t>(std::popcount(next));
    merged.reserve(held < kPropertyCount ? held + 1 : held);
    std::size_t old = 0;  // the next of the values held so far
    // Goes through the bits lowest first, clearing one per round. Positions about to be dropped
    // are visited too, since old has to step past their values: in the example the rounds are 0,
    // 1, 3 and 5, and type is taken from values_[2].
    for (std::uint32_t rest = next | present_; rest != 0; rest &= rest - 1) {
        const int index = std::countr_zero(rest);
        const std::uint32_t bit = std::uint32_t{1} << index;
        if (set & bit) {
            merged.push_back(std::move(pending[static_cast<std::size_t>(index)]));
        } else if (next & bit) {
            merged.push_back(std::move(values_[old]));
        }
        // Steps on for each value held before, also when it was replaced or dropped; otherwise
        // later properties would receive a neighbour's value.
        if (present_ & bit) ++old;
    }
    values_ = std::move(merged);
    present_ = next;
}

std::string TQMItemHeader::sqlBatchInsertFragmentWithMode(int mode) const {
    std::string out;
    // Runs over the same table as sqlCreateFragments, so values and main columns come in the same
    // order. Unset properties still take their place: an unset id in mode 1 gives "NULL as h_id".
    for (const auto& entry : propsDictNoBlock()) {
        if (!out.empty()) out += ", ";
        const fnd::Value v = get(indexOf(entry.first));
        out += v.isNilOrNull() ? std::string("NULL") : sqlStringLiteral(v.stringValue());
        if (mode == 1) out += " as h_" + entry.first;
    }
    return out;
}

void TQMItemHeader::encodeWithCoder(fnd::ArchiveEncoder& coder) const {
    for (const auto& p : kProperties) coder.encode(p.name, get(indexOf(p.name)));
}

bool TQMItemHeader::initWithCoder(const fnd::ArchiveDecoder& coder) {
    // Each property is put, so whatever the header held before is replaced, and a nil from the
    // decoder unsets.
    for (const auto& p : kProperties) put(indexOf(p.name), coder.decode(p.name));
    return true;
}

std::string TQMItemHeader::description() const {
    std::string list;
    for (const auto& p : kProperties) {
        const fnd::Value v = get(indexOf(p.name));
        if (v.isNil()) continue;
        list += (list.empty() ? "" : ", ") + std::string(p.name) + ":" + v.description();
    }
    return "Header: (" + list + ")";
}

}  // namespace tq
