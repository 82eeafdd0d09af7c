#include "SearchFixture.h"
#include "foundation/Thread.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace {

using searchtest::SearchFixture;
using Strings = std::vector<std::string>;

class TextSearchTest : public SearchFixture {
  protected:
    void SetUp() override {
        SearchFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(row("Product", {"P1", "S1", "Anvil"}, {"sku", "title"}));
    }
};

TEST_F(TextSearchTest, TextMatchesPathsAndRelationPathsInTheFixedTypeOrder) {
    auto results = store->searchWithText(std::string("A"), nullptr);
    // Acme; Adams by name; every contact of Acme through account.name.
    // Product has no search paths and so no matches.
    EXPECT_EQ(ids(results), (Strings{"A1", "C2", "C3", "C1"}));
    EXPECT_EQ(results->typeSectionKeys(), (Strings{"Account", "Contact"}));
    EXPECT_EQ(results->sectioning(), tq::TQMSearchResultsStatic::Sectioning::ByType);

    auto filters = store->filtersArrayForItemRelatedToPath("account.name", "Blue");
    ASSERT_TRUE(filters.has_value());
    ASSERT_EQ(filters->size(), 1u);
    EXPECT_EQ((*filters)[0]->field(), "accountCode");
    EXPECT_EQ((*filters)[0]->value(), fnd::Value("K2"));
    EXPECT_TRUE(store->filtersArrayForItemRelatedToPath("account.name", "Nothing").value().empty());
    EXPECT_TRUE(store->filtersArrayForItemRelatedToPath("nope.name", "A").value().empty());
}

TEST_F(TextSearchTest, WithoutTextEveryTypeIsListedAndAFilterNarrowsEach) {
    auto all = store->searchWithText(std::nullopt, nullptr);
    EXPECT_EQ(all->typeSectionKeys(), (Strings{"Account", "Product", "Contact", "Appointment"}));
    EXPECT_EQ(all->allItems().size(), 2u + 1u + 4u + 3u);

    auto eu = tq::TQMQueryFilter::withFilter(tq::TQMFilter::initWithField("region", fnd::Value("EU"), 8));
    EXPECT_EQ(ids(store->searchWithText(std::string(""), eu)), (Strings{"A1", "C2", "C1"}));
    EXPECT_EQ(ids(store->searchWithText(std::string("Y"), eu)), (Strings{"C1"}));
    EXPECT_EQ(eu->queryFilterClauses().size(), 1u);  // the caller's filter is not changed
}

TEST_F(TextSearchTest, ManyRelatedItemsStillAdmitTheirContacts) {
    store->writerQueue()->inTransaction([](tq::SqlDatabase& db, bool&) {
        for (int i = 0; i < 1500; ++i) {
            const std::string n = std::to_string(i);
            db.executeUpdate("insert into north_sales_Account (h_clientId, code, name) values (?, ?, ?)",
                             {fnd::Value("ZA" + n), fnd::Value("ZK" + n), fnd::Value("Zeta " + n)});
            db.executeUpdate("insert into north_sales_Contact (h_clientId, accountCode, lastName) values (?, ?, ?)",
                             {fnd::Value("ZC" + n), fnd::Value("ZK" + n), fnd::Value("Member")});
        }
    });
    auto results = store->searchWithText(std::string("Zeta"), nullptr);
    std::size_t contacts = 0;
    for (const auto& v : results->allItems()) contacts += v.objectAs<tq::TQMItem>()->header()->type() == "Contact";
    EXPECT_EQ(contacts, 1500u);
    EXPECT_EQ(store->filtersArrayForItemRelatedToPath("account.name", "Zeta")->size(), 1500u);
}

// A text the store cannot match is refused before any statement is made of
// it (none is the answer, and no read fails on it); any other text, quotes,
// "%", "_" and "\\" included, is searched for literally.
TEST_F(TextSearchTest, ATextTheStoreCannotMatchIsRefusedBeforeAnyRead) {
    struct Case {
        const char* what;
        std::string text;
        bool refused;
    };
    const Case cases[] = {
        {"a word", "Acme", false},
        {"quotes, percent, underscore, backslash", "50%_off\\ O'H", false},
        {"the wildcard marker, which is characters when typed", "~_MATCH_WILDCARD_~", false},
        {"a NUL", std::string("Ac\0me", 5), true},
        {"50,001 bytes", std::string(50001, 'a'), true},
    };
    auto reader = store->readOnlyDB();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(store->searchWithText(std::string("Acme"), nullptr), nullptr);
        const std::string before = reader->lastErrorMessage();
        auto results = store->searchWithText(c.text, nullptr);
        EXPECT_EQ(reader->lastErrorMessage(), before) << "no read failed on the text";
        if (c.refused) {
            EXPECT_EQ(results, nullptr);
            continue;
        }
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(ids(results).empty(), c.text != "Acme");
    }
}

// Rows enough that a read over them passes the point where its time limit
// is first looked at (every few thousand SQLite steps) several times over:
// the cut the tests below are about must happen.
constexpr int kTextSearchCutRows = 1000;

// A read of one type cut at its time limit fails the whole search: a part of
// the matches is never answered as all of them.
TEST_F(TextSearchTest, ASearchCutPartWayAnswersItsFailureNotPartOfTheMatches) {
    store->writerQueue()->inTransaction([](tq::SqlDatabase& db, bool&) {
        for (int i = 0; i < kTextSearchCutRows; ++i) {
            const std::string n = std::to_string(i);
            db.executeUpdate("insert into north_sales_Contact (h_clientId, accountCode, lastName) values (?, ?, ?)",
                             {fnd::Value("MC" + n), fnd::Value("K1"), fnd::Value("Adamson " + n)});
        }
    });
    storetest::ScopedReadTimeLimit limit(1e-6);
    EXPECT_EQ(store->searchWithText(std::string("Adams"), nullptr), nullptr);
    bool answered = false;
    std::shared_ptr<tq::TQMSearchResultsStatic> results = std::make_shared<tq::TQMSearchResultsStatic>();
    store->searchWithText(std::string("Adams"), nullptr, [&](const std::shared_ptr<tq::TQMSearchResultsStatic>& r) {
        answered = true;
        results = r;
    });
    fnd::testing::waitUntilIdle();
    fnd::testing::drainMainQueue();
    EXPECT_TRUE(answered);
    EXPECT_EQ(results, nullptr);
    tq::SqlDatabase::setReadStatementTimeLimit(limit.before());
    EXPECT_EQ(store->searchWithText(std::string("Adamson"), nullptr)->allItems().size(),
              std::size_t(kTextSearchCutRows));
}

// A read of the related items cut at its time limit is a failure, told apart
// from nothing related: a search through the relation never answers without
// the items it would have found there.
TEST_F(TextSearchTest, ACutReadOfRelatedItemsIsAFailureNotNothingRelated) {
    store->writerQueue()->inTransaction([](tq::SqlDatabase& db, bool&) {
        for (int i = 0; i < kTextSearchCutRows; ++i) {
            const std::string n = std::to_string(i);
            db.executeUpdate("insert into north_sales_Account (h_clientId, code, name) values (?, ?, ?)",
                             {fnd::Value("ZA" + n), fnd::Value("ZK" + n), fnd::Value("Zeta " + n)});
        }
    });
    {
        storetest::ScopedReadTimeLimit limit(1e-6);
        EXPECT_FALSE(store->filtersArrayForItemRelatedToPath("account.name", "Zeta").has_value());
    }
    EXPECT_EQ(store->filtersArrayForItemRelatedToPath("account.name", "Zeta")->size(), std::size_t(kTextSearchCutRows));
    EXPECT_TRUE(store->filtersArrayForItemRelatedToPath("account.name", "Nobody").value().empty());
}

TEST_F(TextSearchTest, BackgroundFormAnswersOnTheCallersQueueAndNeedsAHandler) {
    std::shared_ptr<tq::TQMSearchResultsStatic> results;
    store->searchWithText(std::string("Acme"), nullptr, tq::TQMDataManager::ResultsHandler());
    fnd::testing::waitUntilIdle();
    EXPECT_EQ(linesStartingWith("found "), 0);
    store->searchWithText(std::string("Acme"), nullptr,
                          [&results](const std::shared_ptr<tq::TQMSearchResultsStatic>& r) { results = r; });
    fnd::testing::waitUntilIdle();
    fnd::testing::drainMainQueue();
    EXPECT_EQ(ids(results), (Strings{"A1", "C2", "C3", "C1"}));
}

}  // namespace
