#pragma once
// One field of an item type: its name, its data type and the attributes that
// steer how it is stored, converted, compared, searched and shown. Fields are
// read from the field objects of a schema's JSON and belong to that schema;
// once the schema is registered they are shared read-only by every thread.
//
// The data type is a text (`dataType`); the sixteen field types are the codes
// 0-15 (`fieldType`). Kind tests such as isList() compare the text, not the
// code: "List" is a list for isList() and a string for fieldType().
#include <functional>
#include <memory>
#include <string>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace tq {

class TQMItemSchema;

enum TQMFieldType : unsigned {
    kFieldBoolean = 0,
    kFieldDate = 1,
    kFieldDecimal = 2,
    kFieldDimension = 3,
    kFieldInt = 4,
    kFieldList = 5,
    kFieldRefnum = 6,
    kFieldString = 7,
    kFieldBinary = 8,
    kFieldUrl = 9,
    kFieldJsonElement = 10,
    kFieldEmail = 11,
    kFieldEnumeration = 12,
    kFieldHTML = 13,
    kFieldPhone = 14,
    kFieldBlock = 15,
};

class TQMSchemaField : public fnd::Object {
public:
    // Orders two values ascending: -1, 0 or 1.
    using Comparator = std::function<int(const fnd::Value&, const fnd::Value&)>;

    TQMSchemaField() = default;  // every attribute absent, NO or 0
    // A field from its JSON object. A value that is not a dictionary gives an
    // empty field.
    static std::shared_ptr<TQMSchemaField> initWithDict(const fnd::Value& dict);

    // Type codes.
    static unsigned fieldTypeFromString(const std::string& name);
    // Read from the data type when it is set: items ask for it per value.
    unsigned fieldType() const { return fieldType_; }
    unsigned listElementFieldType() const { return fieldTypeFromString(listElementType()); }
    std::string SQLType() const;

    // Kind tests.
    bool isList() const;
    bool isBlock() const;
    bool isListOfRefNum() const;
    bool isListOfDimensions() const;
    bool isListOfBlocks() const;
    bool isEnumeration() const { return fieldType() == kFieldEnumeration; }
    bool isDimension() const;
    bool isDimensionList() const;
    bool isDimensionType() const;
    bool belongsToListOfMaps() const { return !listOfMaps().empty(); }
    bool isSearchField() const { return searchIndexType() == "UTF8Lucene"; }
    bool isDate() const { return dataType() == "date" || dataType() == "datetime"; }
    bool isNumeric() const { return dataType() == "double" || dataType() == "int" || dataType() == "decimal"; }
    std::string searchIndex() const { return searchIndexName().empty() ? name() : searchIndexName(); }

    // Conversions.
    // The in-memory value of a stored, received or entered value; absent (nil)
    // when it cannot be converted (logged for date, decimal, int, dimension and
    // enumeration fields). The null marker becomes "".
    fnd::Value fieldValueFromValue(const fnd::Value& value) const;
    // The JSON-ready form of an in-memory value.
    fnd::Value serializeableFieldValueFromValue(const fnd::Value& value) const;

    // Comparators: -1, 0 or 1, nil first, in the order the store's SQL sorts
    // the column in (ORDER BY): a string field's texts as NOCASE does (ASCII
    // letters folded only: adam | Bob | Zoe | Émile), other texts by UTF-8
    // bytes.
    Comparator comparatorForType() const { return comparatorForType(dataType()); }
    static Comparator comparatorForType(const std::string& typeName);

    std::string description() const override;  // "name dataType label"
    std::string className() const override { return "TQMSchemaField"; }

    // Attributes. Texts read "" when absent or not a text; the raw values keep
    // whatever the JSON held.
    std::string name() const { return name_.string(); }
    void setName(std::string v) { name_ = std::move(v); }
    std::string dataType() const { return dataType_.string(); }
    void setDataType(std::string v) { setDataTypeValue(fnd::Value(std::move(v))); }
    const fnd::Value& dimensionTypeValue() const { return dimensionType_; }
    std::string dimensionType() const { return dimensionType_.string(); }
    void setDimensionType(std::string v) { dimensionType_ = std::move(v); }
    std::string dimensionLevel() const { return dimensionLevel_.string(); }
    std::string enumerationName() const { return enumerationName_.string(); }
    std::string label() const { return label_.string(); }
    std::string listOfMaps() const { return listOfMaps_.string(); }
    void setListOfMaps(std::string v) { listOfMaps_ = std::move(v); }
    std::string tableSource() const { return tableSource_.string(); }
    std::string tableField() const { return tableField_.string(); }
    std::string searchIndexType() const { return searchIndexType_.string(); }
    std::string searchIndexName() const { return searchIndexName_.string(); }
    std::string cloneAction() const { return cloneAction_.string(); }
    const fnd::Value& defaultValue() const { return defaultValue_; }
    std::string listElementType() const { return listElementType_.string(); }
    void setListElementType(std::string v) { listElementType_ = std::move(v); }
    std::string itemType() const { return itemType_.string(); }
    std::string blockType() const { return blockType_.string(); }
    void setBlockType(std::string v) { blockType_ = std::move(v); }
    std::string deviceStorageType() const { return deviceStorageType_.string(); }
    std::string serverStorageType() const { return serverStorageType_.string(); }
    // Attributes carried for callers, not interpreted here, by their JSON key.
    const fnd::Value& attribute(const std::string& key) const;

    bool primary() const { return primary_; }
    void setPrimary(bool v) { primary_ = v; }
    bool includeInChecksum() const { return includeInChecksum_; }
    bool doNotTransact() const { return doNotTransact_; }
    std::int64_t orderDetailView() const { return orderDetailView_; }
    std::int64_t orderListView() const { return orderListView_; }

    // The owning schema (weak: the schema owns its fields).
    std::shared_ptr<TQMItemSchema> parent() const { return parent_.lock(); }
    void setParent(const std::shared_ptr<TQMItemSchema>& schema) { parent_ = schema; }

private:
    void setDataTypeValue(fnd::Value value);

    fnd::Value name_, dataType_, dimensionType_, dimensionLevel_, enumerationName_, label_, listOfMaps_,
        tableSource_, tableField_, searchIndexType_, searchIndexName_, cloneAction_, defaultValue_,
        listElementType_, itemType_, blockType_, deviceStorageType_, serverStorageType_;
    fnd::Dictionary carried_;
    unsigned fieldType_ = fieldTypeFromString("");  // of dataType_
    bool primary_ = false, includeInChecksum_ = false, doNotTransact_ = false;
    std::int64_t orderDetailView_ = 0, orderListView_ = 0;
    std::weak_ptr<TQMItemSchema> parent_;
};

}  // namespace tq
