// The item picker over customers in first-character sections: every row is
// listed once, under its own first character, and can be picked, whatever
// that character is, and whatever rows are added, renamed or deleted between
// the section counts and the reads of the pages, read down the list or up it.
#include <gtest/gtest.h>

#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "PickerTestSupport.h"
#include "results/TQMSearchResultsSQLitePaginated.h"

using tq::TQKItemSelectViewController;
using tq::results::TQMSearchResultsPaginated;
using tq::results::TQMSearchResultsSQLitePaginated;

namespace {

// A local search of the customers by name, two rows a page, whose section
// query and page queries wait on the store until the test lets them run:
// first the sections, then (after the test changed the store) the pages.
class SectionsHeldPaged : public TQMSearchResultsSQLitePaginated {
  public:
    explicit SectionsHeldPaged(std::shared_ptr<tq::TQMDataManager> store)
        : TQMSearchResultsSQLitePaginated(std::move(store)) {}

    static std::shared_ptr<SectionsHeldPaged> make(const std::shared_ptr<tq::TQMDataManager>& store,
                                                   const std::shared_ptr<tq::TQMQueryFilter>& filter) {
        return TQMSearchResultsPaginated::create<SectionsHeldPaged>(
            store, "from north_sales_Customer t", std::string("t"), false, std::string("name"), true,
            "Customer", filter, false, 2, false, 0u, std::string("h_clientId"), std::nullopt);
    }

    void releaseSections() {
        std::vector<std::pair<std::string, AuxCallback>> held;
        {
            std::lock_guard lock(mutex_);
            sectionsReleased_ = true;
            held.swap(sections_);
        }
        for (auto& [sql, callback] : held)
            TQMSearchResultsSQLitePaginated::executeAuxQueryAsync(sql, callback);
    }
    // Runs the page queries held so far; with `all`, also every one sent from now on.
    void releasePages(bool all = true) {
        std::vector<std::tuple<std::string, tq::results::TQMPageData::Ptr, bool>> held;
        {
            std::lock_guard lock(mutex_);
            pagesReleased_ = all;
            held.swap(pages_);
        }
        for (auto& [sql, page, forward] : held)
            TQMSearchResultsSQLitePaginated::executeQuery(sql, page, forward);
    }

  protected:
    void executeAuxQueryAsync(const std::string& sql, AuxCallback callback) override {
        {
            std::lock_guard lock(mutex_);
            if (!sectionsReleased_) {
                sections_.emplace_back(sql, std::move(callback));
                return;
            }
        }
        TQMSearchResultsSQLitePaginated::executeAuxQueryAsync(sql, std::move(callback));
    }
    void executeQuery(const std::string& sql, const tq::results::TQMPageData::Ptr& page,
                      bool forward) override {
        {
            std::lock_guard lock(mutex_);
            if (!pagesReleased_) {
                pages_.emplace_back(sql, page, forward);
                return;
            }
        }
        TQMSearchResultsSQLitePaginated::executeQuery(sql, page, forward);
    }

  private:
    std::mutex mutex_;
    bool sectionsReleased_ = false, pagesReleased_ = false;
    std::vector<std::pair<std::string, AuxCallback>> sections_;
    std::vector<std::tuple<std::string, tq::results::TQMPageData::Ptr, bool>> pages_;
};

class SectionsHeldSources : public tq::ItemPickerSources {
  public:
    explicit SectionsHeldSources(std::shared_ptr<tq::TQMDataManager> store) : store_(std::move(store)) {}
    Results searchItemsFromSQLiteOfType(const std::string&, const Filter& filter,
                                        const std::optional<std::string>&, bool) override {
        last = SectionsHeldPaged::make(store_, filter);
        return last;
    }
    std::shared_ptr<SectionsHeldPaged> last;

  private:
    std::shared_ptr<tq::TQMDataManager> store_;
};

class PickerSectionsTest : public pickertest::PickerFixture {
  protected:
    // The customers, in place of the fixture's: client id and name (none: NULL).
    void customers(const std::vector<std::pair<std::string, std::optional<std::string>>>& rows) {
        ASSERT_TRUE(write("delete from north_sales_Customer"));
        for (const auto& [id, name] : rows)
            ASSERT_TRUE(
                write("insert into north_sales_Customer (h_clientId, customerNo, name) values (?, ?, ?)",
                      {fnd::Value(id), fnd::Value(id), name ? fnd::Value(*name) : fnd::Value::null()}));
    }

    // What the list shows, top to bottom, each row read on the screen as
    // "<section title>:<first row text>", read until it no longer changes
    // (rows whose pages are still coming show blank meanwhile).
    std::vector<std::string> listed(TQKItemSelectViewController& picker) {
        std::vector<std::string> shown, before;
        for (int round = 0; round < 40; ++round) {
            shown = readRows(picker);
            settle();
            if (shown == before && shown == readRows(picker)) break;
            before = shown;
        }
        return shown;
    }
    std::vector<std::string> readRows(TQKItemSelectViewController& picker) {
        std::vector<std::string> out;
        auto table = picker.tableView();
        for (int s = 0; s < table->numberOfSections(); ++s) {
            for (int r = 0; r < table->numberOfRows(s); ++r) {
                const fnd::IndexPath path{static_cast<std::uint64_t>(s), static_cast<std::uint64_t>(r)};
                table->scrollToRow(path, ui::TableViewScrollPosition::Top, false);
                window->layoutIfNeeded();
                auto* cell = table->cellForRow(path);
                auto* label = cell ? dynamic_cast<ui::Label*>(cell->contentView().viewWithTag(100)) : nullptr;
                out.push_back(picker.results()->titleForHeaderInSection(s).value_or("?") + ":" +
                              (label ? label->text() : "<no cell>"));
            }
        }
        return out;
    }
    // The rows as the store orders them, each under its first character.
    std::vector<std::string> storeOrder() {
        std::vector<std::string> out;
        store->executeQuery(
            "select upper(substr(name, 1, 1)) as s, name from north_sales_Customer order by name, h_clientId",
            [&](const fnd::Value& row) {
                if (row.isDictionary())
                    out.push_back((row["s"].isNilOrNull() ? std::string() : row["s"].stringValue()) + ":" +
                                  (row["name"].isNilOrNull() ? std::string() : row["name"].stringValue()));
            });
        return out;
    }
    void change(const std::string& sql) { ASSERT_TRUE(write(sql)) << sql; }
    // Lets the page fetches and queries sent so far run, without running the main queue.
    static void waitForPageQueries() {
        for (int i = 0; i < 4; ++i) TQMSearchResultsSQLitePaginated::pageQueue()->sync([] {});
    }
};

// A name whose first character sorts between "Z" and "a" as bytes, or is not
// ASCII, or no name at all: the stock picker lists every customer once, under
// its own first character, in the store's order, and each row picks the
// customer it shows.
TEST_F(PickerSectionsTest, EveryCustomerIsListedOnceUnderItsOwnFirstCharacterAndPicksItself) {
    const std::vector<std::optional<std::string>> odd = {"_Intern", "[Lager]", "\\Pfad",    "]Ende",
                                                         "^Hoch",   "`Tick",   "Émile",     "éclair",
                                                         "Ōsaka",   "",        std::nullopt};
    for (const auto& name : odd) {
        SCOPED_TRACE(name ? "\"" + *name + "\"" : std::string("NULL"));
        ASSERT_NO_FATAL_FAILURE(customers({{"c1", "Adler"},
                                           {"c2", "berg"},
                                           {"c3", "Kranz"},
                                           {"c4", "Meyer"},
                                           {"c5", "mohr"},
                                           {"c6", "Zorn"},
                                           {"c7", "{Klammer"},
                                           {"c8", name}}));
        auto picker = TQKItemSelectViewController::initWithItemsOfType("Customer", nullptr, false);
        picker->setCellHeight(40);
        std::vector<std::string> picked;
        picker->setDidSelectItem([&](TQKItemSelectViewController&, const std::shared_ptr<tq::TQMItem>& item) {
            picked.push_back(item ? item->valueForKey("name").stringValue() : std::string("<nil>"));
        });
        show(picker);
        const auto shown = listed(*picker);
        EXPECT_EQ(shown, storeOrder());
        ASSERT_EQ(shown.size(), 8u);

        // Tapping each row picks the customer the row shows.
        std::vector<std::string> expected;
        auto table = picker->tableView();
        for (int s = 0; s < table->numberOfSections(); ++s)
            for (int r = 0; r < table->numberOfRows(s); ++r) {
                const fnd::IndexPath path{static_cast<std::uint64_t>(s), static_cast<std::uint64_t>(r)};
                table->scrollToRow(path, ui::TableViewScrollPosition::Top, false);
                window->layoutIfNeeded();
                auto* cell = table->cellForRow(path);
                auto* label = cell ? dynamic_cast<ui::Label*>(cell->contentView().viewWithTag(100)) : nullptr;
                expected.push_back(label ? label->text() : "<no cell>");
                table->tapRow(path);
            }
        EXPECT_EQ(picked, expected);
        navigation.reset();
        settle();
    }
}

// Sections A, B, K, M (two rows) and Z, pages of two rows. The sections are
// counted, then the store changes, then the list reads its pages down from
// the top: every row that was in the store and unchanged since the count is
// listed once, and a section found longer or shorter than counted grows or
// shrinks to its rows.
TEST_F(PickerSectionsTest, RowsAddedRenamedOrDeletedAfterTheCountHideNoOtherRowReadingDown) {
    struct Case {
        const char* change;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"insert into north_sales_Customer (h_clientId, customerNo, name) values ('c7', 'c7', 'Zahn')",
         {"A:Adler", "B:Berg", "K:Kranz", "M:Meyer", "M:Mohr", "Z:Zahn", "Z:Zorn"}},
        {"insert into north_sales_Customer (h_clientId, customerNo, name) values ('c7', 'c7', 'Mann')",
         {"A:Adler", "B:Berg", "K:Kranz", "M:Mann", "M:Meyer", "M:Mohr", "Z:Zorn"}},
        {"update north_sales_Customer set name = 'Zander' where h_clientId = 'c1'",
         {"B:Berg", "K:Kranz", "M:Meyer", "M:Mohr", "Z:Zander", "Z:Zorn"}},
        {"update north_sales_Customer set name = 'Bach' where h_clientId = 'c6'",
         {"A:Adler", "B:Bach", "B:Berg", "K:Kranz", "M:Meyer", "M:Mohr"}},
        {"delete from north_sales_Customer where h_clientId = 'c5'",
         {"A:Adler", "B:Berg", "K:Kranz", "M:Meyer", "Z:Zorn"}},
        {"insert into north_sales_Customer (h_clientId, customerNo, name) select 'n' || name, 'n', name || "
         "'x' "
         "from north_sales_Customer",
         {"A:Adler", "A:Adlerx", "B:Berg", "B:Bergx", "K:Kranz", "K:Kranzx", "M:Meyer", "M:Meyerx", "M:Mohr",
          "M:Mohrx", "Z:Zorn", "Z:Zornx"}},
    };
    auto sources = std::make_shared<SectionsHeldSources>(store);
    tq::ItemPickerSources::setShared(sources);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        ASSERT_NO_FATAL_FAILURE(customers({{"c1", "Adler"},
                                           {"c2", "Berg"},
                                           {"c3", "Kranz"},
                                           {"c4", "Meyer"},
                                           {"c5", "Mohr"},
                                           {"c6", "Zorn"}}));
        auto picker = TQKItemSelectViewController::initWithItemsOfType("Customer", nullptr, false);
        picker->setCellHeight(40);
        show(picker);
        sources->last->releaseSections();
        settle();
        ASSERT_EQ(sources->last->numberOfSections(), 5);
        ASSERT_NO_FATAL_FAILURE(change(c.change));
        sources->last->releasePages();
        EXPECT_EQ(listed(*picker), c.listed);
        navigation.reset();
        settle();
    }
}

// Sections A (three rows), B, K, M and Z, pages of two rows. The sections are
// counted, the store changes, and the user jumps to M and scrolls up row by
// row to the top: the sections above are read from their ends, and still
// every row unchanged since the count is listed once, under its own letter.
TEST_F(PickerSectionsTest, RowsAddedOrDeletedAfterTheCountHideNoOtherRowScrollingUp) {
    struct Case {
        const char* change;
        std::vector<std::string> listed;
        // With the first page read before the count, where it differs: a row
        // added ahead of rows already read shows once that part is read again.
        std::vector<std::string> listedAfterAnEarlyFirstPage = {};
    };
    const Case cases[] = {
        {"delete from north_sales_Customer where h_clientId = 'c4'",
         {"A:Adler", "A:Ahrens", "A:Arndt", "K:Kranz", "M:Mohr", "Z:Zorn"}},
        {"insert into north_sales_Customer (h_clientId, customerNo, name) values ('c8', 'c8', 'Brandt')",
         {"A:Adler", "A:Ahrens", "A:Arndt", "B:Berg", "B:Brandt", "K:Kranz", "M:Mohr", "Z:Zorn"}},
        {"insert into north_sales_Customer (h_clientId, customerNo, name) values ('c8', 'c8', 'Aal')",
         {"A:Aal", "A:Adler", "A:Ahrens", "A:Arndt", "B:Berg", "K:Kranz", "M:Mohr", "Z:Zorn"},
         {"A:Adler", "A:Ahrens", "A:Arndt", "B:Berg", "K:Kranz", "M:Mohr", "Z:Zorn"}},
        {"insert into north_sales_Customer (h_clientId, customerNo, name) values ('c8', 'c8', 'Alt')",
         {"A:Adler", "A:Ahrens", "A:Alt", "A:Arndt", "B:Berg", "K:Kranz", "M:Mohr", "Z:Zorn"}},
        {"delete from north_sales_Customer where h_clientId = 'c2'",
         {"A:Adler", "A:Arndt", "B:Berg", "K:Kranz", "M:Mohr", "Z:Zorn"}},
    };
    auto sources = std::make_shared<SectionsHeldSources>(store);
    tq::ItemPickerSources::setShared(sources);
    for (const auto& c : cases)
        for (bool firstPageFirst : {true, false}) {
            SCOPED_TRACE(c.change);
            SCOPED_TRACE(firstPageFirst ? "first page before the count" : "first page after the change");
            ASSERT_NO_FATAL_FAILURE(customers({{"c1", "Adler"},
                                               {"c2", "Ahrens"},
                                               {"c3", "Arndt"},
                                               {"c4", "Berg"},
                                               {"c5", "Kranz"},
                                               {"c6", "Mohr"},
                                               {"c7", "Zorn"}}));
            auto picker = TQKItemSelectViewController::initWithItemsOfType("Customer", nullptr, false);
            show(picker);
            // Two rows fill the list: only the rows around the place shown are read.
            auto table = picker->tableView();
            picker->setCellHeight(static_cast<float>(table->bounds().size.height / 2));
            table->reloadData();
            window->layoutIfNeeded();
            if (firstPageFirst) {
                sources->last->releasePages(false);
                settle();
            }
            sources->last->releaseSections();
            settle();
            ASSERT_EQ(sources->last->numberOfSections(), 5);
            ASSERT_NO_FATAL_FAILURE(change(c.change));
            sources->last->releasePages();
            settle();

            table->scrollToRow(fnd::IndexPath{3, 0}, ui::TableViewScrollPosition::Top, false);
            window->layoutIfNeeded();
            settle();
            // A quick scroll: the list's reloads wait on the main queue until it
            // stops, while each row that comes into view is read.
            for (int step = 0; step < 40 && table->contentOffset().y > 0; ++step) {
                table->scrollTo(
                    fnd::Point{0, std::max(0.0, table->contentOffset().y - picker->cellHeight())});
                window->layoutIfNeeded();
                waitForPageQueries();
            }
            settle();
            EXPECT_EQ(listed(*picker), firstPageFirst && !c.listedAfterAnEarlyFirstPage.empty()
                                           ? c.listedAfterAnEarlyFirstPage
                                           : c.listed);
            navigation.reset();
            settle();
        }
}

// The stock local search with two rows a page, not held.
class TwoRowPagesSources : public tq::ItemPickerSources {
  public:
    Results searchItemsFromSQLiteOfType(const std::string&, const Filter& filter,
                                        const std::optional<std::string>&, bool) override {
        return TQMSearchResultsSQLitePaginated::create("from north_sales_Customer t", std::string("t"), false,
                                                       std::string("name"), true, "Customer", filter, false, 2,
                                                       false);
    }
};

// The picker has read the rows on screen (two fill it) when a sync renames,
// deletes or adds customers; the user then reads the list down to its end
// and taps every row: each customer is listed once, in the store's order,
// under its own letter, and each tap picks the customer its row shows.
TEST_F(PickerSectionsTest, AfterASyncRenamesCustomersEachIsListedOnceAndATapPicksTheRowShown) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> saves;  // client id, name ("" deletes)
    };
    const Case cases[] = {
        {"a row read renamed to a letter not read yet", {{"c1", "Zander"}}},
        {"a row not read renamed to the letter on screen", {{"c6", "Albers"}}},
        {"one deleted and one added", {{"c4", ""}, {"c7", "Ahorn"}}},
    };
    tq::ItemPickerSources::setShared(std::make_shared<TwoRowPagesSources>());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(customers({{"c1", "Adler"},
                                           {"c2", "Berg"},
                                           {"c3", "Kranz"},
                                           {"c4", "Meyer"},
                                           {"c5", "Mohr"},
                                           {"c6", "Zorn"}}));
        auto picker = TQKItemSelectViewController::initWithItemsOfType("Customer", nullptr, false);
        std::vector<std::string> picked;
        picker->setDidSelectItem([&](TQKItemSelectViewController&, const std::shared_ptr<tq::TQMItem>& item) {
            picked.push_back(item ? item->valueForKey("name").stringValue() : std::string("<nil>"));
        });
        show(picker);
        auto table = picker->tableView();
        picker->setCellHeight(static_cast<float>(table->bounds().size.height / 2));
        table->reloadData();
        window->layoutIfNeeded();
        settle();
        ASSERT_EQ(readRows(*picker).front(), "A:Adler");

        for (const auto& [id, name] : c.saves) {
            auto item = store->itemInstanceForTypeName("Customer");
            item->header()->setClientId(id);
            item->header()->setRevisionId("r2");
            item->setValueForKey("customerNo", fnd::Value(id));
            item->setValueForKey("name", fnd::Value(name.empty() ? std::string("-") : name));
            if (name.empty())
                ASSERT_TRUE(store->deleteItems({fnd::Value(item)}));
            else
                ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(item)}, false));
        }
        settle();
        const auto shown = listed(*picker);
        EXPECT_EQ(shown, storeOrder());

        std::vector<std::string> expected;
        for (int s = 0; s < table->numberOfSections(); ++s)
            for (int r = 0; r < table->numberOfRows(s); ++r) {
                const fnd::IndexPath path{static_cast<std::uint64_t>(s), static_cast<std::uint64_t>(r)};
                table->scrollToRow(path, ui::TableViewScrollPosition::Top, false);
                window->layoutIfNeeded();
                auto* cell = table->cellForRow(path);
                auto* label = cell ? dynamic_cast<ui::Label*>(cell->contentView().viewWithTag(100)) : nullptr;
                expected.push_back(label ? label->text() : "<no cell>");
                table->tapRow(path);
            }
        EXPECT_EQ(picked, expected);
        navigation.reset();
        settle();
    }
}

}  // namespace
