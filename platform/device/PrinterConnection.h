#pragma once
// A connection to the label printer paired under an accessory serial number.
// Which link serves a serial number is registered by the host (a network
// printer, or the fake printer of the demo) and by tests; a serial number
// with no link does not open. Connections to one serial number share its
// link: it opens with the first of them and closes with the last, so closing
// (or destroying) an older connection leaves a newer one's link open.
// close() never waits for an open() under way (a connect to a printer that
// is off), its own or another connection's to the same serial number: its
// own open gives up as its link answers, and closes the link unless another
// connection uses or opens it; a link another connection is opening stays.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "device/PrinterLink.h"

namespace dev {

class PrinterConnection {
  public:
    explicit PrinterConnection(std::string serialNumber) : serialNumber_(std::move(serialNumber)) {}
    ~PrinterConnection() { close(); }
    PrinterConnection(const PrinterConnection&) = delete;
    PrinterConnection& operator=(const PrinterConnection&) = delete;

    const std::string& serialNumber() const { return serialNumber_; }
    bool open();
    void close();
    bool isOpen() const;
    // The link while open; none otherwise.
    std::shared_ptr<PrinterLink> link() const;

    // --- links by serial number
    static void registerLink(const std::string& serialNumber, std::shared_ptr<PrinterLink> link);
    static void unregisterLink(const std::string& serialNumber);
    static void resetForTesting();

  private:
    std::string serialNumber_;
    mutable std::mutex mutex_;
    std::shared_ptr<PrinterLink> link_;  // set while open
    std::uint64_t closes_ = 0;           // close() calls, so an open under way sees one
};

}  // namespace dev
