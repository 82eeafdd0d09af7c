/*
 * Turns a schema dictionary into fields and attributes, finds fields by name, and writes the SQL
 * text that follows from them: table definitions, select lists and order terms. Name lookups go
 * through fieldsByName(), which merges a type's own fields with those it extends and caches the
 * map under cacheMutex_ until the field list changes. Related schemas are not held but looked up
 * by type name when needed, so walks from type to type carry a set of visited types or a depth
 * limit to end on cycles.
 */
#include "datamodel/TQMItemSchema.h"

#include <cctype>

#include "core/StringHelpers.h"
#include "core/TQCLog.h"
#include "datamodel/SqlText.h"
#include "datamodel/StoreServices.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Json.h"
#include "foundation/Text.h"

namespace tq {
namespace {

// Block paths nest; deeper than this is no real schema.
constexpr int kMaxPathDepth = 32;

// These keys are kept as they came in carried_, if present, and read back through attribute().
const char* const kCarriedSchemaKeys[] = {"secondaryTypes", "application", "aliasApplicationType", "permissionType",
                                    "priority", "baseItemTypes", "applicationSource", "applicationSourceDelta",
                                    "crudBAPI", "loadType", "refreshSchedule", "rootType"};

std::string replaceAll(std::string s, char from, char to) {
    for (char& c : s)
        if (c == from) c = to;
    return s;
}

// The part of a block path before its last "/", cut before its first "[".
std::string blockHead(const std::string& path, std::size_t lastSlash) {
    // For "lines[2]/price" the slash is at 8, the head is "lines[2]" and the result "lines".
    // Without a bracket find gives npos and the head stays whole.
    const std::string head = path.substr(0, lastSlash);
    return head.substr(0, head.find('['));
}

}  // namespace

void TQMFieldsByName::add(const std::string& name, TQMSchemaFieldPtr field) {
    // The first field of a name stays and later ones are ignored; buildFieldsByName relies on this
    // to let a type's own fields win over inherited ones.
    if (exact_.count(name)) return;
    exact_[name] = entries_.size();
    // Names that differ only in case are separate entries: after "Name" and then "name", find
    // tells them apart while findIgnoringCase gives the first for either.
    folded_.emplace(caseFolded(name), entries_.size());  // keeps the first match
    // Grows in step with entries_, so an index into the entries also picks the matching
    // lower-cased name; the case-checked header load depends on that.
    lowerAscii_.push_back(fnd::text::asciiLowercase(name));
    entries_.emplace_back(name, std::move(field));
}

TQMSchemaFieldPtr TQMFieldsByName::find(const std::string& exactName) const {
    const auto it = exact_.find(exactName);
    return it == exact_.end() ? nullptr : entries_[it->second].second;
}

TQMSchemaFieldPtr TQMFieldsByName::findIgnoringCase(const std::string& name) const {
    const auto it = folded_.find(caseFolded(name));
    return it == folded_.end() ? nullptr : entries_[it->second].second;
}

std::string TQMItemSchema::communityOfTables(std::string community) {
    // The community becomes part of table names, where blanks and single quotes would break the
    // SQL: "North 'A'" turns into "North__A_".
    return replaceAll(replaceAll(std::move(community), ' ', '_'), '\'', '_');
}

std::shared_ptr<TQMItemSchema> TQMItemSchema::initWithJSONString(const std::string& text) {
    const fnd::Value dict = fnd::Json::parse(text);
    // Text that does not parse to a dictionary gives no schema at all, rather than an empty one.
    if (!dict.isDictionary()) return nullptr;
    return withDict(dict);
}

std::shared_ptr<TQMItemSchema> TQMItemSchema::withDict(const fnd::Value& dict) {
    auto schema = std::make_shared<TQMItemSchema>();
    schema->setupWithDict(dict);
    return schema;
}

// Meant for a fresh schema owned by a shared_ptr: the fields get their parent through
// weak_from_this(), while operations and carried keys are added to what is there, not reset.
void TQMItemSchema::setupWithDict(const fnd::Value& dict) {
    auto text = [&dict](const char* key) { return dict[key].string(); };
    name_ = text("name");
    type_ = text("type");
    mainParentType_ = text("mainParentType");
    category_ = text("category");
    for (const char* key : kCarriedSchemaKeys)
        if (dict.contains(key)) carried_[key] = dict[key];
    writeable_ = dict["writeable"].boolValue();
    viewName_ = text("viewName");
    extendsType_ = text("extendsType");
    // Read only when given, so that a schema without the key keeps the member's default.
    if (dict.contains("skipViewCreation")) skipViewCreation_ = dict["skipViewCreation"].boolValue();
    for (const auto& op : dict["supportedOperations"].array()) {
        const std::string& s = op.string();
        if (s == "Create") supportedOperations_ |= kCreate;
        else if (s == "Update") supportedOperations_ |= kUpdate;
        else if (s == "Delete") supportedOperations_ |= kDelete;
        else if (s == "Save") supportedOperations_ |= kSave;
    }
    // Remembers whether the community is the schema's own or was filled in from the sync services;
    // without those it is empty.
    statesCommunity_ = dict.contains("community");
    if (statesCommunity_) {
        community_ = text("community");
    } else {
        const auto sync = SyncServices::shared();
        community_ = sync ? sync->communityName().value_or("") : "";
    }
    community_ = communityOfTables(std::move(community_));
    dimension_ = dict["dimension"].boolValue();
    geoLocatable_ = dict["geoLocatable"].boolValue();
    schemaType_ = text("schemaType");
    viewSql_ = text("viewSql");
    clientViewStatement_ = text("clientViewStatement");
    viewStatement_ = text("viewStatement");

    std::vector<TQMSchemaFieldPtr> list;
    std::set<std::string> seen;
    const auto self = std::static_pointer_cast<TQMItemSchema>(weak_from_this().lock());
    for (const auto& element : dict["fields"].array()) {
        if (!element.isDictionary()) {
            TQLog("****** ERROR ***** NSNull value being used as a dictionary. Name: \"%@\" type: \"%@\" application: "
                  "\"%@\"   aliasAppliactionType: \"%@\" category: \"%@\" permissionType: \"%@\" priority: \"%@\" "
                  "client: \"%@\"",
                  name_, type_, attribute("application"), attribute("aliasApplicationType"), category_,
                  attribute("permissionType"), attribute("priority"), community_);
            continue;
        }
        auto field = TQMSchemaField::initWithDict(element);
        // A field without a name could be neither looked up nor made a column, so it is dropped.
        if (field->name().empty()) continue;
        field->setParent(self);
        // The first of several names differing only in case is kept, so "Name" and "name" do not
        // both become columns.
        if (!seen.insert(caseFolded(field->name())).second) continue;
        list.push_back(std::move(field));
    }
    fields_ = std::move(list);
    // Has to follow the new list: a map cached from the former fields would go on answering
    // lookups.
    clearCachedFields();
    if (!hasValidTableName()) TQLog("Table Create refused, invalid name: %@", tableName());
}

std::shared_ptr<const TQMFieldsByName> TQMItemSchema::fieldsByName() const {
    {
        // The lock is not held while the map is built, because building looks up other schemas and
        // takes their locks; two types that extend each other could otherwise block. Two threads
        // may both build, but the first map stored is the one both return.
        std::lock_guard<std::mutex> lock(cacheMutex_);
        if (cachedFieldsByName_) return cachedFieldsByName_;
    }
    std::set<std::string> visited;
    auto built = buildFieldsByName(visited);
    std::lock_guard<std::mutex> lock(cacheMutex_);
    if (!cachedFieldsByName_) cachedFieldsByName_ = built;
    return cachedFieldsByName_;
}

std::shared_ptr<const TQMFieldsByName> TQMItemSchema::buildFieldsByName(std::set<std::string>& visited) const {
    // Marked before the walk goes on, which ends cycles: if A extends B and B extends A, building
    // A reaches B, and B finds A visited and stops.
    visited.insert(type_);
    auto map = std::make_shared<TQMFieldsByName>();
    for (const auto& f : fields_) map->add(f->name(), f);
    if (!extendsType_.empty() && !visited.count(extendsType_)) {
        if (const auto base = lookUpItemSchema(extendsType_)) {
            // A cached map of the extended type is complete; otherwise build it
            // here without caching, since the walk may have been cut short.
            std::shared_ptr<const TQMFieldsByName> inherited;
            {
                std::lock_guard<std::mutex> lock(base->cacheMutex_);
                inherited = base->cachedFieldsByName_;
            }
            if (!inherited) inherited = base->buildFieldsByName(visited);
            // Inherited fields come after the type's own, and add() ignores names already there,
            // so a type can redefine a field it inherits.
            for (const auto& [name, field] : inherited->entries()) map->add(name, field);
        }
    }
    return map;
}

TQMSchemaFieldPtr TQMItemSchema::schemaFieldForField(const std::string& name) const { return lookUp(name, 0); }

// Passes each order term through localOrderTerm and keeps the commas: "a desc, max(b,c)" is split
// into "a desc" and " max(b,c)", since the second comma is inside brackets.
std::string TQMItemSchema::localOrderBy(const std::string& terms) const {
    // Split at the commas outside quotes and brackets.
    std::string out;
    char quote = 0;
    int depth = 0;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= terms.size(); ++i) {
        // An extra comma past the end flushes the last term; it is not written to the result.
        const char c = i < terms.size() ? terms[i] : ',';
        if (quote) {
            // A doubled quote needs no special case: the first closes the text and the second
            // opens it again at once.
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            out += localOrderTerm(terms.substr(from, i - from));
            if (i < terms.size()) out += ',';
            from = i + 1;
        }
    }
    // With an open quote or unequal brackets the splits cannot be relied on, so the input goes
    // back unchanged.
    return quote || depth != 0 ? terms : out;
}

// Replaces just the column of a term that holds dates and keeps the rest. In " t.h_createdAt desc"
// the head is "t.h_createdAt" and the column "h_createdAt"; the leading blank and " desc" are put
// back around the converted head.
std::string TQMItemSchema::localOrderTerm(const std::string& term) const {
    const auto start = term.find_first_not_of(" \t\n");
    if (start == std::string::npos) return term;
    // The column ends at the first blank outside quotes; its text has no
    // brackets, so it is no expression.
    char quote = 0;
    std::size_t end = start;
    for (; end < term.size(); ++end) {
        const char c = term[end];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            break;
        } else if (c == '(' || c == ')' || c == ',') {
            return term;
        }
    }
    if (quote) return term;
    const std::string head = term.substr(start, end - start);
    std::string column = head;
    // Takes off the table prefix. An unquoted column starts after the last dot, but a quoted one
    // may contain dots itself, as in t."due.date", so there the dot directly before a quote is
    // looked for.
    if (const auto dot = head.rfind('.'); dot != std::string::npos && (head.back() != '\'' && head.back() != '"'))
        column = head.substr(dot + 1);
    else if (const auto dotQuote = head.find(".'"); dotQuote != std::string::npos)
        column = head.substr(dotQuote + 1);
    else if (const auto dotDouble = head.find(".\""); dotDouble != std::string::npos)
        column = head.substr(dotDouble + 1);
    if (column.size() >= 2 && (column.front() == '\'' || column.front() == '"') && column.back() == column.front()) {
        const char q = column.front();
        std::string inner;
        for (std::size_t i = 1; i + 1 < column.size(); ++i) {
            inner += column[i];
            // The pair becomes one character: "a""b" in quotes reads a"b. The bound keeps the
            // closing quote from being taken as the second of a pair.
            if (column[i] == q && i + 2 < column.size() && column[i + 1] == q) ++i;  // a doubled quote
        }
        column = inner;
    }
    if (!columnHoldsDates(column)) return term;
    return term.substr(0, start) + sqlDateColumnAsNumber(head) + term.substr(end);
}

bool TQMItemSchema::columnHoldsDates(const std::string& column) const {
    // The prefix alone decides: such a name is looked up among the header properties and not among
    // the fields. "h_createdAt" holds dates; "h_expiresAt" does not, as its class is NSString.
    if (column.rfind("h_", 0) == 0) {
        const auto& props = TQMItemHeader::propsDict();
        const auto kind = props.find(column.substr(2));
        return kind != props.end() && kind->second.isString() && kind->second.string() == "NSDate";
    }
    const auto field = fieldsByName()->findIgnoringCase(column);
    return field && field->dataType() == "date";
}

// Resolves a path from its last slash. For "order/lines/price" the head "order/lines" is resolved
// first in the same way, then "price" is looked up in the schema of that field's block type. A
// step that finds no field or schema makes the whole result null.
TQMSchemaFieldPtr TQMItemSchema::lookUp(const std::string& name, int depth) const {
    if (depth > kMaxPathDepth) return nullptr;
    const auto slash = name.rfind('/');
    if (slash == std::string::npos) return fieldsByName()->findIgnoringCase(name);
    const auto head = lookUp(blockHead(name, slash), depth + 1);
    if (!head) return nullptr;
    const auto blockSchema = lookUpItemSchema(head->blockType());
    if (!blockSchema) return nullptr;
    return blockSchema->lookUp(name.substr(slash + 1), depth + 1);
}

TQMSchemaFieldPtr TQMItemSchema::blockField(const std::string& path) const {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return nullptr;
    // Unlike lookUp, this matches the exact name and does not enter block schemas:
    // "lines[2]/price" finds the field "lines", while "order/lines/price" looks for one field
    // named "order/lines".
    return fieldsByName()->find(blockHead(path, slash));
}

void TQMItemSchema::addField(TQMSchemaFieldPtr field) {
    if (!field) return;
    // An inherited field of the same name also counts as present. The check itself fills the
    // cache, so the cache has to be cleared after the field is added.
    if (!fieldsByName()->contains(field->name())) fields_.push_back(std::move(field));
    clearCachedFields();
}

void TQMItemSchema::clearCachedFields() {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    // Callers that already hold a map keep it alive through their shared_ptr; the next
    // fieldsByName() builds a new one.
    cachedFieldsByName_.reset();
}

std::optional<std::string> TQMItemSchema::primaryFieldName() const {
    std::set<std::string> visited;
    return primaryFieldNameVisiting(visited);
}

// The type's own fields come first, then those of the type it directly extends; the search goes no
// higher. A type that names itself as its base ends here without a result.
std::optional<std::string> TQMItemSchema::primaryFieldNameVisiting(std::set<std::string>& visited) const {
    visited.insert(type_);
    for (const auto& f : fields_)
        if (f->primary()) return f->name();
    if (extendsType_.empty() || visited.count(extendsType_)) return std::nullopt;
    const auto base = lookUpItemSchema(extendsType_);
    if (!base) return std::nullopt;
    for (const auto& f : base->fields_)
        if (f->primary()) return f->name();
    return std::nullopt;
}

std::vector<TQMSchemaFieldPtr> TQMItemSchema::dimensionSchemaFields() const {
    std::vector<TQMSchemaFieldPtr> out;
    // Looks at the type's own fields, not at inherited ones.
    for (const auto& f : fields_)
        if (f->dataType() == "dimension") out.push_back(f);
    return out;
}

std::vector<TQMSchemaFieldPtr> TQMItemSchema::enumerationSchemaFields() const {
    std::vector<TQMSchemaFieldPtr> out;
    for (const auto& f : fields_)
        if (f->fieldType() == kFieldEnumeration) out.push_back(f);
    return out;
}

bool TQMItemSchema::hasWordLookups() const {
    for (const auto& f : fields_)
        if (f->searchIndexType() == "UTF8Lucene") return true;
    return false;
}

bool TQMItemSchema::containsCoordinateField() const {
    std::set<std::string> visited;
    return containsCoordinateFieldVisiting(visited);
}

bool TQMItemSchema::containsCoordinateFieldVisiting(std::set<std::string>& visited) const {
    visited.insert(type_);
    const auto map = fieldsByName();
    // Both names must be in the same schema; a latitude here and a longitude in a block do not
    // make a pair.
    if (map->contains("latitude") && map->contains("longitude")) return true;
    for (const auto& [name, field] : map->entries()) {
        // Visited types are shared by the whole search, so a block type that contains itself ends,
        // and one already searched in vain is not searched again.
        if (!(field->isBlock() || field->isListOfBlocks()) || visited.count(field->blockType())) continue;
        const auto blockSchema = lookUpItemSchema(field->blockType());
        if (blockSchema && blockSchema->containsCoordinateFieldVisiting(visited)) return true;
    }
    return false;
}

std::optional<std::string> TQMItemSchema::addressFieldList(bool isList) const {
    // Gives the first match, with the type's own fields before inherited ones.
    for (const auto& [name, field] : fieldsByName()->entries())
        if (field->blockType() == "Address" && field->isList() == isList) return name;
    return std::nullopt;
}

bool TQMItemSchema::isBlock() const { return isCaseInsensitiveEqualToString(category_, std::string("block")); }

bool TQMItemSchema::isClientComposite() const { return caseFolded(schemaType_) == "clientcomposite"; }

std::string TQMItemSchema::inhereitedType() const {
    // For a client composite the main parent type counts and extendsType_ is not considered; the
    // type itself stands in when there is no parent.
    if (isClientComposite()) return mainParentType().empty() ? type_ : mainParentType();
    return extendsType_.empty() ? type_ : extendsType_;
}

// A view name replaces the built name entirely. Otherwise community "North", category "sales" and
// type "Order" give "North_sales_Order", with the override type, if set, in the last place.
std::string TQMItemSchema::tableName() const {
    if (!viewName_.empty()) return viewName_;
    return community_ + "_" + category_ + "_" + (viewOverrideType_.empty() ? type_ : viewOverrideType_);
}

// The table name goes into the create statement unquoted, so its parts are checked one by one as
// well as the joined result.
bool TQMItemSchema::hasValidTableName() const {
    if (!viewName_.empty()) return isValidTableName(viewName_);
    return isValidIdentifierPart(community_) && isValidIdentifierPart(category_) &&
           isValidIdentifierPart(type_) && isValidIdentifierPart(viewOverrideType_) && isValidTableName(tableName());
}

std::string TQMItemSchema::tableNameWithSpecifier(const std::string& specifier, const std::string& fieldName) const {
    return specifier + "_" + tableName() + "_" + fieldName;
}

std::string TQMItemSchema::blockTableNameForFieldName(const std::string& fieldName) const {
    // For the table "North_sales_Order" and the field "lines" this gives
    // "block_North_sales_Order_lines".
    return tableNameWithSpecifier("block", fieldName);
}

std::optional<std::string> TQMItemSchema::createTableSQLStatementForMode(int mode) const {
    if (!hasValidTableName()) {
        TQLog("Table Create refused, invalid name: %@", tableName());
        return std::nullopt;
    }
    const fnd::Dictionary fragments = TQMItemHeader::sqlCreateFragments();
    const std::string header = fragments.at(mode == 1 ? "blockTableString" : "mainTableString").string();
    // A block row is identified by its parent, the field it belongs to and its place there, so two
    // blocks cannot share a sequence number in one field.
    const std::string pks = mode == 1 ? ", PRIMARY KEY (parent_id, parent_type, parent_fieldName, parent_sequence)" : "";
    std::string sql = createTableSQLStatementForTableName(tableName(), header, pks);
    TQLog("Table Create: %@", sql);
    return sql;
}

std::optional<std::string> TQMItemSchema::createTableSqlStatementForTableName(const std::string& table) const {
    if (!isValidTableName(table)) {
        TQLog("Table Create refused, invalid name: %@", table);
        return std::nullopt;
    }
    // The table name comes from the caller, but the columns are those of the main table, here with
    // the two header ids as a joint key.
    return createTableSQLStatementForTableName(
        table, TQMItemHeader::sqlCreateFragments().at("mainTableString").string(), ", PRIMARY KEY (h_clientId, h_id)");
}

std::string TQMItemSchema::createTableSQLStatementForTableName(const std::string& table, const std::string& header,
                                                               const std::string& pks) const {
    std::string sql = "create table IF NOT EXISTS " + table + " (" + header + ", ";
    if (fields_.empty()) {
        // Takes back the two characters of the ", " written in advance, as no field column
        // follows.
        sql.resize(sql.size() - 2);
        return sql + ")";
    }
    bool first = true;
    for (const auto& f : fields_) {
        // Such fields get no column. The flag first, not the loop position, decides on the comma,
        // since leading fields may be skipped.
        if (f->belongsToListOfMaps()) continue;
        if (!first) sql += ", ";
        first = false;
        sql += sqlQuotedFieldName(f->name()) + " " + f->SQLType();
        // Makes SQLite compare and sort text columns without regard to ASCII case.
        if (f->fieldType() == kFieldString) sql += " COLLATE NOCASE";
    }
    // Every field in a list of maps: no column was written after the separator.
    if (first) sql.resize(sql.size() - 2);
    return sql + pks + ")";
}

std::string TQMItemSchema::headerSelectSqlWithTableAlias(const std::string& alias) const {
    std::string out;
    for (const auto& entry : TQMItemHeader::propsDict()) {
        // The four parent properties have no h_ column in the main table.
        if (entry.first.rfind("parent_", 0) == 0) continue;
        out += (out.empty() ? "" : ", ") + alias + "." + sqlQuotedFieldName("h_" + entry.first);
    }
    return out;
}

std::string TQMItemSchema::fieldSelectSqlWithTableAlias(const std::string& alias) const {
    std::string out;
    for (const auto& f : fields_) {
        // Block fields are left out, so a schema with nothing else gives an empty string, which a
        // caller must allow for when joining lists.
        if (f->isBlock() || f->isListOfBlocks()) continue;
        out += (out.empty() ? "" : ", ") + alias + "." + sqlQuotedFieldName(f->name());
    }
    return out;
}

// A partial copy: members not assigned here, such as the view name, supported operations and SQL
// texts, keep their defaults. The field objects are shared with the original and keep their
// parent, and the name map is built anew on first use.
std::shared_ptr<TQMItemSchema> TQMItemSchema::copy() const {
    auto c = std::make_shared<TQMItemSchema>();
    c->type_ = type_;
    c->mainParentType_ = mainParentType();
    c->name_ = name_;
    c->category_ = category_;
    c->community_ = community_;
    c->statesCommunity_ = statesCommunity_;
    c->extendsType_ = extendsType_;
    for (const char* key : {"secondaryTypes", "application", "aliasApplicationType", "permissionType", "priority",
                            "applicationSource", "applicationSourceDelta", "crudBAPI", "loadType", "refreshSchedule",
                            "rootType"})
        if (carried_.count(key)) c->carried_[key] = carried_.at(key);
    c->fields_ = fields_;
    return c;
}

const fnd::Value& TQMItemSchema::attribute(const std::string& key) const {
    const auto it = carried_.find(key);
    // Returns a reference in both cases, so a missing key yields the shared nil value and not a
    // temporary.
    return it == carried_.end() ? fnd::Value::nilValue() : it->second;
}

std::string TQMItemSchema::description() const {
    fnd::Array names;
    for (const auto& f : fields_) names.push_back(fnd::Value(f->description()));
    return name_ + " " + type_ + " " + fnd::Value(names).description();
}

}  // namespace tq
