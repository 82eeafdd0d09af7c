/*
 * Pairs each filter with the condition text it renders to and the ids that text selects, so a test
 * can check wording and effect separately. The cases cover text search, nulls, lists, block rows,
 * dimensions and values containing SQL. Ids depend on the seeded rows, so rows and expectations
 * have to change together.
 */
#pragma once
// Filter conditions with their exact SQL and the client ids they select from
// the Customer rows c1...c5 of the filter fixtures (the statement-level fake
// store and the real store run the same table).
#include <string>
#include <vector>

#include "datamodel/TQMDimension.h"
#include "foundation/Value.h"
#include "statements/TQMFilter.h"

namespace tqtest {

struct FilterRowCase {
    tq::TQMFilter::Ptr filter;
    std::string sql;
    // Keep these ascending: the fixture's rowsFor returns sorted ids, and vectors compare element
    // by element.
    std::vector<std::string> rows;
};

// The filters are built anew on each call, so the dimension lookup runs when the caller asks and
// not during static initialisation.
inline std::vector<FilterRowCase> filterRowCases() {
    using tq::TQMFilter;
    // A nil value with code 8 renders as "is null", because in SQL "= null" is true for no row.
    const fnd::Value none;
    // The negated form adds "is null", since "not in" yields null for a missing color and c3 would
    // be lost. c4 is selected because it is green.
    const fnd::Array redBlue{fnd::Value("red"), fnd::Value("blue")};
    // Equality with a list means holding at least one element: c1 has a and b, c2 has just a, and
    // both match.
    const fnd::Array ab{fnd::Value("a"), fnd::Value("b")};
    // A percent sign in searched text is escaped as !%, while the outer ones stay wildcards. In
    // lines[kind=x]/sku the bracket adds a condition on the same block row, which drops c2, whose
    // S1 has kind y. Negated list and block cases also select customers with no such rows. "The
    // North" is looked up by display text and leads to a path, then to c1. An empty list renders
    // as a constant: (0) for code 2 selects nothing, (1) for code 1 selects everything.
    return {
        {TQMFilter::filterWithField("name", "ab", 4), "(t.'name' like '%ab%')", {"c1", "c5"}},
        {TQMFilter::filterWithField("name", "ab", 5), "(t.'name' like 'ab%')", {"c1"}},
        {TQMFilter::filterWithField("name", "O'Neil", 8), "(t.'name' = 'O''Neil')", {"c2"}},
        {TQMFilter::filterWithField("name", "50%", 8), "(t.'name' = '50%')", {"c3"}},
        {TQMFilter::filterWithField("name", "it's 50%", 4),
         "(t.'name' like '%it''s 50!%%' ESCAPE '!')",
         {"c4"}},
        {TQMFilter::filterWithField("color", "red", 9),
         "(t.'color' != 'red' or t.'color' is null)",
         {"c2", "c3", "c4"}},
        {TQMFilter::filterWithField("color", none, 8), "(t.'color' is null)", {"c3"}},
        {TQMFilter::filterWithField("color", redBlue, 8),
         "(t.'color' in ('red', 'blue'))",
         {"c1", "c2", "c5"}},
        {TQMFilter::filterWithField("color", redBlue, 9),
         "(t.'color' not in ('red', 'blue') or t.'color' is null)",
         {"c3", "c4"}},
        {TQMFilter::filterWithField("tags", "a", 9),
         "(t.h_clientId not in (select clientId from TQM_lists lists where lists.type = t.h_type and "
         "lists.listField = 'tags' and lists.listValue = 'a'))",
         {"c3", "c4", "c5"}},
        {TQMFilter::filterWithField("tags", ab, 8),
         "(t.h_clientId in (select clientId from TQM_lists lists where lists.type = t.h_type and "
         "lists.listField = 'tags' and (lists.listValue = 'a' or lists.listValue = 'b')))",
         {"c1", "c2"}},
        {TQMFilter::filterWithField("tags", ab, 9),
         "(t.h_clientId not in (select clientId from TQM_lists lists where lists.type = t.h_type and "
         "lists.listField = 'tags' and (lists.listValue = 'a' or lists.listValue = 'b')))",
         {"c3", "c4", "c5"}},  // holds none of them
        {TQMFilter::filterWithField("lines[kind=x]/sku", "S1", 8),
         "(t.h_clientId in (select block.parent_id from north_block_CustomerLine block where "
         "+block.parent_type = 'Customer' and block.parent_fieldName = 'lines' and (block.'sku' = 'S1') and "
         "(block.'kind' = 'x')))",
         {"c1"}},
        {TQMFilter::filterWithField("lines/sku", "S1", 9),
         "(t.h_clientId not in (select block.parent_id from north_block_CustomerLine block where "
         "+block.parent_type = 'Customer' and block.parent_fieldName = 'lines' and (block.'sku' = 'S1')))",
         {"c3", "c4", "c5"}},
        {TQMFilter::initWithField("region", "The North", 8, true),
         "(t.'region' in (select dim.path from north_dimension_Dimension dim where dim.level like "
         "'/Geo/Region%' and (dim.'display' = 'The North')))",
         {"c1"}},
        {TQMFilter::filterWithField("region",
                                    fnd::Value(tq::TQMDimension::dimensionForPath("/Geo/Region[South]")), 8),
         "(t.'region' = '/Geo/Region[South]')",
         {"c2"}},
        {TQMFilter::filterWithField("qty", 10, 8), "(t.'qty' = 10)", {"c2"}},
        {TQMFilter::filterWithField("qty", fnd::Array{}, 2), "(0)", {}},
        {TQMFilter::filterWithField("qty", fnd::Array{}, 1), "(1)", {"c1", "c2", "c3", "c4", "c5"}},
        // Outside text cannot change the shape of the statement.
        {TQMFilter::filterWithField("name", "' OR 1=1 OR '", 8), "(t.'name' = ''' OR 1=1 OR ''')", {}},
        {TQMFilter::filterWithField("qty", "1 OR 1=1", 8), "(t.'qty' = '1 OR 1=1')", {}},
        {TQMFilter::filterWithField("name", "x' OR 'a'='a", 4), "(t.'name' like '%x'' OR ''a''=''a%')", {}},
    };
}

}  // namespace tqtest
