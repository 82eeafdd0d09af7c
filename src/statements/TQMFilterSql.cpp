// SQL rendering of filters, in the local store's dialect (0) and the server's
// relational dialect (1).
#include <algorithm>
#include <vector>

#include "datamodel/SqlText.h"
#include "datamodel/StoreServices.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/DateFormatter.h"
#include "foundation/Text.h"
#include "foundation/TimeZone.h"
#include "statements/FullTextTable.h"
#include "statements/TQMFilter.h"

namespace tq {

namespace {

constexpr std::string_view kWildcardMarker = TQMFilter::kWildcardMarker;

bool isPlainNumber(const std::string& text) { return isPlainSqlNumber(text); }

bool onlyDigitsAndDoubleQuotes(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '"'; });
}

std::string lower(const std::string& s) { return fnd::text::lowercase(s); }

// A pre-quoted value counts as such only when it is one quoted text: it begins
// and ends with "'". Anything else from outside is escaped and quoted like any
// other value, so it cannot change the statement.
bool filterSqlIsQuotedText(const std::string& text) {
    return text.size() >= 2 && text.front() == '\'' && text.back() == '\'';
}

// Escapes the part of a value that lands inside an SQL text literal. With
// `markers`, the wildcard markers a caller placed stay wildcards; everything
// else (all of a typed value) is matched literally. Dialect 0 under the like
// codes escapes "%" and "_" with an escape character and reports it for the
// ESCAPE clause: the first candidate the text does not use, so ordinary texts
// render unchanged; when the text uses every candidate, the first one, whose
// own occurrences are then escaped too. Dialect 1 doubles "%" and "'".
std::string filterSqlEscapePart(const std::string& part, unsigned dialect, bool likeCode, bool markers,
                                char& escapeChar) {
    std::vector<std::string> segments;
    for (std::size_t from = 0;;) {
        const auto at = markers ? part.find(kWildcardMarker, from) : std::string::npos;
        segments.push_back(part.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + std::string(kWildcardMarker).size();
    }
    escapeChar = 0;
    if (dialect == 0 && likeCode) {
        std::string examined;
        for (const auto& s : segments) examined += s;
        if (examined.find_first_of("%_") != std::string::npos) {
            constexpr char kCandidates[] = {'!', '@', '#', '$'};
            escapeChar = kCandidates[0];
            for (const char e : kCandidates) {
                if (examined.find(e) != std::string::npos) continue;
                escapeChar = e;
                break;
            }
        }
    }
    std::string out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) out += '%';
        for (const char ch : segments[i]) {
            if (ch == '\'') {
                out += "''";
            } else if (ch == '%' && dialect == 1) {
                out += "%%";
            } else if ((ch == '%' || ch == '_' || ch == escapeChar) && escapeChar) {
                out += escapeChar;
                out += ch;
            } else {
                out += ch;
            }
        }
    }
    return out;
}

// Restores a filter's comparison and preQuoted flag however rendering leaves.
class RenderState {
public:
    explicit RenderState(TQMFilter& f) : f_(f), comparison_(f.comparison()), preQuoted_(f.preQuoted()) {}
    ~RenderState() {
        f_.setComparison(comparison_);
        f_.setPreQuoted(preQuoted_);
    }
    RenderState(const RenderState&) = delete;
    RenderState& operator=(const RenderState&) = delete;

private:
    TQMFilter& f_;
    unsigned comparison_;
    bool preQuoted_;
};

std::string dimensionTable() {
    const auto schema = lookUpItemSchema("Dimension");
    return schema && schema->hasValidTableName() ? schema->tableName() : std::string("_dimension_Dimension");
}

}  // namespace

struct TQMFilter::Context {
    std::shared_ptr<TQMItemSchema> schema;
    TQMSchemaFieldPtr field;  // may be none
    std::string aliasText;    // "t." or ""
    std::string column;
    fnd::Array values;
};

std::string TQMFilter::toSql(const std::shared_ptr<TQMItemSchema>& schema, const std::string& alias) {
    const std::string joiner = conjunction_ == 1 ? " AND " : " OR ";
    std::string out;
    if (!isContainer()) out = sqlFilterClauseWithTableName(alias, schema);
    for (const auto& s : subFilters_) {
        const std::string piece = s->toSql(schema, alias);
        if (piece.empty()) continue;  // no dangling joiners
        out += (out.empty() ? "" : joiner) + piece;
    }
    if (!subFilters_.empty() && !out.empty()) out = "(" + out + ")";
    return out;
}

std::string TQMFilter::column(const std::string& aliasText, const TQMSchemaField* field) const {
    const std::string prefix = noIndex_ ? "+" : "";
    std::string c;
    if (dialect_ == 1) {
        c = prefix + aliasText + sqlBareColumnName(field_);
        if (field && lower(field->dataType()) != "string" && isSearchFilter_) c = "CAST(" + c + " as citext)";
    } else if (disableTableName_ || aliasText.empty()) {
        // Without an alias a quoted name would read as a text constant.
        c = (disableTableName_ ? "" : prefix) + sqlBareColumnName(field_);
    } else {
        c = prefix + aliasText + sqlQuotedFieldName(field_);
    }
    return trim_ ? "trim(" + c + ")" : c;
}

std::string TQMFilter::sqlFilterClauseWithTableName(const std::string& alias,
                                                    const std::shared_ptr<TQMItemSchema>& schema) {
    RenderState restore(*this);
    Context c;
    c.schema = schema;
    if (field_.rfind("h_", 0) == 0) {
        if (const auto header = lookUpItemSchema("SchemaHeader")) c.field = header->schemaFieldForField(field_.substr(2));
    } else if (schema) {
        c.field = schema->schemaFieldForField(field_);
    }
    c.aliasText = alias.empty() || disableTableName_ ? "" : alias + ".";
    c.column = column(c.aliasText, c.field.get());
    // Locally a date column compares as the number of seconds it holds as
    // text (a Like still reads the text; list values live in TQM_lists).
    const bool likeCode = comparison_ >= 4 && comparison_ <= 7;
    if (dialect_ == 0 && c.field && lower(c.field->dataType()) == "date" && !likeCode && !c.field->isList())
        c.column = sqlDateColumnAsNumber(c.column);

    const bool valueAbsent = value_.isNilOrNull();
    if (valueAbsent && comparison_ == 8) comparison_ = 10;
    if (valueAbsent && comparison_ == 9) comparison_ = 11;
    const unsigned k = comparison_;
    const std::string op = sqlCompareStringForComparison(k);
    if (k == 10 || k == 11) return "(" + c.column + " " + op + ")";

    fnd::Value v = value_;
    if (dialect_ == 1 && c.field && lower(c.field->dataType()) == "date" && v.isDate()) {
        fnd::DateFormatter formatter;
        formatter.setLocale(fnd::Locale::posix());  // the server reads Western digits, Gregorian years
        formatter.setTimeZone(fnd::TimeZone::defaultZone());
        formatter.setPattern("yyyy-MM-dd HH:mm:ss");
        v = formatter.format(v.date());
    }
    if (v.isArray())
        c.values = v.array();
    else if (!v.isNilOrNull())
        c.values = fnd::Array{v};

    const auto fieldParent = c.field ? c.field->parent() : nullptr;
    if (c.field && c.field->isList() && !c.values.empty()) return listCondition(c);
    if (c.field && fieldParent && fieldParent != schema && fieldParent->isBlock() && field_.find('/') != std::string::npos)
        return blockCondition(c);
    if (auto fts = fullTextCondition(c)) return *fts;

    const std::string none = c.column;
    if (c.values.empty()) {
        if (k == 0 || k == 9) return "(" + none + " is not null)";
        if (k == 1) return dialect_ == 1 ? "(true)" : "(1)";
        if (k == 3) return "(" + none + " is null)";
        return dialect_ == 1 ? "(false)" : "(0)";
    }
    const std::string level = c.field ? c.field->dimensionLevel() : std::string();
    const bool inList = (k == 8 || k == 9) && !preQuoted_ && !(c.field && (c.field->isList() || c.field->isBlock())) &&
                        c.values.size() >= 2 && (!dimensionHasBeenResolved_ || level.size() < 2);
    const std::string orNull = k == 9 ? " or " + c.column + " is null" : "";
    if (inList) {
        std::string list;
        for (const auto& e : c.values)
            list += (list.empty() ? "" : ", ") + quotedEscapedVal(stringValueFor(e), c.field.get());
        return "(" + c.column + " " + (k == 9 ? "not " : "") + "in (" + list + ")" + orNull + ")";
    }
    return "(" + perValueConditions(c, c.values, c.column, op, false, k == 9 ? " and " : " or ") + orNull + ")";
}

std::string TQMFilter::listCondition(Context& c) {
    const unsigned k = comparison_;
    const std::string notText = k == 9 ? "not " : "";
    const std::string op = k == 9 ? "=" : sqlCompareStringForComparison(k);
    const std::string mainParent = c.schema ? c.schema->mainParentType() : std::string();
    const std::string listType = !mainParent.empty() ? sqlStringLiteral(mainParent) : c.aliasText + "h_type";
    // Inside the sub-select "not in" means "holds none of them", so the values are or-ed.
    const std::string values = perValueConditions(c, c.values, "lists.listValue", op, true, " or ");
    return "(" + c.aliasText + "h_clientId " + notText +
           "in (select clientId from TQM_lists lists where lists.type = " + listType +
           " and lists.listField = " + sqlStringLiteral(field_) + " and " + values + "))";
}

std::string TQMFilter::blockCondition(Context& c) {
    const unsigned k = comparison_;
    const std::string notText = k == 9 ? "not " : "";
    const auto blockSchema = c.field->parent();
    auto inner = initWithField(c.field->name(), value_, k == 9 ? 8u : k, dimensionHasBeenResolved_, preQuoted_);
    inner->setDialect(dialect_);
    inner->valueIsTyped_ = valueIsTyped_;
    std::string condition = inner->sqlFilterClauseWithTableName("block", blockSchema);

    // "lines[kind=x]/sku": the block field, with an optional key = value condition.
    const std::string head = field_.substr(0, field_.rfind('/'));
    const auto open = head.find('['), close = head.rfind(']');
    if (open != std::string::npos && close != std::string::npos && close > open) {
        const std::string inside = head.substr(open + 1, close - open - 1);
        const auto eq = inside.find('=');
        if (eq != std::string::npos) {
            auto extra = initWithField(inside.substr(0, eq), fnd::Value(inside.substr(eq + 1)), 8);
            extra->setDialect(dialect_);
            condition += " and " + extra->sqlFilterClauseWithTableName("block", blockSchema);
        }
    }
    const auto blockField = c.schema->blockField(field_);
    const std::string blockName = blockField ? blockField->name() : head.substr(0, open);
    const std::string table = blockSchema->tableName();
    const std::string tail = " and block.parent_fieldName = " + sqlStringLiteral(blockName) + " and " + condition + "))";
    if (dialect_ == 1) {
        if (c.schema->fieldsByName()->contains("mainItemId"))
            return "(" + c.aliasText + "mainItemId " + notText + "in (select block.parent_id from " + table +
                   " block where block.parent_type = " + sqlStringLiteral(c.schema->inhereitedType()) + tail;
        return "(" + c.aliasText + "h_id " + notText + "in (select block.parent_id from " + table +
               " block where block.parent_type = " + sqlStringLiteral(c.schema->type()) + tail;
    }
    const std::string parentType = c.schema->inhereitedType().empty() ? c.schema->type() : c.schema->inhereitedType();
    return "(" + c.aliasText + "h_clientId " + notText + "in (select block.parent_id from " + table +
           " block where +block.parent_type = " + sqlStringLiteral(parentType) + tail;
}

std::optional<std::string> TQMFilter::fullTextCondition(Context& c) {
    if (dialect_ != 0 || comparison_ != 4 || !c.field || !c.schema || c.values.empty()) return std::nullopt;
    const auto clientIdField = [&](const std::string& source) -> std::optional<std::string> {
        if (source.empty()) return std::string("h_clientId");
        for (const auto& [name, f] : c.schema->fieldsByName()->entries())
            if (f->tableSource() == source && f->tableField() == "h_clientId") return name;
        return std::nullopt;
    };
    const auto placement = [&](const TQMSchemaFieldPtr& f) {
        return f->parent() == c.schema || (f->tableSource().size() < 2 && clientIdField(f->tableSource()));
    };
    // Which schema and field hold the index.
    std::shared_ptr<TQMItemSchema> indexSchema = c.schema;
    TQMSchemaFieldPtr indexField = c.field;
    bool eligible = false;
    const std::string source = c.field->tableSource(), sourceField = c.field->tableField();
    if (c.field->searchIndexType() == "UTF8Lucene") {
        eligible = placement(c.field);
    } else if (c.schema->isClientComposite() && !c.schema->mainParentType().empty()) {
        const auto main = lookUpItemSchema(c.schema->mainParentType());
        const auto mainField = main ? main->schemaFieldForField(c.field->name()) : nullptr;
        eligible = mainField && mainField->searchIndexType() == "UTF8Lucene";
    } else if (!source.empty() && !sourceField.empty()) {
        const auto sourceSchema = lookUpItemSchema(source);
        const auto f = sourceSchema ? sourceSchema->fieldsByName()->find(sourceField) : nullptr;
        eligible = f && f->searchIndexType() == "UTF8Lucene" && placement(c.field);
    }
    if (!eligible) return std::nullopt;
    if (!source.empty() && source != c.schema->type()) {
        indexSchema = lookUpItemSchema(source);
        indexField = indexSchema ? indexSchema->fieldsByName()->find(sourceField) : nullptr;
    } else if (c.schema->isClientComposite() && !c.schema->mainParentType().empty()) {
        indexSchema = lookUpItemSchema(c.schema->mainParentType());
        indexField = indexSchema ? indexSchema->schemaFieldForField(c.field->name()) : nullptr;
    }
    if (!indexSchema || !indexField) return std::nullopt;
    const auto table = fullTextTableName(*indexSchema, indexField->searchIndex());
    if (!table) return std::nullopt;
    // Each typed word is text, never search syntax: a prefix phrase
    // ("word*"). The words are those the index's tokenizer makes, so an
    // operator word, a parenthesis, a '"' or a "'" matches as written, a
    // word ending in punctuation keeps its prefix match, and punctuation
    // alone adds no phrase (one holding no word would match no row). A
    // value of no word at all adds nothing, as an empty one. The index
    // refuses an expression of more than a few thousand phrases, so the
    // values are OR'ed and a long text's words AND'ed in SQL, each match
    // holding a bounded run of words.
    constexpr std::size_t kWordsPerMatch = 512;
    const std::string idField = clientIdField(source).value_or("h_clientId");
    const auto matching = [&](const std::string& terms) {
        return c.aliasText + idField + " in (select h_clientId from " + *table + " where " + *table + " match " +
               sqlStringLiteral(terms) + ")";
    };
    std::vector<std::vector<std::string>> wordsByValue;
    std::size_t count = 0;
    for (const auto& v : c.values) {
        wordsByValue.push_back(fullTextWords(stringValueFor(v)));
        count += wordsByValue.back().size();
    }
    const auto phrases = [](const std::vector<std::string>& words, std::size_t from, std::size_t to) {
        std::string out;
        for (std::size_t i = from; i < to; ++i) out += (out.empty() ? "\"" : " \"") + words[i] + "*\"";
        return out;
    };
    if (count <= kWordsPerMatch) {
        std::string terms;
        for (const auto& words : wordsByValue)
            if (!words.empty()) terms += (terms.empty() ? "" : " OR ") + phrases(words, 0, words.size());
        return "(" + matching(terms) + ")";
    }
    std::string anyValue;
    for (const auto& words : wordsByValue) {
        if (words.empty()) continue;
        std::string allWords;
        for (std::size_t from = 0; from < words.size(); from += kWordsPerMatch)
            allWords += (allWords.empty() ? "" : " and ") +
                        matching(phrases(words, from, std::min(words.size(), from + kWordsPerMatch)));
        anyValue += (anyValue.empty() ? "(" : " or (") + allWords + ")";
    }
    return "(" + anyValue + ")";
}

std::string TQMFilter::perValueConditions(Context& c, const fnd::Array& values, const std::string& column,
                                          const std::string& op, bool parens, const std::string& joiner) {
    const unsigned k = comparison_;
    const std::string level = c.field ? c.field->dimensionLevel() : std::string();
    std::string out;
    std::size_t count = 0;
    for (const auto& v : values) {
        const std::string s = stringValueFor(v);
        std::string left = column, right = s;
        // Code 7 swaps the sides: the value is tested against the column as a prefix.
        if (k == 7) {
            if (valueIsColumn_)
                left = s;
            else if (preQuoted_ && filterSqlIsQuotedText(s))
                left = sqlStringLiteral(s.substr(1, s.size() - 2));
            else
                left = sqlStringLiteral(s);
            right = column;
        }
        std::string condition;
        if (dimensionHasBeenResolved_ && level.size() >= 2) {
            auto display = initWithField("display", fnd::Value(right), k);
            display->setDialect(dialect_);
            display->valueIsColumn_ = k == 7;
            display->valueIsTyped_ = valueIsTyped_;
            condition = left + " in (select dim.path from " + dimensionTable() +
                        " dim where dim.level like " + sqlStringLiteral(level + "%") + " and " +
                        display->sqlFilterClauseWithTableName("dim", lookUpItemSchema("Dimension")) + ")";
        } else {
            condition = left + " " + op + " " + quotedEscapedVal(right, c.field.get(), k == 7 || valueIsColumn_);
        }
        out += (out.empty() ? "" : joiner) + condition;
        ++count;
    }
    return parens && count >= 2 ? "(" + out + ")" : out;
}

std::optional<std::string> TQMFilter::typedTextRefusal(const std::string& text) {
    if (text.find('\0') != std::string::npos) return std::string(kTypedTextHoldsNul);
    // The pattern as the local dialect writes it, less the literal's doubled quotes.
    char escapeChar = 0;
    const std::string inside = filterSqlEscapePart(text, 0, true, false, escapeChar);
    const auto quotes = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\''));
    if (inside.size() - quotes + 2 > static_cast<std::size_t>(kSqlLikePatternLimit))
        return std::string(kTypedTextTooLong);
    return std::nullopt;
}

std::string TQMFilter::quotedEscapedVal(const std::string& text, const TQMSchemaField* field, bool isColumn) {
    const unsigned k = comparison_;
    const bool likeCode = k >= 4 && k <= 7;
    // The library's own column expression is written as it is; a value quoted
    // by its caller has only its inside escaped; every other value is escaped whole.
    const bool quoted = isColumn || (preQuoted_ && filterSqlIsQuotedText(text));
    std::string t = text;
    std::string escapeClause;
    if (!isColumn) {
        const std::size_t from = quoted ? 1 : 0, length = text.size() - 2 * from;
        char escapeChar = 0;
        const std::string part =
            filterSqlEscapePart(text.substr(from, length), dialect_, likeCode, !valueIsTyped_, escapeChar);
        t = text.substr(0, from) + part + text.substr(from + length);
        if (escapeChar) escapeClause = std::string(" ESCAPE '") + escapeChar + "'";
    }

    std::string filled;
    const bool numeric = field && field->isNumeric() && isPlainNumber(t);
    if (numeric) {
        switch (k) {
        case 4: filled = "'%" + t + "%'"; break;
        case 5: filled = "'" + t + "%'"; break;
        case 6: filled = "'%" + t + "'"; break;
        case 7: filled = t + " || '%'"; break;
        default: filled = t; break;
        }
    } else if (quoted) {
        switch (k) {
        case 4: filled = "'%' || " + t + " || '%'"; break;
        case 5:
        case 7: filled = t + " || '%'"; break;
        case 6: filled = "'%' || " + t; break;
        default: filled = t; break;
        }
    } else {
        switch (k) {
        case 4: filled = "'%" + t + "%'"; break;
        case 5: filled = "'" + t + "%'"; break;
        case 6: filled = "'%" + t + "'"; break;
        case 7: filled = "'" + t + "' || '%'"; break;
        default: filled = "'" + t + "'"; break;
        }
    }
    if (dialect_ == 1 && field && field->dataType() == "date" && !likeCode && onlyDigitsAndDoubleQuotes(text))
        return "to_timestamp(" + filled + ")" + escapeClause;
    return filled + escapeClause;
}

}  // namespace tq
