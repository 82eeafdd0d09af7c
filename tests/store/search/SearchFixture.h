/*
 * Builds the small data set that the search tests share, and offers helpers to insert rows, fetch
 * items and reduce results to client ids. SetUp opens the store with the schemas, registers the
 * relationships, saves the list settings and then inserts the rows, so a derived fixture must run
 * it before adding rows of its own. Many expected lists in the tests are worked out from these
 * exact values, so changing a row, a list setting or a relationship can shift results in several
 * tests at once.
 */
#pragma once
// A store with accounts, contacts, appointments, notes (blocks of an
// account) and edges, their relationships and list settings.
#include <string>
#include <vector>

#include "../frame/StoreFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMRelationshipSchema.h"
#include "datamodel/TQMSearchResultsStatic.h"

namespace searchtest {

// Some gaps are used by tests: Edge has no primary field, so it cannot be the far end of an edge
// query. The notes field makes Note a block type, whose rows point back to their account through
// parent columns.
inline const std::vector<const char*> kSchemas = {
    R"({"type":"Note","category":"block","community":"north","fields":[{"name":"topic","dataType":"string"}]})",
    R"({"type":"Account","category":"sales","community":"north","fields":[
        {"name":"code","dataType":"string","primary":true},{"name":"name","dataType":"string"},
        {"name":"region","dataType":"string"},
        {"name":"notes","dataType":"list","listElementType":"block","blockType":"Note"}]})",
    R"({"type":"Contact","category":"sales","community":"north","fields":[
        {"name":"contactId","dataType":"string","primary":true},{"name":"accountCode","dataType":"string"},
        {"name":"lastName","dataType":"string"},{"name":"status","dataType":"string"},
        {"name":"region","dataType":"string"}]})",
    R"({"type":"Appointment","category":"sales","community":"north","fields":[
        {"name":"apptId","dataType":"string","primary":true},{"name":"contactId","dataType":"string"},
        {"name":"subject","dataType":"string"}]})",
    R"({"type":"Product","category":"sales","community":"north","fields":[
        {"name":"sku","dataType":"string","primary":true},{"name":"title","dataType":"string"}]})",
    R"({"type":"Edge","category":"sales","community":"north","fields":[
        {"name":"fromType","dataType":"string"},{"name":"fromId","dataType":"string"},
        {"name":"toType","dataType":"string"},{"name":"toId","dataType":"string"}]})",
    R"({"type":"Definition","category":"config","community":"north","fields":[
        {"name":"defType","dataType":"string"},{"name":"type","dataType":"string"},
        {"name":"definition","dataType":"string"}]})",
};

// Entries of fromField and toField pair up by position. In openContacts, code goes with
// accountCode and the literal "Closed" with status. The form notes/topic reads a field of the
// blocks held in a list field.
inline const std::vector<const char*> kRelationships = {
    R"({"name":"accountContacts","fromType":"Account","toType":"Contact","fromField":["code"],"toField":["accountCode"]})",
    R"({"name":"regionContacts","fromType":"Account","toType":"Contact","fromField":["region"],"toField":["region"]})",
    R"({"name":"contactAppointments","fromType":"Contact","toType":"Appointment","fromField":["contactId"],
        "toField":["contactId"]})",
    R"({"name":"openContacts","fromType":"Account","toType":"Contact","fromField":["code","!\"Closed\""],
        "toField":["accountCode","status"]})",
    R"({"name":"noteContacts","fromType":"Account","toType":"Contact","fromField":["notes/topic"],
        "toField":["lastName"]})",
    R"({"name":"account","fromType":"Contact","toType":"Account","fromField":["accountCode"],"toField":["code"]})",
};

class SearchFixture : public storetest::StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before the store is used.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openWithSchemas(kSchemas));
        for (const char* json : kRelationships) {
            ASSERT_TRUE(store->processRelationshipSchema(tq::TQMRelationshipSchema::initWithJSONString(json), json));
        }
        // Sets the order C2, C3, C1 for K1's contacts that many tests expect. The entry
        // account.name is a relation path and not a column of Contact, which the index test relies
        // on.
        cellDef("Contact", R"({"sectionBy":"status","orderBy":"lastName","searchOn":["lastName","account.name"]})");
        cellDef("Account", R"({"orderBy":"name","searchOn":["name"]})");
        // Accounts: K1 (EU) with contacts C1..C3, K2 (US) with C4.
        ASSERT_NO_FATAL_FAILURE(row("Account", {"A1", "K1", "Acme", "EU"}, {"code", "name", "region"}));
        // The quote in the client id is deliberate test data: statements that write ids as text
        // must escape it.
        ASSERT_NO_FATAL_FAILURE(row("Account", {"A'2", "K2", "Blue Lake", "US"}, {"code", "name", "region"}));
        ASSERT_NO_FATAL_FAILURE(row("Contact", {"C1", "P1", "K1", "Young", "Open", "EU"},
                                    {"contactId", "accountCode", "lastName", "status", "region"}));
        ASSERT_NO_FATAL_FAILURE(row("Contact", {"C2", "P2", "K1", "Adams", "Closed", "EU"},
                                    {"contactId", "accountCode", "lastName", "status", "region"}));
        // C3 belongs to K1 but lies in the US, so accountContacts finds it and regionContacts from
        // A1 does not. The union test needs this difference.
        ASSERT_NO_FATAL_FAILURE(row("Contact", {"C3", "P3", "K1", "Smith", "Open", "US"},
                                    {"contactId", "accountCode", "lastName", "status", "region"}));
        ASSERT_NO_FATAL_FAILURE(row("Contact", {"C4", "P4", "K2", "Brown", "Open", "US"},
                                    {"contactId", "accountCode", "lastName", "status", "region"}));
        ASSERT_NO_FATAL_FAILURE(
            row("Appointment", {"M1", "X1", "P1", "Kickoff"}, {"apptId", "contactId", "subject"}));
        ASSERT_NO_FATAL_FAILURE(
            row("Appointment", {"M2", "X2", "P3", "Review"}, {"apptId", "contactId", "subject"}));
        // Belongs to C4 and so to K2, which lets tests see that a path from A1 leaves it out.
        ASSERT_NO_FATAL_FAILURE(
            row("Appointment", {"M3", "X3", "P4", "Other"}, {"apptId", "contactId", "subject"}));
    }

    void cellDef(const std::string& type, const std::string& json) {
        auto item = store->itemInstanceForTypeName("Definition");
        // The id is built from the type, as in "D-Contact", which keeps the definitions of
        // different types apart.
        item->header()->setClientId("D-" + type);
        item->setValueForKey("defType", fnd::Value("cellDef"));
        item->setValueForKey("type", fnd::Value(type));
        item->setValueForKey("definition", fnd::Value(json));
        // List settings go in through the store's own update call, not as a plain row insert like
        // the sales data.
        store->updateDefinitionItem(item);
    }

    // Inserts one row: client id first, then the values of the columns.
    void row(const std::string& type, const std::vector<std::string>& values, const std::vector<std::string>& columns) {
        // The table prefix is fixed, so this works for types of category sales in community north.
        // Values must hold one entry more than columns. Type and column names go into the SQL as
        // they are.
        std::string sql = "insert into north_sales_" + type + " (h_clientId";
        // The first mark stands for h_clientId. With the columns sku and title the statement
        // becomes "insert into north_sales_Product (h_clientId, sku, title) values (?, ?, ?)".
        std::string marks = "?";
        for (const auto& c : columns) {
            sql += ", " + c;
            marks += ", ?";
        }
        // Values are bound, so a code such as A'7 needs no escaping by the caller.
        fnd::Array args;
        for (const auto& v : values) args.push_back(fnd::Value(v));
        // The assertion leaves only this function, which is why callers wrap row in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(write(sql + ") values (" + marks + ")", args)) << sql;
    }

    std::shared_ptr<tq::TQMItem> item(const std::string& type, const std::string& id) {
        auto found = store->itemOfType(type, id);
        // A fatal assertion cannot be used in a function that returns a value, so a missing item
        // is reported and null is still handed to the caller.
        EXPECT_NE(found, nullptr) << type << " " << id;
        return found;
    }

    // Keeps the order of the items, so comparisons also check sorting. Entries must be items, as
    // the cast result is used without a null check.
    static std::vector<std::string> ids(const fnd::Array& items) {
        std::vector<std::string> out;
        for (const auto& v : items) out.push_back(v.objectAs<tq::TQMItem>()->header()->clientId());
        return out;
    }
    static std::vector<std::string> ids(const std::shared_ptr<tq::TQMSearchResultsStatic>& results) {
        return results ? ids(results->allItems()) : std::vector<std::string>{"<none>"};
    }

    int linesStartingWith(const std::string& prefix) {
        int n = 0;
        // rfind with position 0 looks at the start of the line only, so text further along does
        // not count.
        for (const auto& line : log->lines()) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
};

}  // namespace searchtest
