#pragma once
// A network label printer on its raw TCP port. Command texts go out
// unchanged; the status is the printer's host status reply to "~HS" (three
// framed lines of comma-separated flags). Every wait on the socket is bounded
// by the time-out, so a silent printer fails instead of hanging.
//
// Safe to use from any thread: each send and each status query (the query
// and the reading of its reply) goes over the socket alone. A status query
// reads only its own reply: when it fails before the whole reply came (a
// time-out, a cut or overlong reply), the socket is dropped, so a late reply
// cannot be read as the answer to the next query; the next send or query
// connects again. Only close() ends the link until open() is called again;
// it does not wait out a query under way: it shuts the socket, which ends
// the query at once (failed).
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
    bool send(std::string_view bytes, fnd::Error* error) override;
    std::optional<PrinterStatus> status(fnd::Error* error) override;

    // The flags of a host status reply; none when it is not three framed lines
    // with the expected fields.
    static std::optional<PrinterStatus> parseHostStatus(std::string_view reply);

  private:
    // Connects again after a dropped socket; false (with the error) when the
    // link is closed or the printer cannot be reached. Called under ioMutex_.
    bool connected(fnd::Error* error);
    bool sendLocked(std::string_view bytes, fnd::Error* error);
    // Sets the socket and the dropped flag. Called under ioMutex_.
    void setSocket(int fd, bool dropped);

    std::string host_;
    int port_;
    double timeout_;
    // ioMutex_ is held for a whole operation; fdMutex_ only to change or
    // read the socket from outside one. fd_ and dropped_ change under both,
    // so either lock is enough to read them.
    std::mutex ioMutex_;
    mutable std::mutex fdMutex_;
    int fd_ = -1;
    bool dropped_ = false;  // open, its socket dropped after a failed query

};

}  // namespace dev
