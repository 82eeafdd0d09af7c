#pragma once
// The schema of one item type: its name, category and community, its own
// fields, the type it extends, the operations the server accepts and the
// settings from which the store names and creates its tables.
//
// Made fresh for every schema JSON object (always through std::make_shared, so
// fields can point back at it) and registered by the store under its type.
// After registration it changes only through addField() and the field cache,
// which is guarded; every other attribute is set while reading (or, for a
// schema that states no community, by the store before it registers it).
//
// Lookups that follow "extendsType" remember the types they visited, so a loop
// of extending types ends instead of recursing.
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace tq {

class TQMSchemaField;
using TQMSchemaFieldPtr = std::shared_ptr<TQMSchemaField>;

// Field name to field, own fields first in schema order, then inherited ones.
class TQMFieldsByName {
public:
    void add(const std::string& name, TQMSchemaFieldPtr field);
    bool contains(const std::string& exactName) const { return exact_.count(exactName) != 0; }
    TQMSchemaFieldPtr find(const std::string& exactName) const;
    // The first entry whose name matches ignoring case.
    TQMSchemaFieldPtr findIgnoringCase(const std::string& name) const;
    const std::vector<std::pair<std::string, TQMSchemaFieldPtr>>& entries() const { return entries_; }
    // The name of entry `index` with ASCII letters lowered, in every locale
    // ("customerId" -> "customerid" under tr_TR too): made once per schema, since rows are matched against it one by one.
    const std::string& lowerAsciiName(std::size_t index) const { return lowerAscii_[index]; }
    std::size_t size() const { return entries_.size(); }

private:
    std::vector<std::pair<std::string, TQMSchemaFieldPtr>> entries_;
    std::vector<std::string> lowerAscii_;
    std::unordered_map<std::string, std::size_t> exact_, folded_;
};

class TQMItemSchema : public fnd::Object {
public:
    enum Operation : unsigned { kCreate = 1, kUpdate = 2, kDelete = 4, kSave = 8 };

    TQMItemSchema() = default;
    // A schema from JSON text; nil when the text is no JSON object.
    static std::shared_ptr<TQMItemSchema> initWithJSONString(const std::string& text);
    static std::shared_ptr<TQMItemSchema> withDict(const fnd::Value& dict);
    void setupWithDict(const fnd::Value& dict);

    // Fields.
    const std::vector<TQMSchemaFieldPtr>& fields() const { return fields_; }
    std::shared_ptr<const TQMFieldsByName> fieldsByName() const;
    // A field name (any case) or a block path "field[key=value]/field".
    TQMSchemaFieldPtr schemaFieldForField(const std::string& name) const;
    // Whether the column of this schema's table holds dates: a date field, or
    // a header date ("h_updatedAt"), whichever schema the header has.
    bool columnHoldsDates(const std::string& column) const;
    // ORDER BY terms of the local store ("t.'bornOn' DESC, name"): a date
    // column, bare, quoted or behind an alias, is ordered as the number it
    // holds; every other term (other columns, expressions) stays as it is.
    std::string localOrderBy(const std::string& terms) const;
    // The block field of a block path; nil without "/".
    TQMSchemaFieldPtr blockField(const std::string& path) const;
    void addField(TQMSchemaFieldPtr field);
    void clearCachedFields();
    std::optional<std::string> primaryFieldName() const;
    std::vector<TQMSchemaFieldPtr> dimensionSchemaFields() const;
    std::vector<TQMSchemaFieldPtr> enumerationSchemaFields() const;
    bool hasWordLookups() const;
    bool containsCoordinateField() const;
    std::optional<std::string> addressFieldList(bool isList) const;

    // Kind and inheritance.
    bool isBlock() const;
    bool isClientComposite() const;
    std::string inhereitedType() const;
    std::string mainParentType() const { return extendsType_.empty() ? mainParentType_ : extendsType_; }

    // Table names and SQL text. Create texts are nil (and logged) when a
    // table-name part holds anything but letters, digits, "_" or non-ASCII.
    std::string tableName() const;
    bool hasValidTableName() const;
    std::string tableNameWithSpecifier(const std::string& specifier, const std::string& fieldName) const;
    std::string blockTableNameForFieldName(const std::string& fieldName) const;
    std::optional<std::string> createTableSQLStatement() const { return createTableSQLStatementForMode(0); }
    std::optional<std::string> createBlockTableSQLStatement() const { return createTableSQLStatementForMode(1); }
    std::optional<std::string> createTableSQLStatementForMode(int mode) const;
    std::optional<std::string> createTableSqlStatementForTableName(const std::string& table) const;
    std::string createTableSQLStatementForTableName(const std::string& table, const std::string& header,
                                                    const std::string& pks) const;
    std::string headerSelectSqlWithTableAlias(const std::string& alias) const;
    std::string fieldSelectSqlWithTableAlias(const std::string& alias) const;

    // A copy with the naming attributes and the same field objects; view
    // settings, flags and operations start empty.
    std::shared_ptr<TQMItemSchema> copy() const;
    std::string description() const override;  // "name type fields"
    std::string className() const override { return "TQMItemSchema"; }

    // Attributes.
    const std::string& type() const { return type_; }
    void setType(std::string v) { type_ = std::move(v); }
    const std::string& name() const { return name_; }
    const std::string& category() const { return category_; }
    void setCategory(std::string v) { category_ = std::move(v); }
    // The community names the type's table: the one stated, else the one the
    // sync client logged in to, as communityOfTables() writes it; "" while
    // no sync client is installed (before the controller starts), when the
    // store gives it the one it knows, or holds the schema until the start.
    const std::string& community() const { return community_; }
    void setCommunity(std::string v) { community_ = std::move(v); }
    // Whether the schema's JSON had a "community" of its own.
    bool statesCommunity() const { return statesCommunity_; }
    // A community name as table names carry it: blanks and "'" become "_".
    static std::string communityOfTables(std::string community);
    const std::string& extendsType() const { return extendsType_; }
    void setExtendsType(std::string v) { extendsType_ = std::move(v); }
    const std::string& schemaType() const { return schemaType_; }
    const std::string& viewName() const { return viewName_; }
    void setViewName(std::string v) { viewName_ = std::move(v); }
    const std::string& viewOverrideType() const { return viewOverrideType_; }
    void setViewOverrideType(std::string v) { viewOverrideType_ = std::move(v); }
    const std::string& viewSql() const { return viewSql_; }
    const std::string& clientViewStatement() const { return clientViewStatement_; }
    const std::string& viewStatement() const { return viewStatement_; }
    unsigned supportedOperations() const { return supportedOperations_; }
    bool writeable() const { return writeable_; }
    bool skipViewCreation() const { return skipViewCreation_; }
    bool dimension() const { return dimension_; }
    bool geoLocatable() const { return geoLocatable_; }
    // Attributes carried for callers by their JSON key ("application", "priority", ...).
    const fnd::Value& attribute(const std::string& key) const;

private:
    std::shared_ptr<const TQMFieldsByName> buildFieldsByName(std::set<std::string>& visited) const;
    TQMSchemaFieldPtr lookUp(const std::string& name, int depth) const;
    std::optional<std::string> primaryFieldNameVisiting(std::set<std::string>& visited) const;
    bool containsCoordinateFieldVisiting(std::set<std::string>& visited) const;

    std::string type_, mainParentType_, name_, category_, schemaType_, viewSql_, clientViewStatement_,
        viewStatement_, community_, viewName_, extendsType_, viewOverrideType_;
    fnd::Dictionary carried_;
    bool writeable_ = false, skipViewCreation_ = false, dimension_ = false, geoLocatable_ = false,
         statesCommunity_ = false;
    unsigned supportedOperations_ = 0;
    std::vector<TQMSchemaFieldPtr> fields_;
    std::string localOrderTerm(const std::string& term) const;

    mutable std::mutex cacheMutex_;
    mutable std::shared_ptr<const TQMFieldsByName> cachedFieldsByName_;
};

using TQMItemSchemaPtr = std::shared_ptr<TQMItemSchema>;

}  // namespace tq
