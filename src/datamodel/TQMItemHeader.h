#pragma once
// An item's identity and bookkeeping: server and device ids, type and
// category, revision, dates and users, sync state, the server's receipt and,
// for block items, the link to the parent. Twenty-seven properties, all absent
// in a new header; each read or write is atomic. Values are not type-checked.
//
// Every loop over the header's fields goes through propsDict(), so a property
// added there becomes a JSON key, a table column and an archived value at once.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Archive.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace tq {

class TQMFieldsByName;

class TQMItemHeader : public fnd::Object, public fnd::Coding {
public:
    static constexpr std::size_t kPropertyCount = 27;

    // Property name to class name ("NSString", "NSDate", "NSNumber"), in
    // declaration order; the second table leaves out the four parent fields.
    static const fnd::Dictionary& propsDict();
    static const fnd::Dictionary& propsDictNoBlock();
    // "mainTableString" and "blockTableString": column lists for the table builder.
    static fnd::Dictionary sqlCreateFragments();

    TQMItemHeader() = default;
    TQMItemHeader(const TQMItemHeader& other);
    TQMItemHeader& operator=(const TQMItemHeader& other);

    // Loading from a dictionary. The case-checked load follows the header
    // schema's fields and sets "" for every one the dictionary lacks.
    void setDataFromDictionary(const fnd::Dictionary& dict, bool performCaseCheck = false);
    // As above from a dictionary the caller gives up: its values are moved.
    void setDataFromDictionary(fnd::Dictionary&& dict, bool performCaseCheck = false);
    // Main-property values as SQL literals joined by ", "; mode 1 adds
    // " as h_<name>" after each. Absent values are written NULL.
    std::string sqlBatchInsertFragmentWithMode(int mode) const;

    // Key access by property name. An unknown key reads nil and is logged;
    // writing one does nothing.
    fnd::Value valueForKey(const std::string& key) const override;
    void setValueForKey(const std::string& key, const fnd::Value& value) override;
    bool isProperty(const std::string& key) const { return indexOf(key) >= 0; }

    // Access by position in propsDict() order, for code that reads many
    // headers (the row writer): the position of a name is looked up once,
    // and the values a row needs are read under one lock. propertyIndex answers -1
    // for a name that is no property.
    static int propertyIndex(const std::string& key) { return indexOf(key); }
    fnd::Value valueAtIndex(std::size_t index) const { return get(static_cast<int>(index)); }
    void setValueAtIndex(std::size_t index, fnd::Value value) {
        put(static_cast<int>(index), std::move(value));
    }
    // Appends the values at those positions (nil where unset), read at once.
    void appendValuesAtIndexes(const std::vector<std::size_t>& indexes, std::vector<fnd::Value>& out) const;
    // Several properties by position, set at once.
    void setValuesAtIndexes(std::initializer_list<std::pair<std::size_t, fnd::Value>> values);

    // Typed reads of the texts used most.
    std::string id() const { return get(kId).string(); }
    std::string clientId() const { return get(kClientId).string(); }
    std::string type() const { return get(kType).string(); }
    std::string category() const { return get(kCategory).string(); }
    std::string syncStatus() const { return get(kSyncStatus).string(); }
    void setId(std::string v) { put(kId, fnd::Value(std::move(v))); }
    void setClientId(std::string v) { put(kClientId, fnd::Value(std::move(v))); }
    void setType(std::string v) { put(kType, fnd::Value(std::move(v))); }
    void setCategory(std::string v) { put(kCategory, fnd::Value(std::move(v))); }
    void setRevisionId(std::string v) { put(kRevisionId, fnd::Value(std::move(v))); }

    // Archiving: one value per property, keyed by the property name.
    void encodeWithCoder(fnd::ArchiveEncoder& coder) const override;
    bool initWithCoder(const fnd::ArchiveDecoder& coder) override;

    std::string description() const override;  // "Header: (id:1, type:Order)"
    std::string className() const override { return "TQMItemHeader"; }

private:
    // Positions of the properties the typed accessors use (propsDict() order).
    static constexpr int kId = 0, kClientId = 1, kType = 5, kRevisionId = 6, kCategory = 11, kSyncStatus = 14;

    static int indexOf(const std::string& key);
    fnd::Value get(int index) const;
    void put(int index, fnd::Value value);
    // Under the lock: sets the value at a position; nil unsets it.
    void putLocked(std::size_t index, fnd::Value value);
    // Under the lock: the stored value at a position, nullptr for one never set;
    // slot makes room for it.
    const fnd::Value* storedAt(std::size_t index) const;
    fnd::Value& slot(std::size_t index);
    // Under the lock: exact room for this many more set properties.
    void reserveFor(std::size_t more);
    // Takes the lock: room, made once, for the properties among the entries'
    // names (their .first) that a load will add.
    template <class NamedEntries>
    void reserveForNamed(const NamedEntries& entries);
    // The load that does not check case: the entries that name properties,
    // converted by their header fields (when given), set in one pass.
    template <class Dict>
    void loadEntries(Dict& dict, const TQMFieldsByName* fields);

    // Only the properties that were set are stored (a row sets three or four
    // of the twenty-seven, and every held item has a header): bit i of
    // present_ says whether property i is set, and the set values are kept
    // in position order in values_.
    mutable std::mutex mutex_;
    std::uint32_t present_ = 0;
    std::vector<fnd::Value> values_;
};

}  // namespace tq
