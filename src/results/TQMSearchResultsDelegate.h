#pragma once
// What a result set tells the screen that reads it. Only the arrival of new
// rows is required; the other reports are sent only to a delegate whose
// implements…() flag says it wants them.
#include "foundation/Error.h"
#include "foundation/Value.h"

namespace tq::results {

class TQMSearchResults;

class TQMSearchResultsDelegate {
public:
    virtual ~TQMSearchResultsDelegate() = default;

    // Rows were added: the first rows are ready, or a further page arrived.
    virtual void searchResultsDidAddNewRows(TQMSearchResults& results) = 0;

    // The state of a server query changed.
    virtual bool implementsDidChangeState() const { return false; }
    virtual void searchResultsDidChangeState(std::int64_t /*state*/, const fnd::Dictionary& /*data*/,
                                             std::int64_t /*retry*/) {}

    // A fetch of rows failed.
    virtual bool implementsHandleFetchError() const { return false; }
    virtual void handleFetchError(const fnd::Error& /*error*/) {}
    // The same report with the set that failed, which is what the result
    // sets call: a delegate that follows one set after another tells here
    // whether the failure is the current set's or a replaced one's that was
    // still on its way. By default it is passed to handleFetchError.
    virtual void handleFetchErrorFromResults(TQMSearchResults& /*results*/, const fnd::Error& error) {
        handleFetchError(error);
    }

    // A read of rows succeeded after the set's last read had failed (a kind
    // that reads rows on demand, adding none): a screen that said the list
    // could not be read says so no longer.
    virtual bool implementsReadRecovered() const { return false; }
    virtual void searchResultsReadRecovered(TQMSearchResults& /*results*/) {}
};

}  // namespace tq::results
