#pragma once
// Checks of the store's index runs and optimization, shared by the search
// tests over a store filled from schemas and the tests after a real first
// sync.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "datamodel/TQMIndex.h"
#include "foundation/LogDispatcher.h"
#include "store/TQMDataManager.h"

namespace tqtest {

// The names of the store's own indexes ("tqm_index_...") in the database.
inline std::set<std::string> storeIndexNames(tq::TQMDataManager& store) {
    std::set<std::string> names;
    auto rows = store.executeSelect(
        "select name from sqlite_master where type = 'index' and name like 'tqm_index_%'");
    while (rows.next()) names.insert(rows.stringForColumn(0));
    return names;
}

// Whether the relation path "account.name" among Contact's "searchOn"
// entries was among the indexes tried.
inline bool relationPathIndexTried(tq::TQMDataManager& store) {
    for (const auto& index : store.indexesToCreate())
        if (index->fields() == std::vector<std::string>{"account.name"}) return true;
    return false;
}

// A second index run adds nothing: the indexes to create and the database's
// indexes stay as the first run left them.
inline void expectSecondIndexRunAddsNothing(tq::TQMDataManager& store,
                                            const std::set<std::string>& expected) {
    const auto count = store.indexesToCreate().size();
    store.createIndexesWithStatusBlock({});
    EXPECT_EQ(store.indexesToCreate().size(), count);
    EXPECT_EQ(storeIndexNames(store), expected);
}

// The optimization's step texts, in the order they come.
inline const std::vector<std::string> kOptimizationSteps = {"Indexing Data...", "Creating Composite Views...",
                                                            "Generating word lookups...",
                                                            "Optimizing Dimensions...", "Done!"};

// The step texts among the status texts an optimization reported (sub-steps
// report between them), in order.
inline std::vector<std::string> optimizationSteps(const std::vector<std::string>& statuses) {
    const std::set<std::string> steps(kOptimizationSteps.begin(), kOptimizationSteps.end());
    std::vector<std::string> out;
    for (const auto& text : statuses)
        if (steps.count(text)) out.push_back(text);
    return out;
}

// How many "RegistrationCompleted" metrics (flag 32) were logged.
inline int registrationMetricCount(const std::vector<fnd::LogMessage>& messages) {
    int count = 0;
    for (const auto& m : messages)
        if (m.flag == 32 && m.message.find("/Data/action[RegistrationCompleted]") != std::string::npos)
            ++count;
    return count;
}

}  // namespace tqtest
