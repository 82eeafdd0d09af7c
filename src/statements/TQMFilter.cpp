/*
 * Builds filter trees, turns single conditions into dictionaries and back, and decides in memory
 * whether an item meets a tree. Matching runs from matchesItem, which reads the field's value,
 * through matchesItemWithValue, which joins the results of the tree, to testValue, which judges
 * one condition by the kinds of the two values. The table kNames ties comparison codes to their
 * names and SQL operators, and stringValueFor gives the text form that comparisons use. The
 * statement resolver is the one piece of state shared by all filters and is reached under a mutex.
 */
#include "statements/TQMFilter.h"

#include <charconv>
#include <cstdlib>
#include <mutex>

#include "core/StringHelpers.h"
#include "core/TQCLog.h"
#include "core/TQKDate.h"
#include "datamodel/SqlText.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItem.h"
#include "foundation/Text.h"

namespace tq {

namespace {

// The names of one comparison code: the one accepted when reading, the one put into dictionaries,
// and the SQL operator. A null read name means no name leads to the code. Reading and writing are
// not inverse: code 5 is written as "Like", which reads back as 4, and code 7 as "Equals", which
// reads back as 8.
struct Names {
    const char* read;
    const char* written;
    const char* sql;
};
// Index = code.
const Names kNames[] = {{"GreaterThan", "GreaterThan", ">"},
                        {"GreaterThanOrEqualTo", "GreaterThanOrEqualTo", ">="},
                        {"LessThan", "LessThan", "<"},
                        {"LessThanOrEqualTo", "LessThanOrEqualTo", "<="},
                        {"Like", "Like", "like"},
                        {"LikeMatchStart", "Like", "like"},
                        {nullptr, "Like", "like"},
                        {"ListMatchValuePrefix", "Equals", "like"},
                        {"Equals", "Equals", "="},
                        {"NotEquals", "NotEquals", "!="},
                        {"IsNull", "IsNull", "is null"},
                        {nullptr, "Equals", "is not null"}};
constexpr unsigned kCodes = sizeof(kNames) / sizeof(kNames[0]);

std::mutex gResolverMutex;
// Made on first use and never deleted, so it stays usable while other statics are destroyed at
// exit. Hold gResolverMutex while touching the returned reference.
TQMFilter::StatementResolver& resolver() {
    static TQMFilter::StatementResolver* r = new TQMFilter::StatementResolver();
    return *r;
}

// The shortest digits that read back as the same double, whatever the locale: 5.0 gives "5" and
// 0.1 gives "0.1".
std::string shortestNumber(double d) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, result.ptr);
}

// The dimension or enumeration a dictionary names: a non-empty "path" first,
// else a non-empty "name" with a non-empty "element". Nil when neither finds one.
fnd::Value lookUpReference(const fnd::Value& dict, bool& named) {
    const std::string path = dict["path"].stringValue();
    // Tells a reference that was looked up from a dictionary that holds none, even if the lookup
    // finds nothing. A non-empty path decides alone: name and element are not tried after it.
    // Without a reference the dictionary itself is returned.
    named = true;
    if (!path.empty()) return fnd::Value(TQMDimension::dimensionForPath(path));
    const std::string name = dict["name"].stringValue(), element = dict["element"].stringValue();
    if (!name.empty() && !element.empty()) return fnd::Value(TQMEnumeration::enumerationNamed(name, element));
    named = false;
    return dict;
}

// -1, 0, 1: the item's value against the filter's.
template <class T>
int order(const T& item, const T& filter) {
    // Needs only operator<, so texts, doubles and dates share it.
    return item < filter ? -1 : (filter < item ? 1 : 0);
}

// The outcome of an ordering for codes 0-3, 8 and 9; other codes do not match.
bool byOrdering(unsigned code, int itemVsFilter) {
    switch (code) {
    case 0: return itemVsFilter > 0;
    case 1: return itemVsFilter >= 0;
    case 2: return itemVsFilter < 0;
    case 3: return itemVsFilter <= 0;
    case 8: return itemVsFilter == 0;
    case 9: return itemVsFilter != 0;
    default: return false;
    }
}

// The escape character of the patterns below.
constexpr char32_t kLikeEscape = U'\\';

// A value as a LIKE pattern that matches it literally, as the SQL escapes it;
// with `markers`, a caller's wildcard marker stays a wildcard.
std::string likeLiteral(const std::string& value, bool markers) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size();) {
        // The marker is tested before single characters because it contains "_", which would
        // otherwise be escaped and the marker lost. Without a marker, "50%_a" becomes "50\%\_a".
        if (markers && value.compare(i, TQMFilter::kWildcardMarker.size(), TQMFilter::kWildcardMarker) == 0) {
            out += '%';
            i += TQMFilter::kWildcardMarker.size();
            continue;
        }
        const char c = value[i++];
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// SQL's trim(): spaces off both ends.
std::string trimmedOfSpaces(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    // A text of spaces alone ends here; substr from npos would throw.
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

TQMFilter::Ptr TQMFilter::andFilter() {
    auto f = std::make_shared<TQMFilter>();
    f->conjunction_ = 1;
    return f;
}
TQMFilter::Ptr TQMFilter::orFilter() { return std::make_shared<TQMFilter>(); }
TQMFilter::Ptr TQMFilter::andFilter(const std::vector<Ptr>& filters) {
    auto f = andFilter();
    for (const auto& s : filters) f->add(s);
    return f;
}
TQMFilter::Ptr TQMFilter::orFilter(const std::vector<Ptr>& filters) {
    auto f = orFilter();
    for (const auto& s : filters) f->add(s);
    return f;
}
// The conjunction set here joins this filter's own condition with its sub-filters; how the filter
// combines with its siblings is the parent's conjunction.
TQMFilter::Ptr TQMFilter::andFilterWithField(const std::string& field, const fnd::Value& value, unsigned comparison) {
    auto f = initWithField(field, value, comparison);
    f->conjunction_ = 1;
    return f;
}
TQMFilter::Ptr TQMFilter::orFilterWithField(const std::string& field, const fnd::Value& value, unsigned comparison) {
    return initWithField(field, value, comparison);
}
TQMFilter::Ptr TQMFilter::filterWithField(const std::string& field, const fnd::Value& value, unsigned comparison) {
    return orFilterWithField(field, value, comparison);
}
// Both ends are included: low 5 and high 10 match 5 and 10 themselves. The result is a container,
// so its two conditions each read the field on their own.
TQMFilter::Ptr TQMFilter::betweenFilterWithField(const std::string& field, const fnd::Value& low,
                                                 const fnd::Value& high) {
    return andFilter({initWithField(field, low, 1), initWithField(field, high, 3)});
}

TQMFilter::Ptr TQMFilter::initWithField(const std::string& field, const fnd::Value& value, unsigned comparison,
                                        bool resolvedDimension, bool preQuoted) {
    auto f = std::make_shared<TQMFilter>();
    f->field_ = field;
    f->value_ = value;
    f->comparison_ = comparison;
    f->dimensionHasBeenResolved_ = resolvedDimension;
    f->preQuoted_ = preQuoted;
    return f;
}

// Reads each key leniently: a missing key or a text field of another kind leaves an empty default.
// The order of the later steps matters, since each works on the value the one before left.
TQMFilter::Ptr TQMFilter::initWithDict(const fnd::Dictionary& dict) {
    auto f = std::make_shared<TQMFilter>();
    const auto get = [&](const char* key) -> fnd::Value {
        const auto it = dict.find(key);
        return it == dict.end() ? fnd::Value() : it->second;
    };
    f->type_ = get("type").isString() ? get("type").string() : "";
    f->field_ = get("field").isString() ? get("field").string() : "";
    f->value_ = get("value");
    // A Null becomes nil because isContainer tests for nil; a dictionary without a field and with
    // a Null value is then a container.
    if (f->value_.isNull()) f->value_ = fnd::Value();
    const fnd::Value name = get("comparison");
    // A missing comparison gives 8, Equals, although a filter made without a dictionary starts at
    // 0.
    f->comparison_ = comparisonforName(name.isString() ? std::optional<std::string>(name.string()) : std::nullopt);
    f->noIndex_ = get("noIndex").boolValue();
    f->preQuoted_ = get("preQuoted").boolValue();
    f->friendlyValue_ = get("friendlyValue").isString() ? get("friendlyValue").string() : "";
    f->displayLabel_ = get("displayLabel").isString() ? get("displayLabel").string() : "";
    f->blockField_ = get("blockField").isString() ? get("blockField").string() : "";
    // Absent from forms kept before it was written: a value the program wrote.
    f->valueIsTyped_ = get("valueIsTyped").boolValue();
    // Resolving comes before the dictionary check, so a statement that yields a path or name
    // dictionary still ends up as the object it refers to.
    if (get("shouldResolve").boolValue()) f->resolveFiltersWithPath();
    if (f->value_.isDictionary()) {
        bool named = false;
        fnd::Value found = lookUpReference(f->value_, named);
        // A dictionary that names no reference stays the value as it is.
        f->value_ = named ? found : f->value_;
    }
    const fnd::Value resolved = get("dimensionHasBeenResolved");
    if (resolved.isNumber()) f->dimensionHasBeenResolved_ = resolved.boolValue();
    return f;
}

// Skipping nil here lets the loops over subFilters_ dereference without a check. The filter is
// shared with the caller, not copied.
void TQMFilter::add(const Ptr& filter) {
    if (filter) subFilters_.push_back(filter);
}

// Describes this condition alone; sub-filters, conjunction and dialect are not part of the form.
fnd::Dictionary TQMFilter::dictionaryFromFilter() const {
    fnd::Dictionary d;
    if (!type_.empty()) d["type"] = type_;
    if (!field_.empty()) d["field"] = field_;
    if (!value_.isNil()) d["value"] = value_;
    d["comparison"] = comparisonStringForFilterComparision(comparison_);
    d["noIndex"] = noIndex_;
    d["dimensionHasBeenResolved"] = dimensionHasBeenResolved_;
    if (!friendlyValue_.empty()) d["friendlyValue"] = friendlyValue_;
    if (!displayLabel_.empty()) d["displayLabel"] = displayLabel_;
    if (!blockField_.empty()) d["blockField"] = blockField_;
    // A typed value matches as typed when read back (its "%", "_" and
    // wildcard marker are letters); written only when set, as older forms
    // without it read.
    if (valueIsTyped_) d["valueIsTyped"] = true;
    return d;
}

// An array value [1, 2] on field "id" gives {id: "1,2"}; a value that is no array keeps its own
// kind.
fnd::Dictionary TQMFilter::kvPairFromFilter() const {
    if (!value_.isArray()) return fnd::Dictionary{{field_, value_}};
    std::string joined;
    for (const auto& v : value_.array()) joined += (joined.empty() ? "" : ",") + v.stringValue();
    return fnd::Dictionary{{field_, joined}};
}

TQMFilter::Ptr TQMFilter::copy() const {
    auto f = std::make_shared<TQMFilter>(*this);
    // The member-wise copy still points at the original's sub-filters; replacing them with copies
    // keeps a later change in one tree out of the other.
    f->subFilters_.clear();
    for (const auto& s : subFilters_) f->subFilters_.push_back(s->copy());
    return f;
}

// Value, field and comparison alone decide; sub-filters, conjunction and display texts do not
// count.
bool TQMFilter::isEqualToFilter(const TQMFilter& other) const {
    if (&other == this) return true;
    return value_ == other.value_ && field_ == other.field_ && comparison_ == other.comparison_;
}

bool TQMFilter::isEqual(const fnd::Object& other) const {
    const auto* f = dynamic_cast<const TQMFilter*>(&other);
    return f != nullptr && isEqualToFilter(*f);
}

// Reaches the sub-filters present now. One added later keeps its own dialect, so call this once
// the tree is complete.
void TQMFilter::setDialect(unsigned v) {
    dialect_ = v;
    for (const auto& s : subFilters_) s->setDialect(v);
}

void TQMFilter::resolveFiltersWithPath() {
    StatementResolver r;
    {
        std::lock_guard<std::mutex> lock(gResolverMutex);
        // Copied under the lock and called outside it: the mutex is not recursive, so a resolver
        // that itself resolves a filter would otherwise deadlock.
        r = resolver();
    }
    if (!r) return;
    const fnd::Value result = r(value_);
    // A nil or empty result leaves the statement in place as the value.
    if (result.isNil() || (result.isString() && result.string().empty())) return;
    value_ = result;
}

void TQMFilter::setStatementResolver(StatementResolver r) {
    std::lock_guard<std::mutex> lock(gResolverMutex);
    resolver() = std::move(r);
}

// Names match exactly, case included. The list words "in" and "not in" share the codes of Equals
// and NotEquals, and an absent or unknown name falls back to Equals.
unsigned TQMFilter::comparisonforName(const std::optional<std::string>& name) {
    if (!name) return 8;
    if (*name == "in") return 8;
    if (*name == "not in") return 9;
    for (unsigned code = 0; code < kCodes; ++code)
        if (kNames[code].read && *name == kNames[code].read) return code;
    return 8;
}

std::string TQMFilter::comparisonStringForFilterComparision(unsigned code) {
    return code < kCodes ? kNames[code].written : "Equals";
}

std::string TQMFilter::sqlCompareStringForComparison(unsigned code) { return code < kCodes ? kNames[code].sql : "="; }

std::string TQMFilter::stringValueFor(const fnd::Value& value) {
    // Dimensions and enumerations are objects, so they are recognised before the switch on the
    // value's kind.
    if (const auto d = value.objectAs<TQMDimension>()) return d->path();
    if (const auto e = value.objectAs<TQMEnumeration>()) return e->element();
    switch (value.kind()) {
    case fnd::Value::Kind::Nil:
    case fnd::Value::Kind::Null: return "";
    case fnd::Value::Kind::String: return value.string();
    case fnd::Value::Kind::Boolean: return value.boolValue() ? "1" : "0";
    case fnd::Value::Kind::Double: return shortestNumber(value.doubleValue());
    case fnd::Value::Kind::Date: return shortestNumber(value.date().timeIntervalSince1970());
    case fnd::Value::Kind::Array: {
        std::string out;
        // Each element becomes text and then an SQL literal of its own: "a" and 5 give 'a', '5'.
        // An empty array gives an empty text.
        for (const auto& v : value.array()) out += (out.empty() ? "" : ", ") + sqlStringLiteral(stringValueFor(v));
        return out;
    }
    case fnd::Value::Kind::Dictionary: {
        bool named = false;
        const fnd::Value found = lookUpReference(value, named);
        // The named test also ends the recursion: without a reference, found is the same
        // dictionary again.
        return named && !found.isNil() ? stringValueFor(found) : "";
    }
    default:
        if (value.isInteger() || value.isDecimal()) return value.stringValue();
        TQLog("unhandled value type %@", std::string(value.kindName()));
        return value.stringValue();
    }
}

std::string TQMFilter::description() const {
    return fnd::Object::description() + " field: " + field_ + ", value: " + value_.description() +
           ", comparison: " + sqlCompareStringForComparison(comparison_) + ", friendly value: " + friendlyValue_ +
           ", display label: " + displayLabel_;
}

bool TQMFilter::matchesItem(const TQMItem& item) const {
    return matchesItemWithValue(item, field_.empty() ? fnd::Value() : item.valueForKey(field_));
}

// A container lets each sub-filter read its own field from the item; a filter with a condition
// passes the value it was given on to its sub-filters, whose own fields are then not read unless
// they are containers.
bool TQMFilter::matchesItemWithValue(const TQMItem& item, const fnd::Value& value) const {
    const bool all = conjunction_ == 1;
    if (isContainer()) {
        // No condition of its own: its sub-filters test their own fields.
        if (subFilters_.empty()) return true;
        for (const auto& s : subFilters_) {
            const bool r = s->matchesItem(item);
            if (all && !r) return false;
            if (!all && r) return true;
        }
        // Reaching the end means no sub-filter decided early: under AND all of them matched, under
        // OR none did.
        return all;
    }
    bool result = testValue(value);
    for (const auto& s : subFilters_) {
        // Each round first checks the result so far and stops once it settles the answer; the last
        // result needs no check, as it is the answer itself.
        if (all && !result) return false;
        if (!all && result) return true;
        result = s->matchesItemWithValue(item, value);
    }
    return result;
}

bool TQMFilter::testValue(const fnd::Value& item, bool caseless) const {
    const unsigned code = comparison_;
    const bool filterAbsent = value_.isNilOrNull();
    // An absent item value is settled first, so the code below can rely on a present one. Against
    // the filter value "x", Equals fails and NotEquals passes; when both are absent it is the
    // other way round.
    if (item.isNilOrNull()) {
        switch (code) {
        case 0:
        case 2:
        case 7:
        case 11: return false;
        case 9: return !filterAbsent;
        case 10: return true;
        default: return filterAbsent;  // 1, 3, 4, 5, 6, 8
        }
    }
    // No filter value renders as a value-free condition in SQL; agree with it.
    if (filterAbsent) {
        switch (code) {
        case 0:
        case 1:
        case 9: return true;  // "is not null", "(1)"
        default: return false;
        }
    }
    if (item.isArray()) {
        // One matching element is enough for these codes, while NotEquals needs every element to
        // differ. An empty list therefore fails the first and passes the second. Elements compare
        // with case: a list holding "B" does not equal "b".
        if (code == 4 || code == 5 || code == 8) {
            for (const auto& e : item.array())
                if (testValue(e, false)) return true;
            return false;
        }
        if (code == 9) {
            for (const auto& e : item.array())
                if (!testValue(e, false)) return false;
            return true;
        }
        return false;
    }
    if (item.isDictionary()) {
        TQLog("item matching doesnt handle dictionaries yet");
        return false;
    }
    std::optional<std::string> text;
    if (item.isString()) text = item.string();
    if (const auto d = item.objectAs<TQMDimension>()) text = d->path();
    if (const auto e = item.objectAs<TQMEnumeration>()) text = e->element();
    // Text decides by text order even for a numeric filter value: the item "10" is not greater
    // than 9, because "1" sorts before "9".
    if (text) {
        // As the SQL reads it: the column trimmed when asked, a pre-quoted
        // value without its quotes.
        if (trim_) *text = trimmedOfSpaces(*text);
        std::string f = stringValueFor(value_);
        // The length check keeps a lone quote from counting as both the opening and the closing
        // one.
        if (preQuoted_ && f.size() >= 2 && f.front() == '\'' && f.back() == '\'') f = f.substr(1, f.size() - 2);
        // The like codes go through the same LIKE the store's connections
        // have (fnd::text's fold); equality and order follow a string
        // column's NOCASE, which folds ASCII letters only.
        switch (code) {
        case 4: return fnd::text::likeMatches(*text, "%" + likeLiteral(f, !valueIsTyped_) + "%", kLikeEscape);
        case 5: return fnd::text::likeMatches(*text, likeLiteral(f, !valueIsTyped_) + "%", kLikeEscape);
        case 6: return fnd::text::likeMatches(*text, "%" + likeLiteral(f, !valueIsTyped_), kLikeEscape);
        case 7: return fnd::text::likeMatches(f, *text + "%");  // the value starts with the column's text
        default: return byOrdering(code, caseless ? fnd::text::compareNoCase(*text, f) : order(*text, f));
        }
    }
    // Numbers compare as doubles; a filter value that is neither number nor text counts as 0. The
    // like codes never match here, since byOrdering answers false for them.
    if (item.isNumber()) {
        double f = 0;
        if (value_.isNumber()) {
            f = value_.doubleValue();
        } else if (value_.isString()) {
            f = fnd::strtodC(value_.string().c_str());
        } else {
            TQLog("dont know how to convert from %@ to a number... going to assume zero", value_.description());
        }
        return byOrdering(code, order(item.doubleValue(), f));
    }
    if (item.isDate()) {
        std::optional<fnd::Date> f;
        if (value_.isDate()) f = value_.date();
        else if (value_.isString()) f = TQKDate::dateFromKeyword(value_.string());
        // Without a date to compare with, every code fails, NotEquals included.
        if (!f) {
            TQLog("dont know how to convert from %@ to a Date...", value_.description());
            return false;
        }
        return byOrdering(code, order(item.date(), *f));
    }
    TQLog("unhandled item matching value type of %@", std::string(item.kindName()));
    return false;
}

}  // namespace tq
