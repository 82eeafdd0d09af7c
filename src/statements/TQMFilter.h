#pragma once
// One condition on one field of an item type (field, value, comparison code),
// optionally holding sub-filters joined by AND (conjunction 1) or OR, so one
// filter can be a whole tree. A filter with neither field nor value is a
// container that contributes only its sub-filters.
//
// Filters render themselves as SQL conditions for the local store (dialect 0)
// or the server's relational store (dialect 1), test items in memory, and
// travel as a dictionary inside the query-filter JSON array.
//
// Rules callers keep:
// - Outside values never shape the SQL: texts are escaped and always quoted,
//   numbers on numeric fields are written bare only when they are plain
//   numbers. A filter marked preQuoted supplies its own quotes, and only a
//   value that begins and ends with "'" counts as quoted: its inside is still
//   escaped, and any other value is escaped and quoted as usual. Values are
//   written into the SQL text, not bound: a "'" is doubled, and nothing else
//   inside an SQLite text literal has a meaning. A NUL ends the statement's
//   text inside an open quoted text, so a local statement fails to prepare and
//   cannot become another; a text a person typed is refused before that
//   (typedTextRefusal).
// - In the local dialect the like codes (4-7) match "%" and "_" in a value
//   literally, through an escape character and an ESCAPE clause.
// - Rendering changes the comparison for its duration and restores it, so
//   one filter is used on one thread at a time.
//
// Comparison codes: 0 GreaterThan, 1 GreaterThanOrEqualTo, 2 LessThan,
// 3 LessThanOrEqualTo, 4 Like, 5 LikeMatchStart, 6 suffix match,
// 7 ListMatchValuePrefix, 8 Equals, 9 NotEquals, 10 IsNull, 11 is not null.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace tq {

class TQMItem;
class TQMItemSchema;
class TQMSchemaField;

class TQMFilter : public fnd::Object {
public:
    using Ptr = std::shared_ptr<TQMFilter>;

    // Constructors.
    static Ptr andFilter();
    static Ptr orFilter();
    static Ptr andFilter(const std::vector<Ptr>& filters);
    static Ptr orFilter(const std::vector<Ptr>& filters);
    static Ptr andFilterWithField(const std::string& field, const fnd::Value& value, unsigned comparison);
    static Ptr orFilterWithField(const std::string& field, const fnd::Value& value, unsigned comparison);
    static Ptr filterWithField(const std::string& field, const fnd::Value& value, unsigned comparison);
    static Ptr betweenFilterWithField(const std::string& field, const fnd::Value& low, const fnd::Value& high);
    static Ptr initWithField(const std::string& field, const fnd::Value& value, unsigned comparison,
                             bool resolvedDimension = false, bool preQuoted = false);
    // The dictionary form; dimension and enumeration dictionaries become those
    // objects. It keeps whether the value was typed (valueIsTyped), so a kept
    // typed text matches as it did; a form without the key is a value the
    // program wrote.
    static Ptr initWithDict(const fnd::Dictionary& dict);

    // Tree.
    void add(const Ptr& filter);
    const std::vector<Ptr>& subFilters() const { return subFilters_; }
    bool isContainer() const { return field_.empty() && value_.isNil(); }

    // Forms.
    fnd::Dictionary dictionaryFromFilter() const;
    fnd::Dictionary kvPairFromFilter() const;  // {field: value}, an array joined by ","
    Ptr copy() const;
    bool isEqualToFilter(const TQMFilter& other) const;

    // SQL (alias may be empty).
    std::string toSql(const std::shared_ptr<TQMItemSchema>& schema, const std::string& alias);
    std::string sqlFilterClauseWithTableName(const std::string& alias, const std::shared_ptr<TQMItemSchema>& schema);

    // In-memory test: the answer the local store's SQL gives for the item's
    // row. The like codes match through fnd::text::likeMatches (the LIKE
    // every store connection has: Unicode case folding, canonical forms);
    // equality and order compare texts as the string columns' NOCASE does
    // (fnd::text::compareNoCase: ASCII letters folded only).
    bool matchesItem(const TQMItem& item) const;
    bool matchesItemWithValue(const TQMItem& item, const fnd::Value& value) const;

    // Evaluates the value as a statement through the installed resolver
    // (the statement language installs one); a present, non-empty result
    // replaces the value.
    void resolveFiltersWithPath();
    using StatementResolver = std::function<fnd::Value(const fnd::Value& statement)>;
    static void setStatementResolver(StatementResolver resolver);

    // The one rule for a text a person typed (a search box's): none when the
    // local store can match it, else the reason to show. A screen refuses such
    // a text before any statement is made of it and says why; the list is then
    // neither empty nor unreadable. Refused: a text holding a NUL (statement
    // text ends at one), and one whose LIKE pattern (a wildcard on each side,
    // "%" and "_" escaped) is longer than kSqlLikePatternLimit: a row could
    // hold such a text, so "no matches" would be untrue, and the store fails
    // the whole read on it.
    static std::optional<std::string> typedTextRefusal(const std::string& text);
    static constexpr const char* kTypedTextHoldsNul =
        "The search text holds a NUL character, which cannot be searched for.";
    static constexpr const char* kTypedTextTooLong = "The search text is too long to search for.";

    // Inside a value the program wrote (not a typed one: valueIsTyped), matches
    // any run of characters under the like codes.
    static constexpr std::string_view kWildcardMarker = "~_MATCH_WILDCARD_~";

    // Codes and values.
    static unsigned comparisonforName(const std::optional<std::string>& name);
    static std::string comparisonStringForFilterComparision(unsigned code);
    static std::string sqlCompareStringForComparison(unsigned code);
    static std::string stringValueFor(const fnd::Value& value);

    // Properties.
    const std::string& field() const { return field_; }
    void setField(std::string v) { field_ = std::move(v); }
    const std::string& blockField() const { return blockField_; }
    void setBlockField(std::string v) { blockField_ = std::move(v); }
    const fnd::Value& value() const { return value_; }
    void setValue(fnd::Value v) { value_ = std::move(v); }
    const std::string& type() const { return type_; }
    void setType(std::string v) { type_ = std::move(v); }
    unsigned comparison() const { return comparison_; }
    void setComparison(unsigned v) { comparison_ = v; }
    const std::string& friendlyValue() const { return friendlyValue_; }
    void setFriendlyValue(std::string v) { friendlyValue_ = std::move(v); }
    const std::string& displayLabel() const { return displayLabel_; }
    void setDisplayLabel(std::string v) { displayLabel_ = std::move(v); }
    bool dimensionHasBeenResolved() const { return dimensionHasBeenResolved_; }
    void setDimensionHasBeenResolved(bool v) { dimensionHasBeenResolved_ = v; }
    bool isSearchFilter() const { return isSearchFilter_; }
    void setIsSearchFilter(bool v) { isSearchFilter_ = v; }
    bool noIndex() const { return noIndex_; }
    void setNoIndex(bool v) { noIndex_ = v; }
    bool trim() const { return trim_; }
    void setTrim(bool v) { trim_ = v; }
    bool preQuoted() const { return preQuoted_; }
    void setPreQuoted(bool v) { preQuoted_ = v; }
    // The value is a column expression the library itself wrote (a join to
    // another table of the same statement), written into the SQL as it is.
    // Never set from outside data: filters read from JSON or a dictionary
    // always leave it off.
    bool valueIsColumn() const { return valueIsColumn_; }
    void setValueIsColumn(bool v) { valueIsColumn_ = v; }
    // The value is text a person typed (a search box's, a typed filter's):
    // every character of it is matched as written, kWildcardMarker included,
    // which is a wildcard only in a value the program wrote. Carried to the
    // inner filters rendering builds; off in filters read from JSON or a
    // dictionary.
    bool valueIsTyped() const { return valueIsTyped_; }
    void setValueIsTyped(bool v) { valueIsTyped_ = v; }
    bool disableTableName() const { return disableTableName_; }
    void setDisableTableName(bool v) { disableTableName_ = v; }
    unsigned dialect() const { return dialect_; }
    void setDialect(unsigned v);  // also on every sub-filter
    unsigned conjunction() const { return conjunction_; }
    void setConjunction(unsigned v) { conjunction_ = v; }

    std::string description() const override;
    std::string className() const override { return "TQMFilter"; }
    bool isEqual(const fnd::Object& other) const override;

private:
    struct Context;
    std::string renderOwn(const std::string& alias, const std::shared_ptr<TQMItemSchema>& schema);
    std::string column(const std::string& aliasText, const TQMSchemaField* field) const;
    std::string listCondition(Context& c);
    std::string blockCondition(Context& c);
    std::optional<std::string> fullTextCondition(Context& c);
    std::string perValueConditions(Context& c, const fnd::Array& values, const std::string& column,
                                   const std::string& op, bool parens, const std::string& joiner);
    // isColumn: the text is the library's own column expression (code 7 tests
    // the value against the column), written as it is.
    std::string quotedEscapedVal(const std::string& text, const TQMSchemaField* field, bool isColumn = false);
    // caseless: equality and order fold ASCII case, as a string column's
    // NOCASE does; a list's values sit in a column without it and compare
    // exactly.
    bool testValue(const fnd::Value& itemValue, bool caseless = true) const;

    std::string field_, blockField_, type_, friendlyValue_, displayLabel_;
    fnd::Value value_;
    unsigned comparison_ = 0, dialect_ = 0, conjunction_ = 0;
    bool dimensionHasBeenResolved_ = false, isSearchFilter_ = false, noIndex_ = false, trim_ = false,
         preQuoted_ = false, disableTableName_ = false, valueIsTyped_ = false;
    // Set by the library only: on the inner filter code 7 builds over dimension
    // members, and on the join conditions of relation statements.
    bool valueIsColumn_ = false;
    std::vector<Ptr> subFilters_;
};

}  // namespace tq
