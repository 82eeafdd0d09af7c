#pragma once
// A network label printer on its raw TCP port. Command texts go out
// unchanged; the status is the printer's host status reply to "~HS" (three
// framed lines of comma-separated flags). Every wait on the socket is bounded
// by the time-out, so a silent printer fails instead of hanging.
//
// A status query, its whole reply included, ends within the time-out once
// the query is sent: a reply that trickles in without ending fails it.
//
// Safe to use from any thread: each send and each status query (the query
// and the reading of its reply) goes over the socket alone. A status query
// reads only its own reply: when it fails before the whole reply came (a
// time-out, a cut or overlong reply), the socket is dropped, so a late reply
// cannot be read as the answer to the next query; a failed send drops it
// too, as the printer may hold part of it. The next send or query connects
// again, as a connection of a new number (connection()). Only close() ends
// the link until open() is called again; it never waits out an operation
// under way: it shuts the socket, which ends a query at once (failed), and
// a connect under way is given up, its socket closed when the connect ends.
#include <cstdint>
#include <mutex>
#include <string>

#include "device/PrinterLink.h"

namespace dev {

class TcpPrinterLink : public PrinterLink {
  public:
    TcpPrinterLink(std::string host, int port, double timeoutSeconds = 5.0);
    ~TcpPrinterLink() override;
    TcpPrinterLink(const TcpPrinterLink&) = delete;
    TcpPrinterLink& operator=(const TcpPrinterLink&) = delete;

    bool open(fnd::Error* error) override;
    void close() override;
    bool isOpen() const override;
    std::optional<std::uint64_t> connection() const override;
    bool send(std::string_view bytes, fnd::Error* error) override;
    std::optional<PrinterStatus> status(fnd::Error* error) override;

    // The flags of a host status reply; none when it is not three framed lines
    // with the expected fields.
    static std::optional<PrinterStatus> parseHostStatus(std::string_view reply);

  private:
    class Operation;
    // Connects again after a dropped socket; false (with the error) when the
    // link is closed or the printer cannot be reached. Called in an Operation.
    bool connected(fnd::Error* error);
    // Connects, and takes the socket unless close() came meanwhile (then
    // closes it); false with the error otherwise. Called in an Operation.
    bool connectNew(fnd::Error* error);
    bool sendLocked(std::string_view bytes, fnd::Error* error);
    // Drops the socket after a failure: the next operation connects again.
    // Called in an Operation.
    void drop();

    std::string host_;
    int port_;
    double timeout_;
    // ioMutex_ is held for a whole operation; fdMutex_ only to change or
    // read the socket from outside one. fd_ changes under fdMutex_, by the
    // running operation or while none runs, so an operation reads it freely.
    std::mutex ioMutex_;
    mutable std::mutex fdMutex_;
    int fd_ = -1;
    bool dropped_ = false;  // open, its socket dropped after a failure
    // Under fdMutex_: whether an operation runs, and how many close() calls
    // came (one that came during an operation takes effect as it ends).
    bool operating_ = false;
    std::uint64_t closes_ = 0;
    std::uint64_t operationCloses_ = 0;  // closes_ when the running operation began
    std::uint64_t connections_ = 0;      // numbers connection()
};

}  // namespace dev
