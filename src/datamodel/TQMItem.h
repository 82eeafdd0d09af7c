#pragma once
// The one unit of data: a header (identity and bookkeeping), a data
// dictionary from field name to stored value, and the schema of its type whose
// fields convert every value read and written.
//
// Everything outside the data model reads and writes an item by name:
// valueForKey / setValueForKey with a plain field name, a block path, or
// "h_" + a header field name. Reads convert by field type and load blocks
// lazily from the store; an unknown name reads as "". Writes store under the
// key exactly as given.
//
// Items are made with std::make_shared (the factory functions below) and used
// by one thread at a time. Equality follows ids, else client ids; it is not
// transitive, so never key an unordered container by item: key by client id.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "core/JsonRepresentable.h"
#include "foundation/Archive.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace tq {

class TQMItem;

// Told synchronously, on the writing thread, when an observed field of an
// item changes. With option bit kObserveNew the new value is passed, with
// kObserveOld the old one (nil otherwise). Items hold observers weakly; their
// owners remove them.
class TQMValueObserver {
public:
    static constexpr unsigned kObserveNew = 1;
    static constexpr unsigned kObserveOld = 2;
    virtual ~TQMValueObserver() = default;
    virtual void observeValueForKey(const TQMItem& item, const std::string& key, const fnd::Value& newValue,
                                    const fnd::Value& oldValue) = 0;
};

class TQMItem : public fnd::Object, public JsonRepresentable, public fnd::Coding {
public:
    // Use the factories; public so that std::make_shared can reach it.
    explicit TQMItem(TQMItemSchemaPtr schema);

    // Creation.
    static std::shared_ptr<TQMItem> initWithItemSchema(TQMItemSchemaPtr schema, bool addDynamicMethods = true);
    // Nil when no schema of that type is registered. Data entries are taken
    // unchanged; without a header dictionary only the header type is set.
    static std::shared_ptr<TQMItem> initWithType(const std::string& type, const fnd::Dictionary& dataDict,
                                                 const std::optional<fnd::Dictionary>& headerDict);
    // The same, taking over the data dictionary instead of copying it.
    static std::shared_ptr<TQMItem> initWithType(const std::string& type, fnd::Dictionary&& dataDict,
                                                 const std::optional<fnd::Dictionary>& headerDict);
    // An item without a schema, loaded from an item dictionary.
    static std::shared_ptr<TQMItem> initWithDict(const fnd::Dictionary& dict);
    // A fresh identifier: 36 upper-case characters, 8-4-4-4-12.
    static std::string generateId();

    // Values by name.
    fnd::Value valueForKey(const std::string& key) const override;
    void setValueForKey(const std::string& key, const fnd::Value& value) override;
    fnd::Value rawValueForKey(const std::string& key) const;
    fnd::Value valueForUndefinedKey(const std::string& key) const;
    fnd::Value valueForHeaderField(const std::string& name) const { return header_->valueForKey(name); }
    void setHeaderValue(const fnd::Value& value, const std::string& key);
    // Calls the item's accessor of that name ("primaryKey", "header", ...);
    // a name nothing answers is logged and answers nil.
    fnd::Value performAccessor(const std::string& name) const;

    // Identity.
    void newRevision();
    std::vector<TQMSchemaFieldPtr> primaryFields() const;
    TQMSchemaFieldPtr primaryField() const;
    std::string primaryKey() const;
    std::optional<std::string> primaryKeyWithNoDefault() const;
    void autoSetPrimaryKeys();
    std::size_t hash() const override;
    bool isEqual(const fnd::Object& other) const override;
    bool wasSynced() const;

    // Item JSON and rows.
    // Loads either the nested form {"headers", "data"} or a flat row whose
    // "h_" and "parent_" keys go to the header. Replaces the data dictionary.
    void setDataFromDictionary(const fnd::Dictionary& dict, bool convertBlocks = false,
                               bool performCaseCheck = false);
    // The same, taking the values over from a dictionary the caller gives up
    // (a received item is loaded without copying its data).
    void setDataFromDictionary(fnd::Dictionary&& dict, bool convertBlocks = false, bool performCaseCheck = false);
    // Merges without conversion; "h_" keys also load the header.
    void copyDataFromDictionary(const fnd::Dictionary& dict);
    // {"headers": ..., "data": ...}; a block item gives its data object alone.
    fnd::Value toJSONSeralizableObject() const;

    // Archiving: the header under "header" and the data under "data". A
    // decoded item has no schema. Both classes must be registered first.
    void encodeWithCoder(fnd::ArchiveEncoder& coder) const override;
    bool initWithCoder(const fnd::ArchiveDecoder& coder) override;
    static void registerArchivableClasses();

    // Display: the "description" field when the schema has one, else a
    // summary of header and data.
    std::string description() const override;
    std::string className() const override { return "TQMItem"; }
    fnd::Value jsonRepresentation() const override { return toJSONSeralizableObject(); }

    // Complex keys, primary string, checksum and location.
    // A key is parts split at "." and " "; a part is a field name optionally
    // followed by a block selector "{field=value}". Reading answers the value
    // at the path, the key itself when a plain part names nothing, or nil.
    fnd::Value valueForComplexKey(const std::optional<std::string>& key) const;
    // Writes at the path, making blocks and lists on the way.
    void setValueForComplexKey(const fnd::Value& value, const std::string& key);
    // A new block item of the block field's type, linked to this item as its
    // parent; not stored in any field.
    std::shared_ptr<TQMItem> newBlockItemFromFieldName(const std::string& name) const;
    std::string primaryString() const { return primaryStringWithDelimiter("~"); }
    std::string primaryStringWithDelimiter(const std::string& delimiter, bool includeHeaderFields = true) const;
    // Checksum of a data dictionary read with this item's schema; equal data
    // gives equal numbers on one device.
    std::uint64_t crc32(const fnd::Dictionary& dict) const;
    // (latitude, longitude), cached until updateLocation() empties the cache.
    std::pair<double, double> coordinate();
    bool updateLocation(double latitude, double longitude);
    // How an item evaluates a statement against itself (installed by the
    // statement language; without one statements read as nil).
    using StatementValueHook = std::function<fnd::Value(const TQMItem& item, const std::string& statement)>;
    static void setStatementValueHook(StatementValueHook hook);
    fnd::Value valueForStatementHook(const std::string& statement) const;

    // Properties.
    const TQMItemSchemaPtr& itemSchema() const { return itemSchema_; }
    void setItemSchema(TQMItemSchemaPtr schema) { itemSchema_ = std::move(schema); }
    const std::shared_ptr<TQMItemHeader>& header() const { return header_; }
    void setHeader(std::shared_ptr<TQMItemHeader> header);
    const fnd::Dictionary& dataDict() const { return dataDict_; }
    void setDataDict(fnd::Dictionary dict);
    // One entry of the data dictionary set as given: what setDataDict does
    // to a copy with that entry changed, without copying the others.
    void setDataDictValue(const std::string& key, fnd::Value value);
    unsigned itemSource() const { return itemSource_; }
    void setItemSource(unsigned source) { itemSource_ = source; }
    std::vector<std::string>& observedKeyPaths() { return observedKeyPaths_; }
    // (latitude, longitude); both the largest double mean "no cached value".
    std::pair<double, double> cachedCoordinate() const { return cachedCoordinate_; }
    void setCachedCoordinate(std::pair<double, double> c) { cachedCoordinate_ = c; }
    static constexpr double kNoCoordinate = 1.7976931348623157e308;

    // ---- Conversion, copies, block loading and value observers.
    // Whether the schema names a main parent type or an extends type.
    bool hasBaseItem() const;
    // The item seen as its schema's inherited type; a copy without one.
    std::shared_ptr<TQMItem> baseItem() const;
    // The header baseItem() carries, without copying the item and its blocks
    // (a host's block field may hold thousands).
    std::shared_ptr<TQMItemHeader> baseItemHeader() const;
    // A new item of the type holding this item's values of the type's fields
    // (shared value objects), a copy of the header re-typed, the link fields
    // "mainItemId", "mainItemClientId" and "mainItemType" applied, and copies
    // of the blocks. A type the store does not know gives a plain copy.
    std::shared_ptr<TQMItem> convertToType(const std::string& type) const;
    // Replaces every non-empty list of blocks by its elements' base items.
    void blocksToBaseItems();
    // A new item of the same registered class: a new data dictionary over
    // the same value objects, a copied header and copied blocks. Source,
    // observers and the coordinate cache are not copied. A copy holds
    // everything the item holds: an element of a list of blocks that is not
    // yet a block item (a reply's dictionary) stays in its place as it is.
    std::shared_ptr<TQMItem> copy() const;
    // Stores copies of this item's block values into the copy (elements
    // that are no block items as they are).
    void deepCopyBlocksToItemCopy(const std::shared_ptr<TQMItem>& copy) const;
    // The lists of blocks still held as dictionaries (an item made from a
    // reply's JSON without converting them) become block items, as a
    // received stream's item has them; block items stay as they are.
    void takeBlockDictionariesAsItems();
    // Value transfers between items (each a no-op with the item itself where
    // it would empty the data first). replace and overwrite take copies of
    // the blocks, so the two items never share one.
    void copyHeaderAndDataFromItem(const TQMItem& other);
    void replaceValuesFromItem(const TQMItem& other);
    void overwriteValuesFromItem(const TQMItem& other);
    void setValuesForMatchingFieldsFromItem(const TQMItem& other);
    // Loads the block fields, from the store for a stored item or from the
    // server's copy otherwise. The background work only reads; the item is
    // changed on the calling queue just before the completion runs there,
    // with whether blocks were loaded (false and unchanged when the server
    // had no item).
    using FaultBlocksCompletion = std::function<void(bool ok, const std::shared_ptr<TQMItem>& item)>;
    void faultBlocks(FaultBlocksCompletion completion);
    // Observers of field values. The one-argument form observes every field
    // with new and old values after removing the observer first; the field
    // name form adds one registration per call and name.
    void addValueChangeObserver(const std::shared_ptr<TQMValueObserver>& observer, unsigned options = 3);
    void addValueChangeObserver(const std::shared_ptr<TQMValueObserver>& observer,
                                const std::vector<std::string>& fieldNames, unsigned options);
    void removeValueChangeObserver(const std::shared_ptr<TQMValueObserver>& observer);
    // Registrations of the observer for the key (for tests and diagnostics).
    std::size_t observerRegistrationCount(const std::shared_ptr<TQMValueObserver>& observer,
                                          const std::string& key) const;

private:
    // The header of this item converted to the type (convertToType's rules).
    std::shared_ptr<TQMItemHeader> headerAsType(const TQMItemSchema& target, const std::string& type) const;
    struct Observation {
        std::weak_ptr<TQMValueObserver> observer;
        const TQMValueObserver* identity;
        unsigned options;
    };
    // key -> registrations; none until the first observer.
    using Observations = std::vector<std::pair<std::string, std::vector<Observation>>>;
    void notifyObservers(const std::string& key, const fnd::Value& newValue, const fnd::Value& oldValue) const;
    // Values of the observed keys, to report what a whole-dictionary change did.
    // After new data is loaded: the schema's names and types on the data.
    void conformLoadedDataToSchema(bool convertBlocks, bool performCaseCheck);
    // Loads a flat row: "h_" and "parent_" entries into the header, the
    // others into the data dictionary; copied from a const row, moved out of
    // a row the caller gave up.
    template <class Row>
    void loadFlatRow(Row& dict, bool performCaseCheck);
    std::optional<fnd::Dictionary> observedValuesBefore() const;
    void reportObservedChanges(const std::optional<fnd::Dictionary>& before) const;
    std::unique_ptr<Observations> observations_;

    std::optional<fnd::Value> accessorValue(const std::string& name) const;
    fnd::Value lazyLoad(const TQMSchemaField& field, const std::string& key) const;
    std::shared_ptr<TQMItem> self() const;

    TQMItemSchemaPtr itemSchema_;
    std::shared_ptr<TQMItemHeader> header_;
    // Lazy loading fills entries from const reads.
    mutable fnd::Dictionary dataDict_;
    unsigned itemSource_ = 0;
    std::vector<std::string> observedKeyPaths_;
    std::pair<double, double> cachedCoordinate_{kNoCoordinate, kNoCoordinate};
};

using TQMItemPtr = std::shared_ptr<TQMItem>;

}  // namespace tq
