/*
 * Holds one record as a dictionary of field values plus a separate header object, and reads and
 * writes both by key under the rules of an optional schema. Keys starting with "h_" go to the
 * header, other keys to the data dictionary. Reading converts stored values through the schema
 * field and can fetch a missing block or list from the store, so even a const read may change the
 * data. Loading accepts a nested dictionary or a flat row, and both then pass through one step
 * that fits the data to the schema. While observers are present, the key setters and dictionary
 * loaders keep the earlier values so that they can report what changed.
 */
#include "datamodel/TQMItem.h"

#include <cctype>
#include <cstdio>
#include <functional>
#include <type_traits>

#include "core/StringHelpers.h"
#include "core/TQCLog.h"
#include "datamodel/StoreServices.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/ClassRegistry.h"
#include "foundation/OrderedLookup.h"
#include "foundation/Iso8601.h"
#include "foundation/Uuid.h"

namespace tq {
namespace {

bool hasPrefix(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The pointer is good only until the dictionary next changes. A null pointer means no entry, which
// is different from an entry that holds the null marker.
const fnd::Value* find(const fnd::Dictionary& d, const std::string& key) {
    const auto it = d.find(key);
    return it == d.end() ? nullptr : &it->second;
}

// A primary value as key text: a dimension gives its path, a text itself.
std::optional<std::string> keyText(const fnd::Value* v) {
    // Anything that is neither a dimension nor text, a number for instance, gives none, so callers
    // go on to their next choice. An empty text still counts as a key, because only the type is
    // tested.
    if (v == nullptr) return std::nullopt;
    if (const auto d = v->objectAs<TQMDimension>()) return d->path();
    if (v->isString()) return v->string();
    return std::nullopt;
}

}  // namespace

// The schema may be null, the header may not: it is made here, setHeader ignores null, and
// initWithCoder replaces it only when one was decoded. The other methods rely on this and use
// header_ without a check.
TQMItem::TQMItem(TQMItemSchemaPtr schema)
    : itemSchema_(std::move(schema)), header_(std::make_shared<TQMItemHeader>()) {}

std::shared_ptr<TQMItem> TQMItem::initWithItemSchema(TQMItemSchemaPtr schema, bool addDynamicMethods) {
    auto item = std::make_shared<TQMItem>(schema);
    // No accessors are generated; the store still records the type.
    if (addDynamicMethods && schema) {
        if (const auto store = StoreServices::shared()) store->processType(schema->type());
    }
    return item;
}

std::shared_ptr<TQMItem> TQMItem::initWithType(const std::string& type, const fnd::Dictionary& dataDict,
                                               const std::optional<fnd::Dictionary>& headerDict) {
    // The explicit copy is a temporary, so it selects the overload that takes the dictionary over.
    // Passing dataDict itself would call this same function again without end.
    return initWithType(type, fnd::Dictionary(dataDict), headerDict);
}

std::shared_ptr<TQMItem> TQMItem::initWithType(const std::string& type, fnd::Dictionary&& dataDict,
                                               const std::optional<fnd::Dictionary>& headerDict) {
    const auto schema = lookUpItemSchema(type);
    // An unknown type returns null before anything is moved, so the caller's dictionary is still
    // intact.
    if (!schema) return nullptr;
    auto item = initWithItemSchema(schema);
    // The values go in as given. conformLoadedDataToSchema does not run here, so dates and blocks
    // are not converted at this point.
    item->dataDict_ = std::move(dataDict);  // a new item's dictionary is empty
    if (headerDict) {
        // With a header dictionary the type is whatever that dictionary supplies; the `type`
        // argument is written only when there is none.
        item->header_->setDataFromDictionary(*headerDict);
    } else {
        item->header_->setType(type);
    }
    return item;
}

std::shared_ptr<TQMItem> TQMItem::initWithDict(const fnd::Dictionary& dict) {
    // With no schema, loading stops after the client id step: no dates or blocks are converted,
    // and later reads use keys exactly as spelled.
    auto item = std::make_shared<TQMItem>(nullptr);
    item->setDataFromDictionary(dict);
    return item;
}

std::string TQMItem::generateId() { return fnd::Uuid::make(); }

std::shared_ptr<TQMItem> TQMItem::self() const {
    // Null when no shared_ptr owns the item, so this cannot be used during construction. The const
    // cast lets const readers hand the item to the store as an owner of blocks.
    return std::static_pointer_cast<TQMItem>(std::const_pointer_cast<fnd::Object>(weak_from_this().lock()));
}

void TQMItem::setHeader(std::shared_ptr<TQMItemHeader> header) {
    if (header) header_ = std::move(header);
}

// ---- Reading -------------------------------------------------------------

fnd::Value TQMItem::valueForKey(const std::string& key) const {
    // The prefix is removed first, so "h_id" reads the header's "id".
    if (hasPrefix(key, "h_")) return header_->valueForKey(key.substr(2));
    if (key.empty()) return {};
    const auto field = itemSchema_ ? itemSchema_->schemaFieldForField(key) : nullptr;
    // The schema may resolve a key to a field with another name, so the entry is looked up under
    // the field's own name.
    const fnd::Value* stored = find(dataDict_, field ? field->name() : key);
    // The null marker left by lazyLoad ends the read here. Without this test it would go on to the
    // conversion below as if it were a value.
    if (stored && stored->isNull()) return {};
    // For a key outside the schema the order is stored entry, built-in accessor, then the
    // undefined-key answer. A stored entry called "header" therefore hides the accessor of that
    // name.
    if (!field) {
        if (stored) return *stored;
        if (auto v = accessorValue(key)) return *v;
        return valueForUndefinedKey(key);
    }
    if (!stored) return lazyLoad(*field, key);
    // A block still held as a dictionary is turned into an item on each read, and the result is
    // not written back. Without a store, or when the answer is not exactly one item, the raw
    // dictionary is returned.
    if (field->isBlock() && stored->isDictionary()) {
        const auto store = StoreServices::shared();
        const fnd::Array items =
            store ? store->itemInstancesForBlockDictionaries(fnd::Array{*stored}, self(), field->name()) : fnd::Array{};
        return items.size() == 1 ? items[0] : *stored;
    }
    return field->fieldValueFromValue(*stored);
}

fnd::Value TQMItem::lazyLoad(const TQMSchemaField& field, const std::string& key) const {
    const auto store = StoreServices::shared();
    // The result is kept even when it is empty, so a list that was read once without a store stays
    // an empty list and valueForKey does not ask for it again.
    if (field.fieldType() == kFieldList && field.listElementType() == "block") {
        fnd::Array blocks = store ? store->blocksForField(key, *this) : fnd::Array{};
        dataDict_[key] = fnd::Value(blocks);  // a copy the item owns
        return dataDict_[key];
    }
    if (field.dataType() == "block") {
        const auto block = store ? store->blockForField(key, *this) : nullptr;
        // The null marker remembers that the store had nothing.
        dataDict_[key] = block ? fnd::Value(block) : fnd::Value::null();
        return block ? fnd::Value(block) : fnd::Value();
    }
    // Other lists are not kept in the item: each read without a stored entry asks the store again.
    if (field.isList()) return store ? fnd::Value(store->listsForField(field.name(), *this)) : fnd::Value();
    return {};
}

// Reads the entry under exactly this name, without the field conversion, name resolution or
// accessors of valueForKey.
fnd::Value TQMItem::rawValueForKey(const std::string& key) const {
    if (hasPrefix(key, "h_")) return header_->valueForKey(key.substr(2));
    const auto map = itemSchema_ ? itemSchema_->fieldsByName() : nullptr;
    const auto field = map ? map->find(key) : nullptr;
    const fnd::Value* stored = find(dataDict_, key);
    if (!field && !stored) return {};
    if (stored && !stored->isNull()) return *stored;
    // Only a list of blocks is fetched when missing. The erase clears a null marker so that
    // lazyLoad starts from no entry; a missing single block or plain list gives nil here.
    if (field && field->fieldType() == kFieldList && field->listElementType() == "block") {
        dataDict_.erase(key);
        return lazyLoad(*field, key);
    }
    return {};
}

fnd::Value TQMItem::valueForUndefinedKey(const std::string& key) const {
    const auto field = itemSchema_ ? itemSchema_->schemaFieldForField(key) : nullptr;
    // The name test prevents an endless loop, since valueForKey calls back here for keys it cannot
    // resolve. A key that stays unknown gives an empty text, not nil, so isNil does not detect it.
    if (field && !field->name().empty() && field->name() != key) return valueForKey(field->name());
    return fnd::Value("");
}

std::optional<fnd::Value> TQMItem::accessorValue(const std::string& name) const {
    // Built once, on the first call, and shared by all items, which is why each entry takes the
    // item as an argument and captures nothing.
    static const std::unordered_map<std::string, std::function<fnd::Value(const TQMItem&)>> table = {
        {"primaryKey", [](const TQMItem& i) { return fnd::Value(i.primaryKey()); }},
        {"primaryKeyWithNoDefault",
         [](const TQMItem& i) {
             const auto k = i.primaryKeyWithNoDefault();
             return k ? fnd::Value(*k) : fnd::Value();
         }},
        {"primaryField", [](const TQMItem& i) { return fnd::Value(i.primaryField()); }},
        {"primaryFields",
         [](const TQMItem& i) {
             fnd::Array a;
             for (const auto& f : i.primaryFields()) a.push_back(fnd::Value(f));
             return fnd::Value(a);
         }},
        {"header", [](const TQMItem& i) { return fnd::Value(i.header()); }},
        {"itemSchema", [](const TQMItem& i) { return fnd::Value(i.itemSchema()); }},
        {"dataDict", [](const TQMItem& i) { return fnd::Value(i.dataDict()); }},
        {"description", [](const TQMItem& i) { return fnd::Value(i.description()); }},
        {"itemSource", [](const TQMItem& i) { return fnd::Value(i.itemSource()); }},
        {"wasSynced", [](const TQMItem& i) { return fnd::Value(i.wasSynced()); }},
        {"hasBaseItem", [](const TQMItem& i) { return fnd::Value(i.hasBaseItem()); }},
        {"baseItem", [](const TQMItem& i) { return fnd::Value(i.baseItem()); }},
    };
    const auto it = table.find(name);
    // None means there is no such accessor. An accessor that exists but has nothing to give
    // answers with a nil value, and performAccessor logs only the first case.
    if (it == table.end()) return std::nullopt;
    return it->second(*this);
}

fnd::Value TQMItem::performAccessor(const std::string& name) const {
    if (auto v = accessorValue(name)) return *v;
    TQLog("WARNING! Method called for missing selector %@ on an TQMItem of type %@. Maybe this field doesn't exist "
          "in the schema?",
          name, className());
    return {};
}

// ---- Writing -------------------------------------------------------------

void TQMItem::setHeaderValue(const fnd::Value& value, const std::string& key) {
    // Accepts the key with or without its prefix, so "h_id" and "id" set the same header field.
    header_->setValueForKey(hasPrefix(key, "h_") ? key.substr(2) : key, value);
}

void TQMItem::setValueForKey(const std::string& key, const fnd::Value& value) {
    if (key.empty()) return;
    if (hasPrefix(key, "h_")) {
        setHeaderValue(value, key);
        return;
    }
    const auto field = itemSchema_ ? itemSchema_->fieldsByName()->find(key) : nullptr;
    // A key without a schema field is handled like a boolean: the text "TRUE" becomes true, while
    // dates and arrays are stored unchanged.
    const unsigned code = field ? field->fieldType() : kFieldBoolean;
    // This only logs. The text is still stored, and a list field wraps it in an array further
    // down.
    if (field && value.isString() &&
        (code == kFieldInt || code == kFieldDecimal || code == kFieldDate || code == kFieldList)) {
        TQLog("trying to set string for a non string field %@ id %@", field->name(), header_->valueForKey("id"));
    }
    fnd::Value stored = value;
    if (code == kFieldBoolean) {
        if (value.isString() && isCaseInsensitiveEqualToString(value.string(), std::string("true"))) stored = true;
        else if (value.isString() && isCaseInsensitiveEqualToString(value.string(), std::string("false"))) stored = false;
    } else if (value.isDate()) {
        // A date with no four-digit year has no text: nothing is stored.
        std::string text = fnd::Iso8601::format(value.date());
        // The nil value makes the code below remove the key, so an earlier date does not survive a
        // failed conversion.
        stored = text.empty() ? fnd::Value() : fnd::Value(std::move(text));
    } else if (field && field->isList()) {
        if (value.isString()) {
            // A single text becomes a list of one: "A" is stored as ["A"].
            stored = fnd::Array{value};
        } else if (value.isArray() && field->listElementType() == "refnum") {
            // References are stored as key texts, not as items. An item with primary key "K1", the
            // text "K2" and the number 7 give ["K1", "K2"]: elements of other kinds are dropped,
            // as are items whose schema names no primary field.
            fnd::Array keys;
            for (const auto& element : value.array()) {
                if (const auto item = element.objectAs<TQMItem>()) {
                    const auto schema = item->itemSchema();
                    const auto primary = schema ? schema->primaryFieldName() : std::nullopt;
                    if (primary && !primary->empty()) keys.push_back(fnd::Value(item->primaryKey()));
                } else if (element.isString()) {
                    keys.push_back(element);
                }
            }
            stored = keys;
        }
    }
    // Any change to an address asks for a new geocode, except the coordinate
    // writes that deliver one.
    if (header_->type() == "Address" && key != "latitude" && key != "longitude" && key != "geoLocationStatus") {
        // The header's type decides this, so it also applies to an address that has no schema.
        dataDict_["geoLocationStatus"] = TQMDimension::dimensionForPath("/Data/geoLocationStatus[Pending]");
        dataDict_.erase("latitude");
        dataDict_.erase("longitude");
    }
    fnd::Value previous;
    // The old value has to be copied before the write below replaces it. Without observers the
    // copy is skipped.
    if (observations_) {
        const auto it = dataDict_.find(key);
        if (it != dataDict_.end()) previous = it->second;
    }
    // Nil is stored as no entry at all, so the next read of a block or list field goes to the
    // store again.
    if (stored.isNil()) {
        dataDict_.erase(key);
    } else {
        dataDict_[key] = stored;
    }
    if (observations_) notifyObservers(key, stored, previous);
}

void TQMItem::setDataDict(fnd::Dictionary dict) {
    // The snapshot must be taken before the swap, because the old values are gone afterwards. The
    // new dictionary is not converted, so its values should already be in stored form.
    const auto before = observedValuesBefore();
    dataDict_ = std::move(dict);
    reportObservedChanges(before);
}

// Writes the value exactly as given, skipping the conversions, header routing and address handling
// of setValueForKey. A nil value is stored as an entry and does not remove the key.
void TQMItem::setDataDictValue(const std::string& key, fnd::Value value) {
    if (!observations_) {
        dataDict_[key] = std::move(value);
        return;
    }
    fnd::Value previous;
    if (const auto it = dataDict_.find(key); it != dataDict_.end()) previous = it->second;
    // Copied rather than moved, because the observers are given the same value on the next line.
    dataDict_[key] = value;
    notifyObservers(key, value, previous);
}

// ---- Identity ------------------------------------------------------------

void TQMItem::newRevision() { header_->setRevisionId(generateId()); }

std::vector<TQMSchemaFieldPtr> TQMItem::primaryFields() const {
    std::vector<TQMSchemaFieldPtr> out;
    if (!itemSchema_) return out;
    // The result follows the order of the schema's fields, which decides what primaryField returns
    // and which key is tried first.
    for (const auto& f : itemSchema_->fields())
        if (f->primary()) out.push_back(f);
    return out;
}

TQMSchemaFieldPtr TQMItem::primaryField() const {
    const auto fields = primaryFields();
    return fields.empty() ? nullptr : fields.front();
}

std::optional<std::string> TQMItem::primaryKeyWithNoDefault() const {
    // The first primary field that yields a key text wins. If the first holds a number and the
    // second "B7", the result is "B7".
    for (const auto& f : primaryFields())
        if (auto k = keyText(find(dataDict_, f->name()))) return k;
    return std::nullopt;
}

// Tries the primary fields of the extended type, then the item's own, and last the client id. The
// base schema supplies only field names; the values come from this item's data.
std::string TQMItem::primaryKey() const {
    if (itemSchema_ && !itemSchema_->extendsType().empty()) {
        if (const auto base = lookUpItemSchema(itemSchema_->extendsType())) {
            for (const auto& f : base->fields())
                if (f->primary())
                    if (auto k = keyText(find(dataDict_, f->name()))) return *k;
        }
    }
    if (auto k = primaryKeyWithNoDefault()) return *k;
    return header_->clientId();
}

void TQMItem::autoSetPrimaryKeys() {
    // Each empty primary field gets an id of its own and fields with a value keep it. Writing
    // through setValueForKey means observers hear of the new ids.
    for (const auto& f : primaryFields())
        if (valueForKey(f->name()).isNil()) setValueForKey(f->name(), fnd::Value(generateId()));
}

std::size_t TQMItem::hash() const {
    const std::string id = header_->id();
    return std::hash<std::string>()(id.empty() ? header_->clientId() : id);
}

bool TQMItem::isEqual(const fnd::Object& other) const {
    const auto* item = dynamic_cast<const TQMItem*>(&other);
    if (item == nullptr) return false;
    const std::string a = header_->id(), b = item->header_->id();
    // When both items have an id, the ids alone decide, even if the client ids agree. Client ids
    // count only when at least one id is missing.
    if (!a.empty() && !b.empty()) return a == b;
    const std::string ca = header_->clientId(), cb = item->header_->clientId();
    if (!ca.empty() && !cb.empty()) return ca == cb;
    return false;
}

bool TQMItem::wasSynced() const {
    // Any one of the three conditions is enough, and the schema condition is skipped for an item
    // without a schema.
    return !header_->valueForKey("syncStatus").isNil() || (itemSchema_ && itemSchema_->isClientComposite()) ||
           itemSource_ == 0;
}

std::string TQMItem::description() const {
    // A schema field called "description" takes over the text. Otherwise the result shows the
    // address, header and all data, which can be long for a large item.
    if (itemSchema_ && itemSchema_->fieldsByName()->contains("description"))
        return valueForKey("description").stringValue();
    char address[64];
    std::snprintf(address, sizeof address, "<TQMItem: %p>", static_cast<const void*>(this));
    return std::string(address) + " " + header_->description() + " " + fnd::Value(dataDict_).description();
}

// ---- Archiving -------------------------------------------------------------

void TQMItem::encodeWithCoder(fnd::ArchiveEncoder& coder) const {
    // Only the header and data are archived. The schema, item source and observers are not, so
    // they have to be set again after decoding.
    coder.encode("header", fnd::Value(header_));
    coder.encode("data", fnd::Value(dataDict_));
}

bool TQMItem::initWithCoder(const fnd::ArchiveDecoder& coder) {
    itemSchema_.reset();
    // An archive without a usable header leaves the present header in place, which keeps header_
    // from becoming null. The result is true in that case too.
    if (auto header = coder.decode("header").objectAs<TQMItemHeader>()) header_ = std::move(header);
    dataDict_ = coder.decode("data").dictionary();
    return true;
}

void TQMItem::registerArchivableClasses() {
    // Each factory makes an empty object. The item factory passes a null schema, in line with
    // initWithCoder, which clears the schema anyway.
    auto& registry = fnd::ClassRegistry<fnd::Object>::shared();
    registry.add("TQMItemHeader", [] { return std::static_pointer_cast<fnd::Object>(std::make_shared<TQMItemHeader>()); });
    registry.add("TQMItem", [] { return std::static_pointer_cast<fnd::Object>(std::make_shared<TQMItem>(nullptr)); });
}

namespace {
// Archives written by an earlier run must decode before anyone thinks to
// register the classes they name.
const bool kRegistered = (TQMItem::registerArchivableClasses(), true);
}  // namespace

// ---- Item JSON and rows ----------------------------------------------------

void TQMItem::setDataFromDictionary(const fnd::Dictionary& dict, bool convertBlocks, bool performCaseCheck) {
    // An empty dictionary leaves the item as it was; it does not clear the data.
    if (dict.empty()) return;
    if (observations_) {
        const auto before = observedValuesBefore();
        const fnd::Dictionary held = dict;  // `dict` may live in this item's data
        // Moving the observations aside makes the inner call take the plain path instead of
        // entering this branch again. They are put back before the comparison, so observers get
        // one report for the whole load.
        auto observations = std::move(observations_);
        setDataFromDictionary(held, convertBlocks, performCaseCheck);
        observations_ = std::move(observations);
        reportObservedChanges(before);
        return;
    }
    // The nested form has at most two entries, one of them "data". A row with "data", "name" and
    // "city" has three, so it is flat and its "data" is an ordinary field.
    if (dict.size() <= 2 && dict.count("data")) {
        const fnd::Value* headers = find(dict, "headers");
        if (headers && headers->isDictionary())
            header_->setDataFromDictionary(headers->dictionary(), performCaseCheck);
        const fnd::Value data = dict.at("data");  // held: `dict` may live in this item's data
        dataDict_ = data.dictionary();
    } else {
        loadFlatRow(dict, performCaseCheck);
    }
    conformLoadedDataToSchema(convertBlocks, performCaseCheck);
}

// Row is const for a borrowed dictionary and non-const for one the caller gives up. "h_id" goes to
// the header as "id", "parent_id" goes there with its full name, and "name" goes to the data.
template <class Row>
void TQMItem::loadFlatRow(Row& dict, bool performCaseCheck) {
    // A flat row (blocks are made from these, several to a received item):
    // a header dictionary only when there are header entries, and the data
    // entries straight into an empty data dictionary (which cannot hold
    // `dict`); into a new one otherwise. The data dictionary is sized for
    // its entries alone: every held item keeps it. A row the caller gave up
    // gives its values over instead of copying them.
    auto take = [](auto& it) -> fnd::Value {
        // The non-const form leaves emptied values behind in `dict`, so nothing may read them
        // after the loop.
        if constexpr (std::is_const_v<Row>) return it->second;
        else return std::move(it.value());
    };
    // Counted first so that both dictionaries are sized once: ten entries with three for the
    // header reserve seven for the data and three for the header.
    std::size_t headerEntries = 0;
    for (const auto& entry : dict)
        if (hasPrefix(entry.first, "h_") || hasPrefix(entry.first, "parent_")) ++headerEntries;
    std::optional<fnd::Dictionary> h, replacement;
    fnd::Dictionary& d = dataDict_.empty() ? dataDict_ : replacement.emplace();
    d.reserve(dict.size() - headerEntries);
    if (headerEntries > 0) h.emplace().reserve(headerEntries);
    // "h_parent_id" and "parent_id" both become the header key "parent_id". try_emplace does not
    // overwrite, so the one that comes first in the row is kept.
    for (auto it = dict.begin(); it != dict.end(); ++it) {
        const std::string& key = it->first;
        if (hasPrefix(key, "h_"))
            h->try_emplace(key.substr(2), take(it));
        else if (hasPrefix(key, "parent_"))
            h->try_emplace(key, take(it));
        else
            d.try_emplace(key, take(it));
    }
    // Loading an empty header dictionary changes nothing unless it
    // checks case (which fills in every header field). The header entries
    // move into the header.
    if (h) header_->setDataFromDictionary(std::move(*h), performCaseCheck);
    else if (performCaseCheck) header_->setDataFromDictionary(fnd::Dictionary(), performCaseCheck);
    // The old data is replaced only now, after the last read of `dict`, which may be part of it.
    if (replacement) dataDict_ = std::move(*replacement);
}

void TQMItem::setDataFromDictionary(fnd::Dictionary&& dict, bool convertBlocks, bool performCaseCheck) {
    // Only the nested form of an unobserved item is taken over; everything
    // else loads as from a borrowed dictionary.
    fnd::Value* data = nullptr;
    if (!observations_ && dict.size() <= 2) {
        auto it = dict.find("data");
        // The pointer stays usable because no entry is added to or removed from `dict` before the
        // data is moved out.
        if (it != dict.end()) data = &it.value();
    }
    if (data == nullptr) {
        if (observations_ || dict.empty()) {
            // The cast selects the borrowing overload, which does the snapshot and report for
            // observers. Without it the call would come back here.
            setDataFromDictionary(static_cast<const fnd::Dictionary&>(dict), convertBlocks, performCaseCheck);
            return;
        }
        // A flat row the caller gives up (a store read): its values move
        // into the item, which needs no copy of texts and blocks.
        loadFlatRow(dict, performCaseCheck);
        conformLoadedDataToSchema(convertBlocks, performCaseCheck);
        return;
    }
    // The headers move into the header as the data moves into the item;
    // either copies only when shared with someone else.
    auto headers = dict.find("headers");
    if (headers != dict.end() && headers->second.isDictionary())
        header_->setDataFromDictionary(std::move(headers.value().mutableDictionary()), performCaseCheck);
    // Replaces all earlier data, as the borrowing overload does; nothing is merged.
    dataDict_ = std::move(data->mutableDictionary());
    conformLoadedDataToSchema(convertBlocks, performCaseCheck);
}

void TQMItem::conformLoadedDataToSchema(bool convertBlocks, bool performCaseCheck) {
    // Comes before the schema check so that items without a schema also get a client id, which
    // primaryKey uses as its last choice.
    if (header_->clientId().empty() && !header_->id().empty()) header_->setClientId(header_->id());
    if (!itemSchema_) return;

    const auto fields = itemSchema_->fieldsByName();
    const auto& entries = fields->entries();
    std::size_t nextMember = 0;  // received data mostly comes in the schema's order
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [name, field] = entries[i];
        if (performCaseCheck) {
            // Only the all-lowercase spelling is recognised: "customername" is moved to
            // "customerName", but "CUSTOMERNAME" is left alone. If both spellings are present, the
            // lowercase entry's value replaces the other.
            const std::string& lower = fields->lowerAsciiName(i);
            if (lower != name && dataDict_.count(lower)) {
                // Copied out before the erase, which destroys the entry.
                fnd::Value moved = dataDict_.at(lower);
                dataDict_.erase(lower);
                dataDict_[name] = moved;
            }
        }
        // Looked up only after the case check, because the erase and insert there change the
        // dictionary and could leave an earlier iterator invalid.
        auto member = fnd::findInInsertionOrder(dataDict_, name, nextMember);
        if (member == dataDict_.end()) continue;
        if (convertBlocks && field->listElementType() == "block") {
            const fnd::Value converted = field->fieldValueFromValue(member->second);
            if (converted.isArray()) {
                const auto store = StoreServices::shared();
                // If the conversion gives no array, or there is no store, the received value stays
                // as it was.
                if (store) dataDict_[name] = store->itemInstancesForBlockDictionaries(converted.array(), self(), name);
            }
        } else if (field->fieldType() == kFieldDate) {
            fnd::Value converted = field->fieldValueFromValue(member->second);
            // A date that cannot be converted keeps its received value instead of being lost.
            if (!converted.isNil()) member.value() = std::move(converted);
        }
    }
}

// Adds to the present data: entries with the same key are overwritten and the rest stay, whereas
// setDataFromDictionary replaces the data. The values are not fitted to the schema.
void TQMItem::copyDataFromDictionary(const fnd::Dictionary& dict) {
    fnd::Dictionary h;
    for (const auto& [key, value] : dict)
        if (hasPrefix(key, "h_")) h[key.substr(2)] = value;
    if (!h.empty()) header_->setDataFromDictionary(h);
    for (const auto& [key, value] : dict) dataDict_[key] = value;
}

fnd::Value TQMItem::toJSONSeralizableObject() const {
    // Works on a copy, so the item keeps its own stored forms. Fields that are not loaded are left
    // out rather than fetched, and entries outside the schema go out unchanged.
    fnd::Dictionary data = dataDict_;
    if (itemSchema_) {
        for (const auto& field : itemSchema_->fields()) {
            const auto it = data.find(field->name());
            if (it != data.end()) data[field->name()] = field->serializeableFieldValueFromValue(it->second);
        }
        // A block is written as its bare data, without the "headers" and "data" wrapper.
        if (itemSchema_->isBlock()) return data;
    }
    const auto headerSchema = lookUpItemSchema("SchemaHeader");
    // Without the header schema, or for a property it does not list, the header value is written
    // as it stands.
    const auto headerFields = headerSchema ? headerSchema->fieldsByName() : nullptr;
    fnd::Dictionary headers;
    for (const auto& entry : TQMItemHeader::propsDict()) {
        // The sync status is left out of the output, so a reader of this JSON does not receive it.
        if (entry.first == "syncStatus") continue;
        const fnd::Value v = header_->valueForKey(entry.first);
        if (v.isNil()) continue;
        const auto field = headerFields ? headerFields->find(entry.first) : nullptr;
        if (!field) {
            headers[entry.first] = v;
            continue;
        }
        const fnd::Value ready = field->serializeableFieldValueFromValue(v);
        // A header value that converts to nil is omitted, whereas a data entry keeps its key
        // whatever the conversion gives.
        if (!ready.isNil()) headers[entry.first] = ready;
    }
    // These two entries are the nested form that setDataFromDictionary recognises, so the output
    // can be loaded again.
    fnd::Dictionary out;
    out["headers"] = headers;
    out["data"] = data;
    return out;
}

}  // namespace tq
