#pragma once
// A log writer behind the database logger: turns saved messages into items
// and sends them to the metrics server.
#include <string>

#include "foundation/LogDispatcher.h"
#include "foundation/Value.h"

namespace tq {

class TQCDBLogWriter {
public:
    virtual ~TQCDBLogWriter() = default;

    // True while an earlier batch still waits for upload (its file exists).
    virtual bool lastLogTransmissionFailed() = 0;
    // Retries the waiting batch.
    virtual void sendLogItemsToServer() = 0;
    // Sends a new batch of converted items, in the order given.
    virtual void sendLogItemsToServer(const fnd::Array& items) = 0;
    // The login a message is written under, as text only the writer reads
    // ("" when it tells none): the database logger stamps each message with
    // it when the message comes in.
    virtual std::string currentIdentity() { return {}; }
    // Sends the items of messages stamped `identity`: only under that login
    // (kept for its return while another is signed in). By default a writer
    // that tells no identity sends them as a new batch.
    virtual void sendLogItemsWrittenUnder(const fnd::Array& items, const std::string& identity) {
        (void)identity;
        sendLogItemsToServer(items);
    }
    // The item for one saved message, or nil to drop it.
    virtual fnd::Value convertLogToItem(const fnd::LogMessage& message) = 0;
};

}  // namespace tq
