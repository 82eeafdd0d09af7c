// Query-filter JSON from saved searches and definitions: reading any text
// must not crash, rendering must not crash in either dialect, and once read
// a query filter writes JSON that reads back to the same SQL.
#include <cstddef>
#include <cstdint>
#include <string>

#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "statements/TQMQueryFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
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
