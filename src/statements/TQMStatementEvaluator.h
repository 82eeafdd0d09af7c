#pragma once
// Evaluates statements against an item: short texts that mix quoted literals,
// field names, relations to other items ("Customer.name"), block paths
// ("lines/qty[sku:A2]") and library calls ("toUpper(status)"). The value is
// the statement text with every fragment replaced by its value, or the item
// or array that the last fragment yielded.
//
// Evaluation runs on the caller's thread and keeps nothing between calls,
// except the library's per-thread path and variables. Statements that would
// recurse without end (a field holding "eval(f)" evaluated through "eval(f)")
// stop at a nesting depth of 16 per thread: the fragment past the limit gives
// no value and a verbose line is logged.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "foundation/Value.h"
#include "statements/TQMItemPath.h"

namespace tq {

class TQMContext;

class TQMStatementEvaluator {
public:
    using Variables = std::optional<fnd::Dictionary>;
    static constexpr int kNestingLimit = 16;
    // The statements one outermost evaluation may evaluate within it (each
    // eval(), context default or statement value it reaches counts once):
    // the nesting limit caps the depth, this caps the work of a value that
    // names itself several times. Past it the whole evaluation gives nil.
    static constexpr int kWorkLimit = 10000;
    // The work limit in force: kWorkLimit unless a test lowered it (so that
    // it reaches the limit with less work). Process-wide, read as each
    // statement is counted. Not for applications: the limit is fixed.
    static void setWorkLimitForTesting(int statements);
    static int workLimit();

    // Full evaluation. Without a context the application's current context is
    // used; without a path, the context's path. A nil statement gives nil.
    static fnd::Value valueForStatement(const TQMItemPtr& item, const std::optional<std::string>& statement);
    static fnd::Value valueForStatementUsingPath(const TQMItemPtr& item, const std::optional<std::string>& statement,
                                                 const TQMItemPathPtr& path);
    static fnd::Value valueForStatement(const TQMItemPtr& item, const std::optional<std::string>& statement,
                                        const std::shared_ptr<TQMContext>& context, const TQMItemPathPtr& path,
                                        const Variables& variables = std::nullopt);
    // Each statement's value, same order and count (nil entries as nil values).
    static fnd::Array evaluateParameters(const TQMItemPtr& item, const std::vector<std::string>& statements);

    // Evaluation without context, path, variables or library: always text.
    static std::string valueForStatementBasic(const TQMItemPtr& item, const std::optional<std::string>& statement);

    // Cuts a statement into fragments at blanks outside double quotes; calls
    // `block` once per non-empty fragment, in order.
    static void fragment(const std::string& text, const std::function<void(const std::string&)>& block);

    // Installs the statement language where the data model and the filters
    // evaluate statements (item coordinates, filter values). Idempotent.
    static void installHooks();
};

}  // namespace tq
