#pragma once
// A network label printer on its raw TCP port. Command texts go out
// unchanged; the status is the printer's host status reply to "~HS" (three
// framed lines of comma-separated flags). Every wait on the socket is bounded
// by the time-out, so a silent printer fails instead of hanging.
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
    bool isOpen() const override { return fd_ >= 0; }
    bool send(std::string_view bytes, fnd::Error* error) override;
    std::optional<PrinterStatus> status(fnd::Error* error) override;

    // The flags of a host status reply; none when it is not three framed lines
    // with the expected fields.
    static std::optional<PrinterStatus> parseHostStatus(std::string_view reply);

  private:
    std::string host_;
    int port_;
    double timeout_;
    int fd_ = -1;
};

}  // namespace dev
