#pragma once
// The names of the indexes the store derives for a table, written out by the
// tests that check them: one per listed field and one per header column, each
// "tqm_index_<table>_<column>" ("..._number" for a header date).
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tqtest {

using TableIndexFields = std::vector<std::pair<std::string, std::vector<std::string>>>;

inline void addTableIndexNames(std::set<std::string>& names, const TableIndexFields& tables) {
    for (const auto& [table, fields] : tables) {
        for (const auto& f : fields) names.insert("tqm_index_" + table + "_" + f);
        names.insert("tqm_index_" + table + "_h_clientId");
        // Header dates are indexed as the numbers they hold, under names of their own.
        for (const char* h : {"h_updatedAt", "h_createdAt", "h_processedAt"})
            names.insert("tqm_index_" + table + "_" + h + "_number");
    }
}

}  // namespace tqtest
