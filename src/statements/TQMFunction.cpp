/*
 * Runs stored function items: it finds which kind a function is, fills its parameters into its
 * text and hands the outcome to a runner. Parameters are first resolved into an ordered list, then
 * written into the "%?" placeholders by position, with SQL or JSON quoting chosen by where each
 * placeholder stands. For SQL, sqlForFunction takes the statement apart, adds the filter, order
 * and limit, and puts it together again. The dispatcher allItemsFromFunctionItem reads a snapshot
 * of the runner registry, checks the slot its kind needs, and passes results on through the
 * caller's block.
 */
#include "statements/TQMFunction.h"

#include <cctype>
#include <mutex>

#include "core/StringHelpers.h"
#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/SqlText.h"
#include "datamodel/StoreServices.h"
#include "datamodel/TQMDefinition.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/ClassRegistry.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Md5.h"
#include "foundation/Text.h"
#include "statements/TQMContext.h"
#include "statements/TQMFunctionRunnerRegistry.h"
#include "statements/TQMItemPath.h"
#include "statements/TQMQueryFilter.h"
#include "statements/TQMStatementEvaluator.h"
#include "statements/TQMStatementServices.h"

namespace tq {

namespace {
// TQMFilter comparison code used to match function ids.
constexpr unsigned kFunctionEquals = 8;

// Already-safe SQL text (literals joined by ","): written as it is.
class FunctionSqlFragment : public fnd::Object {
  public:
    // The type itself is the signal: parameterSql writes this text without turning it into one
    // literal. Whoever builds a fragment must therefore have escaped each literal in it already,
    // as resolveParameters does with sqlStringLiteral.
    explicit FunctionSqlFragment(std::string text) : text_(std::move(text)) {}
    std::string description() const override { return text_; }
    std::string className() const override { return "FunctionSqlFragment"; }
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

// An empty string counts as blank, as does one of ASCII whitespace. A value that is not a string,
// nil included, is not blank, so callers test nil separately.
bool isBlankFunctionValue(const fnd::Value& value) {
    if (!value.isString()) return false;
    for (unsigned char c : value.string())
        if (!fnd::text::isAsciiSpace(c)) return false;
    return true;
}

// Text inside a quoted text or name opened by `mark`: its closing mark is
// doubled (a bracketed name cannot hold its "]", which is left out).
std::string textInsideQuotes(const std::string& text, char mark) {
    // Only the mark that encloses the text matters: inside '...' the value it's becomes it''s,
    // while a double quote in it is left single.
    std::string out;
    for (char c : text) {
        if (mark == '[' && c == ']') continue;
        out += c;
        if (c == mark) out += c;
    }
    return out;
}

// The text a value stands for in a statement.
std::string parameterText(const fnd::Value& value) {
    // Items, dimensions and enumerations are reduced to the key, path or element that stands for
    // them. A date becomes its seconds since 1970, the same form in which TQMFilter compares date
    // columns in the local dialect.
    if (const auto item = value.objectAs<TQMItem>()) return item->primaryKey();
    if (const auto dimension = value.objectAs<TQMDimension>()) return dimension->path();
    if (const auto enumeration = value.objectAs<TQMEnumeration>()) return enumeration->element();
    if (value.isDate()) return fnd::Value(value.date().timeIntervalSince1970()).stringValue();
    return value.stringValue();
}

// A value written into SQL text; `quote` is the opening mark of the quoted
// text or name it stands in, 0 outside any.
std::string parameterSql(const fnd::Value& value, char quote) {
    // Inside quotes a null adds nothing, so '%?' becomes ''. Outside it must still leave an
    // operand, hence NULL.
    if (value.isNilOrNull()) return quote ? std::string() : std::string("NULL");
    if (const auto fragment = value.objectAs<FunctionSqlFragment>()) {
        // Inside a quoted text the fragment's own marks have to be doubled too: 'a','b' placed
        // between single quotes is written ''a'',''b''.
        return quote ? textInsideQuotes(fragment->text(), quote) : fragment->text();
    }
    if (value.isArray()) {
        std::string out;
        // A flag rather than a test for empty output, because a null element inside quotes writes
        // nothing and its comma must still follow: null and a give ",a".
        bool first = true;
        for (const auto& element : value.array()) {
            if (!first) out += ",";
            first = false;
            // Elements are joined without surrounding parentheses, so the statement supplies them:
            // "in (%?)" with 1 and 2 becomes "in (1,2)". Nested arrays are flattened the same way.
            out += parameterSql(element, quote);
        }
        return out;
    }
    const std::string text = parameterText(value);
    if (quote) return textInsideQuotes(text, quote);
    // The decision rests on the text, not on the value's type: a string holding 12 is written as a
    // bare number, while abc becomes 'abc'.
    return isPlainSqlNumber(text) ? text : sqlStringLiteral(text);
}

// One value written into JSON text: inside a JSON string its escaped text;
// elsewhere a number, null, an array or a JSON string.
std::string parameterJson(const fnd::Value& value, bool insideString) {
    // Inside a JSON string a null adds nothing; elsewhere the keyword keeps the document well
    // formed.
    if (value.isNilOrNull()) return insideString ? std::string() : std::string("null");
    if (value.isArray() && !value.objectAs<FunctionSqlFragment>()) {
        std::string out;
        for (const auto& element : value.array()) {
            if (!out.empty()) out += ",";
            out += parameterJson(element, insideString);
        }
        // Brackets are added only where an array can stand as a JSON value. Within a string the
        // elements are joined by commas as plain escaped text.
        return insideString ? out : "[" + out + "]";
    }
    const std::string text = value.objectAs<FunctionSqlFragment>()
                                 ? value.objectAs<FunctionSqlFragment>()->text()
                                 : parameterText(value);
    if (insideString) return jsonEscapedString(text);
    // JSON numbers have no leading zero: "007" stays a text.
    const std::size_t digits = text.rfind('-', 0) == 0 ? 1 : 0;
    // The sign is stepped over first, so "-07" is caught as well as "007". "0" has no second digit
    // and "0.5" has a point there, so neither counts as having a leading zero.
    const bool leadingZero = text.size() > digits + 1 && text[digits] == '0' &&
                             fnd::text::isAsciiDigit(text[digits + 1]);
    return isPlainSqlNumber(text) && !leadingZero ? text : "\"" + jsonEscapedString(text) + "\"";
}

// Offset of the last top-level word `word` (lower case) of a statement
// before `before`; npos when there is none.
std::size_t lastTopLevelWord(const SqlTopLevelWords& scanned, const std::string& word, std::size_t before) {
    // The loop keeps overwriting its result, so the last match in the scan's list wins. Passing
    // npos as the bound searches the whole statement, which is what happens when a statement
    // without LIMIT is searched for "order".
    std::size_t found = std::string::npos;
    for (const auto& [each, at] : scanned.words)
        if (each == word && at < before) found = at;
    return found;
}

// Parameter lists may be stored as JSON text or as a ready value; only the text form is parsed.
// Callers still have to check that the outcome is an array.
fnd::Value parsedFunctionParams(const fnd::Value& parameters) {
    if (parameters.isString()) return TQMJsonSerialization::parseJsonString(parameters);
    return parameters;
}

std::shared_ptr<TQMItemSchema> functionSchemaFor(const std::string& type) { return lookUpItemSchema(type); }

void logNoResultKind(const std::string& type) { TQLog("No result kind for function type %@", type); }

const std::vector<std::string>& functionTypeNames() {
    // Never destroyed: the library's threads may use it past the end of main.
    static const std::vector<std::string>& names = *new std::vector<std::string>(
        {"SQL", "HTTPQuery", "FilteredItemModelSQLiteQuery", "FilteredItemModelRDSQuery", "RTFunction",
         "PostRedirectGet", "QueryAPI", "RDSQuery", "SQLiteQuery", "DynamicSql", "BlockList"});
    return names;
}
}  // namespace

std::shared_ptr<TQMFunction> TQMFunction::functionCopy(const TQMItemPtr& function) {
    // A copy can come back as a plain TQMItem. It is then rebuilt as a TQMFunction from the same
    // schema, header and data, because the dispatcher needs the TQMFunction accessors. The item
    // passed in must not be null.
    auto copied = function->copy();
    if (auto typed = std::dynamic_pointer_cast<TQMFunction>(copied)) return typed;
    auto typed = std::make_shared<TQMFunction>(copied->itemSchema());
    typed->setHeader(copied->header());
    typed->setDataDict(copied->dataDict());
    return typed;
}

// May be called repeatedly and from several threads: call_once lets one registration run. The item
// classes go first because TQMFunction is registered with the name "TQMItem" beside its own.
void TQMFunction::registerClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        TQMItem::registerArchivableClasses();
        fnd::ClassRegistry<fnd::Object>::shared().add<TQMFunction>("TQMFunction", "TQMItem");
    });
}

// ---- Types and accessors ----------------------------------------------------

std::string TQMFunction::functionTypeOf(const TQMItem& function) {
    // The stored type may be a dimension object or its path as text; both end up as a dimension.
    // An empty result means no known type, which the dispatcher answers with a log entry.
    const fnd::Value value = function.valueForKey("functionType");
    auto dimension = value.objectAs<TQMDimension>();
    if (!dimension && value.isString() && !value.string().empty()) dimension = TQMDimension::dimensionForPath(value.string());
    if (!dimension) return std::string();
    auto member = dimension->dimensionFromChildForLevel("/Function/functionType");
    if (!member) {
        // SQL functions may also sit under the data level.
        auto data = dimension->dimensionFromChildForLevel("/Data/functionType");
        // Under the data level only SQL is accepted; another value there gives no type at all.
        return data && data->hasLastMemberValue("SQL") ? std::string("SQL") : std::string();
    }
    // Returns the name from the list, not the stored text, so callers can compare the result with
    // the literals used in the dispatcher.
    for (const auto& name : functionTypeNames())
        if (member->hasLastMemberValue(name)) return name;
    return std::string();
}

// The value keeps its JSON type in spite of the method's name, so callers convert it with
// stringValue or boolValue. The function text is parsed anew on each call, and text that does not
// hold a JSON object gives a nil value.
fnd::Value TQMFunction::stringFromFunctionJsonNamed(const std::string& name) const {
    const fnd::Value parsed = TQMJsonSerialization::parseJsonString(fnd::Value(functionText()));
    return parsed.isDictionary() ? parsed[name] : fnd::Value();
}

bool TQMFunction::requiresOnlineData() const {
    const std::string type = functionTypeOf(*this);
    return type == "RDSQuery" || type == "QueryAPI";
}

bool TQMFunction::isStoredProcedure() const {
    const fnd::Value config = valueForKey("clientConfig");
    return config.isDictionary() && config["storedProcedure"].boolValue();
}

// The registry supplies the conversion from JSON. Without that slot the result is null, so callers
// must allow for a missing definition.
std::shared_ptr<TQMDefinition> TQMFunction::clientConfigDefinition() const {
    const auto slots = TQMFunctionRunnerRegistry::shared().snapshot();
    if (!slots.definitionFromJson) return nullptr;
    return slots.definitionFromJson(valueForKey("clientConfig"));
}

// ---- Parameters ----------------------------------------------------------------

fnd::Array TQMFunction::resolveParameters(const fnd::Value& parameters, const TQMItemPtr& defaultItem,
                                          const TQMItemPtr& functionItem,
                                          const std::shared_ptr<TQMContext>& context) {
    const fnd::Value list = parsedFunctionParams(parameters);
    // Each parameter adds exactly one value below, in order. fillPlaceholders and
    // fillJsonPlaceholders match values to "%?" by position, so dropping an unresolved parameter
    // would shift the ones after it.
    if (!list.isArray() || list.array().empty()) return list.isArray() ? list.array() : fnd::Array{};
    // The function itself is the fallback subject, so a parameter can still be evaluated against
    // an item when the caller has none.
    const TQMItemPtr item = defaultItem ? defaultItem : functionItem;
    fnd::Array values;
    for (const auto& parameter : list.array()) {
        const std::string p = parameter.stringValue();
        // The parameter is evaluated as an expression first. The branches below matter only when
        // that gives nil or a blank.
        const fnd::Value v =
            TQMStatementEvaluator::valueForStatement(item, p, context, context ? context->path() : nullptr);
        if (!v.isNil() && !isBlankFunctionValue(v)) {
            values.push_back(v);
        } else if (isBlankFunctionValue(v) && p.find("Path.") != std::string::npos) {
            // A blank found through a path is kept as the answer. Other blanks go on to the
            // "User." and "QueryFilter." lookups and may end as the parameter's own text.
            values.push_back(v);
        } else if (const auto at = p.find("User."); at != std::string::npos) {
            // The user's own value narrows the read: without one (no user, a
            // missing or blank field) the parameter stays its own text, which
            // selects nothing, never a blank that a LIKE pattern or a "show
            // all when empty" test would widen to every row.
            const auto user = TQMStatementServices::shared()->getUser();
            // The field name is what follows the five characters of "User.": for "User.region" it
            // is "region".
            const fnd::Value field = user ? user->valueForKey(p.substr(at + 5)) : fnd::Value();
            values.push_back(field.isNilOrNull() || isBlankFunctionValue(field) ? fnd::Value(p) : field);
        } else if (const auto qf = p.find("QueryFilter."); qf != std::string::npos) {
            const std::string name = p.substr(qf + 12);
            // The values come from the filters in the context's "QueryFilter" entry whose field
            // has exactly this name. Two filters on color with the values red and blue give
            // 'red','blue', which fits "in (%?)".
            const auto filter = context ? context->queryFilterForKey("QueryFilter") : nullptr;
            std::string joined;
            if (filter) {
                for (const auto& f : filter->allFilters()) {
                    if (!f || f->field() != name) continue;
                    if (!joined.empty()) joined += ",";
                    joined += sqlStringLiteral(f->value().stringValue());
                }
            }
            // Wrapped as a fragment because a plain string would be quoted again as one literal,
            // turning the list into a single value. With no matching filter, '' keeps the SQL
            // valid where an empty text would leave "in ()".
            values.push_back(fnd::Value(std::make_shared<FunctionSqlFragment>(joined.empty() ? "''" : joined)));
        } else {
            // Text that names nothing is taken as a constant, so a parameter list can hold fixed
            // values next to expressions.
            values.push_back(fnd::Value(p));
        }
    }
    return values;
}

fnd::Array TQMFunction::resolveParameters(const fnd::Value& parameters, const TQMItemPtr& functionItem,
                                          const std::shared_ptr<TQMContext>& context) {
    // With no default item, the parameters are evaluated against the function item itself.
    return resolveParameters(parameters, nullptr, functionItem, context);
}

fnd::Array TQMFunction::resolveParametersWithItem(const fnd::Value& parameters, const TQMItemPtr& /*functionItem*/,
                                                  const TQMItemPtr& item) {
    // Counterpart of resolveParameters for callers that have an item but no context. It also
    // yields one value for each parameter, keeping the positions of the placeholders.
    const fnd::Value list = parsedFunctionParams(parameters);
    if (!list.isArray()) return {};
    fnd::Array values;
    for (const auto& parameter : list.array()) {
        const std::string p = parameter.stringValue();
        const fnd::Value v = TQMStatementEvaluator::valueForStatementUsingPath(item, p, nullptr);
        // There is no separate "User." or "QueryFilter." step here: a parameter that evaluates to
        // nil or a blank stays as its own text.
        values.push_back(!v.isNil() && !isBlankFunctionValue(v) ? v : fnd::Value(p));
    }
    return values;
}

std::string TQMFunction::fillPlaceholders(const std::string& text, const fnd::Array& values) {
    // Where a placeholder stands decides its form: a value in a quoted text
    // or name has its closing mark doubled; one in a comment is not written,
    // so no value ends the comment early.
    const auto spans = sqlTopLevelWords(text).spans;
    // The cursor only moves forward along with i, so the scan is walked once and the spans have to
    // be in text order.
    auto span = spans.begin();
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        while (span != spans.end() && span->to <= i) ++span;
        // The opening mark itself counts as outside, hence the strict comparison. kind is 0
        // outside any span, '-' in a comment, and otherwise the mark that parameterSql needs for
        // its quoting.
        const char kind = span != spans.end() && span->from < i ? span->kind : 0;
        // Once the values run out, the remaining "%?" are copied as they stand.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '?' && next < values.size()) {
            const fnd::Value& value = values[next++];
            const std::string written = kind == '-' ? std::string("%?") : parameterSql(value, kind);
            // A negative number right after a minus would open a "--" comment.
            if (!kind && !written.empty() && written[0] == '-' && !out.empty() && out.back() == '-') out += ' ';
            out += written;
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string TQMFunction::fillJsonPlaceholders(const std::string& text, const fnd::Array& values) {
    std::string out;
    out.reserve(text.size());
    std::size_t next = 0;
    // Follows the template alone, not the written values. A quote inside a value is escaped by
    // parameterJson and never passes through this loop, so it cannot flip the state.
    bool insideString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 1 < text.size() && text[i + 1] == '?' && next < values.size()) {
            // With the values 7 and a"b, the text {"id": %?, "name": "x%?"} becomes {"id": 7,
            // "name": "xa\"b"}: bare outside a string, escaped inside one.
            out += parameterJson(values[next++], insideString);
            ++i;
            continue;
        }
        out += c;
        if (insideString && c == '\\' && i + 1 < text.size()) {
            // The character after a backslash is copied together with it, so \" does not toggle
            // the state, while in \\" the final quote does.
            out += text[++i];  // an escaped mark ends no string
        } else if (c == '"') {
            insideString = !insideString;
        }
    }
    return out;
}

std::string TQMFunction::resolveParamsInJson(const std::string& text, const std::shared_ptr<TQMContext>& context) {
    const auto path = context ? context->path() : nullptr;
    const TQMItemPtr current = path ? path->currentItem() : nullptr;
    // shared_from_this needs the function to be owned by a shared_ptr already; on a function held
    // any other way it throws. The same holds for resolveParamsInStatement.
    auto me = std::static_pointer_cast<TQMItem>(shared_from_this());
    return fillJsonPlaceholders(text, resolveParameters(valueForKey("functionParams"), current, me, context));
}

std::string TQMFunction::resolveParamsInStatement(const std::string& text,
                                                  const std::shared_ptr<TQMContext>& context) {
    const auto path = context ? context->path() : nullptr;
    // The path's current item is the preferred subject. It may be null, and resolveParameters then
    // falls back to the function.
    const TQMItemPtr current = path ? path->currentItem() : nullptr;
    auto me = std::static_pointer_cast<TQMItem>(shared_from_this());
    return fillPlaceholders(text, resolveParameters(valueForKey("functionParams"), current, me, context));
}

// ---- SQL text ----------------------------------------------------------------------

std::optional<std::string> TQMFunction::sqlForFunction(const TQMItemPtr& function, long rowLimit,
                                                       const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                                       const fnd::Array& parameters, const std::string& sortBy) {
    // Callers rely on three outcomes: a statement to run, an empty string when there is nothing to
    // run, and nullopt when the statement is refused. The first two are not failures; the last one
    // callers report as a failed read.
    if (!function) return std::string();
    std::string s = function->valueForKey("function").stringValue();
    const std::string itemType = function->valueForKey("itemType").stringValue();
    // Starts with its own blank, which the joining code at the end checks for. A rowLimit below 1
    // adds no limit.
    std::string limitPart = rowLimit >= 1 ? " limit " + std::to_string(rowLimit) : std::string();
    // The statement's own trailing LIMIT and ORDER BY stand at its top level:
    // those of a subquery, a quoted text or a comment stay where they are.
    auto scanned = sqlTopLevelWords(s);
    if (scanned.severalStatements) {
        // Only the first would run, without what is added after the text.
        TQLogWithFlag(kTQCLogFlagError, "Function: %@", std::string("a statement runs alone"));
        return std::nullopt;
    }
    // A trailing comment or ';' would take what is added after the text.
    s.resize(scanned.end);
    // The statement's own LIMIT takes precedence over rowLimit. With rowLimit 10, "select * from t
    // order by a limit 5" keeps "limit 5", and 10 is used only if no top-level LIMIT is found.
    const auto limitAt = lastTopLevelWord(scanned, "limit", std::string::npos);
    if (limitAt != std::string::npos) {
        limitPart = s.substr(limitAt);
        s = s.substr(0, limitAt);
    }
    std::string orderPart;
    // LIMIT has been cut off already, so the search for ORDER is bounded by its offset. Offsets
    // from the scan stay valid here because s has only been shortened from its end.
    if (const auto at = lastTopLevelWord(scanned, "order", limitAt); at != std::string::npos) {
        orderPart = s.substr(at);
        s = s.substr(0, at);
    }
    if (!sortBy.empty()) {
        // The caller's "order by <terms>" is written only with column names.
        const bool clause = fnd::text::lowercase(sortBy.substr(0, 9)) == "order by ";
        // Nine characters is the length of "order by ", and only what follows is checked. A
        // refused sort leaves the statement's own ORDER BY in place rather than failing the call.
        if (clause && isCheckedSortTerms(sortBy.substr(9)))
            orderPart = sortBy;
        else
            TQLog("Refused to sort a function by %@: not column names", sortBy);
    }
    if (itemType.empty() || s.empty()) return std::string();
    // Done before the filter is added, so a "%?" occurring in a filter's value is never taken for
    // a placeholder and uses up no parameter.
    s = fillPlaceholders(s, parameters);
    if (queryFilter && !queryFilter->allFilters().empty()) {
        // Rendered against the schema of the function's item type. A filter that renders to
        // nothing leaves the statement as it is.
        const std::string filterSql = queryFilter->toSql(functionSchemaFor(itemType));
        if (!filterSql.empty()) {
            if (!selectCoreWithItsWhereEnclosed(s).takesConditions) {
                TQLogWithFlag(kTQCLogFlagError, "Function: %@", std::string(kCoreTakesNoConditionReason));
                return std::nullopt;
            }
            // Scanned again because filling the placeholders changed the text, so the earlier
            // offsets no longer fit it.
            const auto words = sqlTopLevelWords(s);
            if (const auto where = lastTopLevelWord(words, "where", std::string::npos);
                where != std::string::npos) {
                // The existing condition is enclosed so that an OR in it cannot escape the filter.
                // "where a = 1 or b = 2" with the filter (c = 3) becomes "where ( a = 1 or b = 2)
                // and (c = 3)"; without the parentheses, rows with a = 1 would pass whatever c
                // holds.
                s = s.substr(0, where) + "where (" + s.substr(where + 5) + ") and " + filterSql;
            } else {
                // Cutting off ORDER BY or LIMIT usually leaves a trailing blank, so one is added
                // only where it is needed to separate the words.
                const bool endsInBlank = !s.empty() && fnd::text::isAsciiSpace(s.back());
                s += (endsInBlank ? "" : " ") + std::string("where ") + filterSql;
            }
        }
    }
    if (!orderPart.empty()) {
        if (!fnd::text::isAsciiSpace(s.back())) s += " ";
        s += orderPart;
    }
    if (!limitPart.empty()) {
        // A limit made from rowLimit brings its own leading blank; one cut from the statement
        // starts with the word itself and may need a blank before it.
        if (limitPart[0] != ' ' && !fnd::text::isAsciiSpace(s.back())) s += " ";
        s += limitPart;
    }
    return s;
}

std::optional<std::string> TQMFunction::functionHash(const TQMItemPtr& function, long rowLimit,
                                                     const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                                     const std::shared_ptr<TQMContext>& context) {
    if (!function) return std::nullopt;
    // Parameters are resolved first, so the hash covers the values, the filter and the limit.
    // Calls that lead to the same SQL text share a hash, and a changed user or context value
    // changes it.
    const fnd::Array parameters = resolveParameters(function->valueForKey("functionParams"), function, context);
    const auto sql = sqlForFunction(function, rowLimit, queryFilter, parameters, std::string());
    // Neither a refused nor an empty statement has a hash, so the result has to be tested before
    // use.
    if (!sql || sql->empty()) return std::nullopt;
    return fnd::md5Hex(*sql);
}

// ---- Functions by id and dialect ----------------------------------------------------

std::shared_ptr<TQMQueryFilter> TQMFunction::queryFilterForFunctionIds(const std::vector<std::string>& ids) {
    std::vector<TQMFilter::Ptr> filters;
    // One equality filter is made for each id, and all of them go into a single clause. Callers
    // return early on an empty list, so that a filter without conditions is not used for a read.
    for (const auto& id : ids) filters.push_back(TQMFilter::initWithField("functionId", fnd::Value(id), kFunctionEquals));
    auto filter = TQMQueryFilter::queryFilter();
    filter->addClauseWithFilters(filters);
    return filter;
}

fnd::Array TQMFunction::functionsForFunctionIds(const std::vector<std::string>& ids) {
    if (ids.empty()) return {};
    const auto slots = TQMFunctionRunnerRegistry::shared().snapshot();
    if (!slots.allItemsOfType) return {};
    return slots.allItemsOfType(kType, queryFilterForFunctionIds(ids), false);
}

void TQMFunction::functionsForFunctionIds(const std::vector<std::string>& ids, ResultsBlock block) {
    if (!block) return;
    const auto slots = TQMFunctionRunnerRegistry::shared().snapshot();
    // With no ids the block is called before this method returns, without any read. Otherwise the
    // answer comes from the asynchronous slot.
    if (ids.empty()) {
        if (slots.staticResult) block(slots.staticResult({}));
        return;
    }
    if (slots.allItemsOfTypeAsync) slots.allItemsOfTypeAsync(kType, queryFilterForFunctionIds(ids), false, block);
}

// Changes the filter objects in place, so other holders of the same filters see the new dialect
// too. Null entries are skipped.
void TQMFunction::setDialect(unsigned dialect, const std::vector<TQMFilter::Ptr>& filters) {
    for (const auto& filter : filters)
        if (filter) filter->setDialect(dialect);  // sub-filters too
}

void TQMFunction::setDialect(unsigned dialect, const std::shared_ptr<TQMQueryFilter>& queryFilter) {
    if (queryFilter) setDialect(dialect, queryFilter->allFilters());
}

// ---- Dispatcher --------------------------------------------------------------------------

void TQMFunction::allItemsFromFunctionItem(const TQMItemPtr& function, long rowLimit,
                                           const std::shared_ptr<TQMQueryFilter>& queryFilter, bool faultBlocks,
                                           ResultsBlock block, const std::shared_ptr<TQMContext>& context) {
    allItemsFromFunctionItem(function, rowLimit, std::string(), true, queryFilter, faultBlocks, std::move(block),
                             context);
}

void TQMFunction::runFunctionItem(const TQMItemPtr& function, long rowLimit, const std::string& orderBy,
                                  bool ascending, const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                  bool faultBlocks, ResultsBlock block, const std::shared_ptr<TQMContext>& context,
                                  bool sections) {
    allItemsFromFunctionItem(function, rowLimit, orderBy, ascending, queryFilter, faultBlocks, std::move(block),
                             context, sections);
}

void TQMFunction::allItemsFromFunctionItem(const TQMItemPtr& function, long rowLimit, const std::string& orderBy,
                                           bool ascending, const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                           bool faultBlocks, ResultsBlock block,
                                           const std::shared_ptr<TQMContext>& context, bool sections) {
    // Nothing is reported for a null function: the block is not called.
    if (!function) return;
    // One snapshot serves the whole call, so a slot that was checked is the same one that is then
    // used.
    const auto slots = TQMFunctionRunnerRegistry::shared().snapshot();
    const std::string type = functionTypeOf(*function);
    // Settings are read from this copy, which is sure to be a TQMFunction even when the caller
    // passed a plain TQMItem. Several runners are still given the original item.
    auto typed = functionCopy(function);
    auto onMain = [](ResultsBlock b, Results r) {
        // The block and its results are captured by value, since the main queue may run this after
        // the dispatcher has returned.
        if (b) fnd::DispatchQueue::main()->async([b, r] { b(r); });
    };

    if (type == "SQL") {
        if (!block) return;
        auto copy = typed;
        const fnd::Array parameters = resolveParameters(copy->valueForKey("functionParams"), copy, copy, context);
        // The sort argument is empty, so for this kind the statement's own ORDER BY stands.
        const auto sql = sqlForFunction(copy, rowLimit, queryFilter, parameters, std::string());
        // A refused statement is answered with the failed-read result, whereas an empty one gives
        // a result without rows, so the caller can tell the two apart.
        if (!sql) return block(slots.readFailedResult ? slots.readFailedResult() : nullptr);
        if (sql->empty()) {
            if (slots.staticResult) block(slots.staticResult({}));
            else logNoResultKind(type);
            return;
        }
        if (!slots.fetchSql) return logNoResultKind(type);
        slots.fetchSql(*sql, copy->itemType(), faultBlocks, block);
    } else if (type == "HTTPQuery") {
        const std::string url = typed->stringFromFunctionJsonNamed("url").stringValue();
        if (url.empty()) return;
        if (!slots.httpQuery) return logNoResultKind(type);
        if (block) block(slots.httpQuery(url));
    } else if (type == "FilteredItemModelSQLiteQuery" || type == "FilteredItemModelRDSQuery") {
        if (!slots.filteredItemModel) return logNoResultKind(type);
        if (block) block(slots.filteredItemModel(function, orderBy, ascending, rowLimit));
    } else if (type == "RTFunction") {
        if (!slots.realTime) return logNoResultKind(type);
        if (block) block(slots.realTime(function, orderBy, ascending, faultBlocks, context));
    } else if (type == "PostRedirectGet") {
        if (!slots.postRedirectGet) return logNoResultKind(type);
        slots.postRedirectGet(function, context,
                              [block, slots](const fnd::Value& error, const std::string& url, bool external) {
                                  if (!block) return;
                                  // The outcome is delivered as one item without a schema, so the
                                  // caller reads it like any other result row: "error" or "url",
                                  // together with "externalBrowser". A nil error is what marks
                                  // success.
                                  auto item = std::make_shared<TQMItem>(nullptr);
                                  fnd::Dictionary data;
                                  if (!error.isNil()) data["error"] = error;
                                  else data["url"] = fnd::Value(url);
                                  data["externalBrowser"] = fnd::Value(external);
                                  item->setDataDict(std::move(data));
                                  if (slots.staticResult) block(slots.staticResult({fnd::Value(item)}));
                              });
    } else if (type == "QueryAPI") {
        if (!slots.queryApi) return logNoResultKind(type);
        if (block) block(slots.queryApi(function, queryFilter, context));
    } else if (type == "RDSQuery" || type == "SQLiteQuery") {
        // Without any order the pages follow the client id.
        const bool noOrder = orderBy.empty() && typed->orderedBy().empty();
        // A caller that keeps one section reads the rows through up to its
        // limit: pages of that many rows answer it in one query.
        const long pageSize = !sections && rowLimit >= 1 ? rowLimit : 0;
        performPaginatedFunction(function, pageSize, noOrder ? std::string("h_clientId") : orderBy,
                                 noOrder ? true : ascending, queryFilter, context,
                                 [block, onMain](const std::optional<fnd::Error>& error, const Results& results) {
                                     if (!error) onMain(block, results);
                                 },
                                 sections);
    } else if (type == "DynamicSql") {
        if (!slots.dynamicSql || !slots.runInBackground) return logNoResultKind(type);
        // The request is completed here, including the parameters taken from the context, and then
        // copied into the background task. That task needs neither the function nor the context.
        TQMFunctionRunnerRegistry::DynamicSqlRequest request;
        request.selectCore = typed->resolveParamsInStatement(typed->selectCore(), context);
        // The caller's order wins over the function's own: "name" with ascending set becomes "name
        // ASC". The function's orderedBy text is used as it is written.
        request.orderedBy = !orderBy.empty() ? orderBy + " " + (ascending ? "ASC" : "DESC") : typed->orderedBy();
        request.tableAlias = typed->tableAlias();
        request.containsWhere = typed->containsWhere();
        request.type = typed->itemType();
        request.faultBlocks = typed->stringFromFunctionJsonNamed("faultBlocks").boolValue();
        request.queryFilter = queryFilter;
        const auto schema = functionSchemaFor(request.type);
        const fnd::Value segments = typed->segmentedBy();
        // Segment names are turned into schema fields, and a name the schema does not know is left
        // out.
        if (segments.isArray() && schema) {
            for (const auto& name : segments.array())
                if (auto field = schema->schemaFieldForField(name.stringValue())) request.segmentedBy.push_back(field);
        }
        // If no segment field could be found, a field named SPECIAL_LETTER_SEGMENT is put in,
        // unless the function's JSON sets noSegment.
        if (request.segmentedBy.empty() && !typed->stringFromFunctionJsonNamed("noSegment").boolValue()) {
            request.segmentedBy.push_back(
                TQMSchemaField::initWithDict(fnd::Value(fnd::Dictionary{{"name", fnd::Value("SPECIAL_LETTER_SEGMENT")}})));
        }
        auto run = slots.dynamicSql;
        slots.runInBackground([run, request, block] {
            // The query runs off the calling thread, but its results are handed over on the main
            // queue.
            auto results = run(request);
            if (block) fnd::DispatchQueue::main()->async([block, results] { block(results); });
        });
    } else if (type == "BlockList") {
        const std::string contextType = typed->stringFromFunctionJsonNamed("contextItem").stringValue();
        const std::string listField = typed->stringFromFunctionJsonNamed("listField").stringValue();
        // The rows come from a list held by an item in the context, not from a query. Dictionary
        // elements are made into items of the function's item type, and other elements are passed
        // on unchanged.
        const TQMItemPtr holder = context ? context->itemOfType(contextType) : nullptr;
        fnd::Array items;
        if (holder) {
            const fnd::Value list = holder->valueForKey(listField);
            if (list.isArray()) {
                for (const auto& element : list.array()) {
                    if (element.isDictionary()) {
                        if (auto made = TQMItem::initWithType(typed->itemType(), element.dictionary(), std::nullopt))
                            items.push_back(fnd::Value(made));
                    } else {
                        items.push_back(element);
                    }
                }
            }
        }
        if (!items.empty() && block) {
            if (slots.staticResult) block(slots.staticResult(items));
            else logNoResultKind(type);
        }
        TQLog("List Converted");
    } else {
        logNoResultKind(type);
    }
}

void TQMFunction::allItemsfromFunctionId(const std::string& functionId,
                                         const std::shared_ptr<TQMQueryFilter>& queryFilter, bool faultBlocks,
                                         const std::shared_ptr<TQMContext>& context, ResultsBlock completion) {
    const auto slots = TQMFunctionRunnerRegistry::shared().snapshot();
    // Looking up the function is a blocking read, so it takes place in the background. Without
    // that slot the completion receives null at once.
    if (!slots.runInBackground) {
        if (completion) completion(nullptr);
        return;
    }
    slots.runInBackground([functionId, queryFilter, faultBlocks, context, completion] {
        const fnd::Array found = functionsForFunctionIds({functionId});
        // Only the first match is used. An unknown id leads to a null result, delivered from the
        // background task rather than from the main queue.
        const auto function = found.empty() ? nullptr : found.front().objectAs<TQMItem>();
        if (!function) {
            if (completion) completion(nullptr);
            return;
        }
        // A row limit of 0 means that sqlForFunction adds no limit of its own.
        allItemsFromFunctionItem(function, 0, queryFilter, faultBlocks, completion, context);
    });
}

void TQMFunction::allItemsFromFunctionItemWithItem(const TQMItemPtr& function, long rowLimit,
                                                   const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                                   bool faultBlocks, ResultsBlock block, const TQMItemPtr& item,
                                                   const std::string& sortBy) {
    if (!block || !function) return;
    const auto slots = TQMFunctionRunnerRegistry::shared().snapshot();
    // This entry point handles the function as SQL without looking at its type, and resolves
    // parameters against the given item instead of a context.
    const fnd::Array parameters = resolveParametersWithItem(function->valueForKey("functionParams"), function, item);
    const auto sql = sqlForFunction(function, rowLimit, queryFilter, parameters, sortBy);
    if (!sql) return block(slots.readFailedResult ? slots.readFailedResult() : nullptr);
    if (sql->empty()) {
        if (slots.staticResult) block(slots.staticResult({}));
        return;
    }
    if (!slots.fetchSql) return logNoResultKind("SQL");
    slots.fetchSql(*sql, function->valueForKey("itemType").stringValue(), faultBlocks, std::move(block));
}

TQMFunction::Results TQMFunction::allItemsFromFunctionItem(const TQMItemPtr& function, long rowLimit,
                                                           const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                                           bool faultBlocks, const TQMItemPtr& item,
                                                           const std::string& sortBy,
                                                           const std::shared_ptr<TQMContext>& context) {
    const auto slots = TQMFunctionRunnerRegistry::shared().snapshot();
    // A null return means that there was no function or no way to build a result; it is distinct
    // from both the empty and the failed-read result.
    if (!function || !slots.staticResult) return nullptr;
    const fnd::Value params = function->valueForKey("functionParams");
    // With a context, the item is the first choice and the function the fallback, and "User." and
    // "QueryFilter." parameters are looked up. Without one, only the item is consulted.
    const fnd::Array parameters = context ? resolveParameters(params, item, function, context)
                                          : resolveParametersWithItem(params, function, item);
    const auto sql = sqlForFunction(function, rowLimit, queryFilter, parameters, sortBy);
    if (!sql) return slots.readFailedResult ? slots.readFailedResult() : nullptr;
    if (sql->empty() || !slots.fetchSqlNow) return slots.staticResult({});
    auto rows = slots.fetchSqlNow(*sql, function->valueForKey("itemType").stringValue(), faultBlocks);
    // Missing rows mean that the read failed. They are kept apart from an empty row list, which
    // goes on to become an ordinary result.
    if (!rows) return slots.readFailedResult ? slots.readFailedResult() : nullptr;
    return slots.staticResult(*rows);
}

}  // namespace tq
