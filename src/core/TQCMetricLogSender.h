#pragma once
// What the library's log writer forwards to: the metric upload, which lives
// in the sync layer and installs itself on the writer.
#include <string>

#include "foundation/Value.h"

namespace tq {

class TQCMetricLogSender {
public:
    virtual ~TQCMetricLogSender() = default;
    // Writes the batch as the metric log file and starts its upload.
    virtual void sendLogItemsToServer(const fnd::Array& items) = 0;
    // Starts an upload of the waiting file.
    virtual void sendLogItemsToServer() = 0;
    // True while a metric log file waits for upload.
    virtual bool lastLogTransmissionFailed() = 0;
    // The login signed in now, as text only the sender reads.
    virtual std::string currentIdentity() { return {}; }
    // Sends a batch written under `identity` (a currentIdentity() answer)
    // only under that login.
    virtual void sendLogItemsWrittenUnder(const fnd::Array& items, const std::string& identity) {
        (void)identity;
        sendLogItemsToServer(items);
    }
};

}  // namespace tq
