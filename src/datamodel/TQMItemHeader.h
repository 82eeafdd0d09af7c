#pragma once
// An item's identity and bookkeeping: server and device ids, type and
// category, revision, dates and users, sync state, the server's receipt and,
// for block items, the link to the parent. Twenty-seven properties, all absent
// in a new header; each read or write is atomic. Values are not type-checked.
//
// Every loop over the header's fields goes through propsDict(), so a property
// added there becomes a JSON key, a table column and an archived value at once.
#include <array>
#include <mutex>
#include <string>

#include "foundation/Archive.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace tq {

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
    // Main-property values as SQL literals joined by ", "; mode 1 adds
    // " as h_<name>" after each. Absent values are written NULL.
    std::string sqlBatchInsertFragmentWithMode(int mode) const;

    // Key access by property name. An unknown key reads nil and is logged;
    // writing one does nothing.
    fnd::Value valueForKey(const std::string& key) const override;
    void setValueForKey(const std::string& key, const fnd::Value& value) override;
    bool isProperty(const std::string& key) const { return indexOf(key) >= 0; }

    // Typed reads of the texts used most.
    std::string id() const { return valueForKey("id").string(); }
    std::string clientId() const { return valueForKey("clientId").string(); }
    std::string type() const { return valueForKey("type").string(); }
    std::string category() const { return valueForKey("category").string(); }
    std::string syncStatus() const { return valueForKey("syncStatus").string(); }
    void setId(std::string v) { setValueForKey("id", fnd::Value(std::move(v))); }
    void setClientId(std::string v) { setValueForKey("clientId", fnd::Value(std::move(v))); }
    void setType(std::string v) { setValueForKey("type", fnd::Value(std::move(v))); }
    void setCategory(std::string v) { setValueForKey("category", fnd::Value(std::move(v))); }
    void setRevisionId(std::string v) { setValueForKey("revisionId", fnd::Value(std::move(v))); }

    // Archiving: one value per property, keyed by the property name.
    void encodeWithCoder(fnd::ArchiveEncoder& coder) const override;
    bool initWithCoder(const fnd::ArchiveDecoder& coder) override;

    std::string description() const override;  // "Header: (id:1, type:Order)"
    std::string className() const override { return "TQMItemHeader"; }

private:
    static int indexOf(const std::string& key);
    fnd::Value get(int index) const;
    void put(int index, fnd::Value value);

    mutable std::mutex mutex_;
    std::array<fnd::Value, kPropertyCount> values_;
};

}  // namespace tq
