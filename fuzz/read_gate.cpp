// Statement text from synced data, on a read connection with its gate shut:
// whatever the text (after the community names are completed, as the store
// does), the connection stays as it was found. No database attached, no
// temporary object, no transaction left open, LIKE still folds case, and a
// full-text search still finds what its index holds (no function swapped or
// planted its tokenizer).
// The completed names change nothing inside quoted texts, quoted names and
// comments.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sqlite3.h>

#include "datamodel/SqlText.h"
#include "store/CommunityTableNames.h"
#include "store/sqlite/SqlDatabase.h"

namespace {

struct Fixture {
    std::string folder;
    tq::SqlDatabase* reader = nullptr;

    Fixture() {
        char name[] = "/tmp/tqfuzz-gateXXXXXX";
        if (!mkdtemp(name)) std::abort();
        folder = name;
        const std::string path = folder + "/store.sqlite";
        {
            tq::SqlDatabase writer(path);
            if (!writer.open() ||
                !writer.executeUpdate("create table north_sales_Account (refnum text, name text, score int)") ||
                !writer.executeUpdate("insert into north_sales_Account values ('A1', 'Alpha', 5), ('A2', 'Beta', 7)") ||
                !writer.executeUpdate("create view north_sales_Top as select * from north_sales_Account where score > 5") ||
                !writer.executeUpdate("create virtual table north_sales_Account_FTS using fts4(content=\"north_sales_Account\", "
                                      "name, tokenize=unicode61)") ||
                !writer.executeUpdate("insert into north_sales_Account_FTS(north_sales_Account_FTS) values ('rebuild')"))
                std::abort();
        }
        // Every statement ends soon: a recursive one without end is cut.
        tq::SqlDatabase::setReadStatementTimeLimit(0.05);
        reader = new tq::SqlDatabase(path);
        reader->shutReadGate();
        if (!reader->open(tq::SqlDatabase::OpenMode::ReadOnly)) std::abort();
    }
    ~Fixture() {
        delete reader;
        std::filesystem::remove_all(folder);
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

long long firstNumber(tq::SqlDatabase& db, const std::string& sql) {
    long long value = -1;
    if (!db.forEachRowPastGate(sql, {}, [&](const tq::SqlResultSet& row) { value = row.longLongForColumn(0); }))
        std::abort();
    return value;
}

// The spans (quoted texts and names, comments) of the text, in order.
std::string spansOf(const std::string& text) {
    std::string out;
    for (const auto& span : tq::sqlTopLevelWords(text).spans) {
        out += text.substr(span.from, span.to - span.from);
        out += '\x1f';
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& f = fixture();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string sql = tq::rewriteCommunityTableNames(text, [](const std::string&) { return std::string("north"); });
    if (spansOf(sql) != spansOf(text)) std::abort();

    auto& db = *f.reader;
    {
        tq::SqlResultSet rows = db.executeQuery(sql);
        for (int i = 0; i < 1000 && rows.next(); ++i) {
        }
    }
    db.executeSingleStatementUpdate(sql);

    if (firstNumber(db, "select count(*) from pragma_database_list where name not in ('main', 'temp')") != 0) std::abort();
    if (firstNumber(db, "select count(*) from temp.sqlite_master") != 0) std::abort();
    if (sqlite3_get_autocommit(db.handle()) == 0) std::abort();
    if (firstNumber(db, "select 'ALPHA' like 'alp%'") != 1) std::abort();
    if (firstNumber(db, "select count(*) from north_sales_Account") != 2) std::abort();
    if (firstNumber(db, "select count(*) from north_sales_Account_FTS where north_sales_Account_FTS match 'ALPHA'") != 1)
        std::abort();
    return 0;
}
