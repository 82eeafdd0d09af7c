#pragma once
// Scripted answers of the transaction endpoints, set by tests: what the
// server does with one client id's submitted change, which results the
// poll leaves out, and how verification answers.
#include <set>
#include <string>

namespace syncserver {

enum class SubmitOutcome {
    Accept,                      // the default: checked, applied, confirmed with a transaction id
    AcceptWithoutTransactionId,  // applied and confirmed, but the confirmation names no transaction
    Reject,                      // refused with `reason`, nothing applied
    InProgress,                  // "TransactionInProgressForItem", nothing applied
    Omit,                        // nothing applied and no confirmation in the answer
};

struct SubmitScript {
    SubmitOutcome outcome = SubmitOutcome::Accept;
    std::string reason = "PermissionDenied";  // for Reject
    int times = -1;                           // submits it applies to; negative: until cleared
};

struct VerifyScript {
    bool willProcess = true;
    std::set<std::string> mismatched;  // server ids reported as mismatched whatever their revision
};

}  // namespace syncserver
