/*
 * Each test starts with emptied dimension and enumeration caches, registered schemas and a few
 * seeded rows. A test renders a filter to a condition, and rowsFor runs it against the Customer
 * rows under the alias t. SetUp has to run in its order, because the block table is created from
 * its registered schema and the inserts need their tables in place. TearDown empties the caches
 * again.
 */
#pragma once
// A Customer table with list values, block rows and dimension members in a
// real SQLite store, for running rendered filter conditions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "foundation/testing/Pin.h"
#include "statements/StoreFixture.h"

namespace tqtest {

class FilterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // These caches are reached through static calls, so they don't belong to one fixture
        // object, and entries from an earlier test in the same process could otherwise be found
        // here.
        tq::TQMDimension::evictAllForTesting();
        tq::TQMEnumeration::evictAllForTesting();
        auto& st = *s.store;
        st.add(R"({"type":"Dimension","community":"north","category":"dimension","fields":[
            {"name":"path","dataType":"string"},{"name":"display","dataType":"string"},
            {"name":"sortOrder","dataType":"int"},{"name":"level","dataType":"string"},
            {"name":"parent","dataType":"string"}]})");
        st.add(R"({"type":"CustomerLine","community":"north","category":"block","fields":[
            {"name":"sku","dataType":"string"},{"name":"kind","dataType":"string"}]})",
               false);
        // The block table comes from the schema's own create statement, and the CustomerLine
        // insert further down fails without it.
        ASSERT_TRUE(st.exec(*st.schemas.at("CustomerLine")->createBlockTableSQLStatement())) << st.lastError;
        customer = st.add(R"({"type":"Customer","community":"north","category":"sales","fields":[
            {"name":"name","dataType":"string"},{"name":"qty","dataType":"int"},
            {"name":"color","dataType":"string"},{"name":"tags","dataType":"list","listElementType":"string"},
            {"name":"region","dataType":"dimension","dimensionLevel":"/Geo/Region"},
            {"name":"lines","dataType":"block","blockType":"CustomerLine"}]})");
        ASSERT_TRUE(customer);
        ASSERT_TRUE(st.exec("create table TQM_lists (clientId text, type text, listField text, listValue text)"));
        // The rows differ where operators differ: c2 holds a quote, c3 and c4 hold a percent sign,
        // c3 has no color, c4 and c5 have no qty, and c3 to c5 have no region. Changing a value
        // here changes the ids that filter tests expect.
        ASSERT_TRUE(st.exec(
            "insert into north_sales_Customer (h_clientId, h_type, name, qty, color, region) values "
            "('c1', 'Customer', 'abc', 5, 'red', '/Geo/Region[North]'),"
            "('c2', 'Customer', 'O''Neil', 10, 'blue', '/Geo/Region[South]'),"
            "('c3', 'Customer', '50%', 20, NULL, NULL),"
            "('c4', 'Customer', 'it''s 50% off', NULL, 'green', NULL),"
            "('c5', 'Customer', 'xab', NULL, 'red', NULL)"))
            << st.lastError;
        // c4 and c5 have no tags at all, so a negated tag condition must select them as well.
        ASSERT_TRUE(st.exec("insert into TQM_lists values ('c1', 'Customer', 'tags', 'a'), "
                            "('c1', 'Customer', 'tags', 'b'), ('c2', 'Customer', 'tags', 'a'), "
                            "('c3', 'Customer', 'tags', 'c')"));
        // S1 occurs under c1 with kind x and under c2 with kind y, so sku alone finds two
        // customers and sku with kind finds one.
        ASSERT_TRUE(st.exec("insert into north_block_CustomerLine (parent_id, parent_type, parent_fieldName, "
                            "parent_sequence, sku, kind) values ('c1', 'Customer', 'lines', 0, 'S1', 'x'), "
                            "('c2', 'Customer', 'lines', 0, 'S1', 'y'), ('c3', 'Customer', 'lines', 0, 'S2', 'x')"))
            << st.lastError;
        // The display texts differ from the paths stored in Customer.region, so a condition on The
        // North must go through this table to reach c1.
        ASSERT_TRUE(st.exec("insert into north_dimension_Dimension (h_clientId, path, display, level) values "
                            "('d1', '/Geo/Region[North]', 'The North', '/Geo/Region'),"
                            "('d2', '/Geo/Region[South]', 'The South', '/Geo/Region')"))
            << st.lastError;
    }
    void TearDown() override {
        tq::TQMDimension::evictAllForTesting();
        tq::TQMEnumeration::evictAllForTesting();
    }

    // The client ids the condition selects, sorted; {"<error>"} when SQLite rejects it.
    std::vector<std::string> rowsFor(const std::string& condition) {
        // The condition is pasted in as it stands, so its quoting must already be done. Without an
        // order by, the row order isn't guaranteed, hence the sort.
        auto ids = s.store->column("select t.h_clientId as id from north_sales_Customer t where " + condition, "id");
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Members are built in declaration order and destroyed in reverse, so both pins are in force
    // for the whole life of the store.
    fnd::testing::LocalePin locale_{"en_US"};
    fnd::testing::TimeZonePin zone_{"America/New_York"};
    InstalledStore s;
    std::shared_ptr<tq::TQMItemSchema> customer;
};

using Ids = std::vector<std::string>;

}  // namespace tqtest
