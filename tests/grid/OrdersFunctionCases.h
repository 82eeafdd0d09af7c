#pragma once
// The grids dataset's orders function (F-ORDERS, the orders of a customer)
// with a statement that runs and with one that cannot (a field the type
// does not have): the order numbers each shows, and the notice beside them
// (none, or that the list could not be read, never an empty list).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "store/TQMDataManager.h"
#include "uikit/TQKListNotReadNotice.h"

namespace gridtest {

struct OrdersFunctionCase {
    const char* name;
    const char* selectCore;
    std::vector<std::string> rows;
    std::string notice;
};

inline const OrdersFunctionCase kOrdersFunctionRuns{
    "runs", "from Acme_main_Order o where o.customerNo = %?", {"A-1", "A-3"}, ""};
inline const OrdersFunctionCase kOrdersFunctionCannotRun{
    "cannot run", "from Acme_main_Order o where o.noSuchField = %?", {}, tq::TQKListNotReadNotice::kText};

// Stores the case's statement as the orders function's.
inline void storeOrdersFunction(tq::TQMDataManager& store, const OrdersFunctionCase& c) {
    auto function = store.itemOfType("Function", "F-ORDERS");
    ASSERT_NE(function, nullptr);
    function->setValueForKey("function", fnd::Value(std::string(R"({"selectCore": ")") + c.selectCore +
                                                    R"(", "tableAlias": "o", "containsWhere": true})"));
    ASSERT_TRUE(store.saveItemsFromArray({fnd::Value(function)}));
}

}  // namespace gridtest
