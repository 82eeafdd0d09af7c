// Query-filter JSON from saved searches and definitions: reading any text
// must not crash, rendering must not crash in either dialect, and once read
// a query filter writes JSON that reads back to the same SQL. The same bytes
// typed into a search box: a text the store can match (not refused) stays
// data, inside the condition's quoted texts, in the local dialect.
#include <cstddef>
#include <cstdint>
#include <string>

#include "datamodel/SqlText.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"

namespace {

// The condition with its quoted texts and names taken out: what is left is
// statement text, which a typed value must never change.
std::string skeleton(const std::string& sql) {
    std::string out;
    std::size_t at = 0;
    for (const auto& span : tq::sqlTopLevelWords(sql).spans) {
        out += sql.substr(at, span.from - at) + '\x1f';
        at = span.to;
    }
    return out + sql.substr(at);
}

std::string condition(const std::string& typed, unsigned code) {
    auto filter = tq::TQMFilter::initWithField("name", fnd::Value(typed), code);
    filter->setValueIsTyped(true);
    return filter->sqlFilterClauseWithTableName("t", nullptr);
}

void typedTextStaysData(const std::string& text) {
    if (tq::TQMFilter::typedTextRefusal(text)) return;
    for (const unsigned code : {4u, 5u, 8u}) {
        const std::string sql = condition(text, code);
        if (sql.find('\0') != std::string::npos) __builtin_trap();
        // A plain word's shape, or a word's with an escaped "%" (its ESCAPE clause).
        const std::string shape = skeleton(sql);
        if (shape != skeleton(condition("x", code)) && shape != skeleton(condition("x%", code)))
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    typedTextStaysData(text);
    const auto first = tq::TQMQueryFilter::initWithJSONString(text);
    for (const auto& f : first->allFilters()) f->setDialect(1);
    (void)first->toSql(nullptr);
    for (const auto& f : first->allFilters()) f->setDialect(0);
    (void)first->toSql(nullptr);

    const auto second = tq::TQMQueryFilter::initWithJSONString(first->JSONString());
    const auto third = tq::TQMQueryFilter::initWithJSONString(second->JSONString());
    if (second->toSql(nullptr) != third->toSql(nullptr)) __builtin_trap();

    // Placeholders made for looked-up paths would otherwise pile up across runs.
    tq::TQMDimension::evictAllForTesting();
    tq::TQMEnumeration::evictAllForTesting();
    return 0;
}
