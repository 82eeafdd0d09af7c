#pragma once
// A label printer behind an open connection: its status, raw command texts
// and pictures. Every call that fails answers false or none and fills the
// error when one is given.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "device/PrinterConnection.h"
#include "device/PrinterStatus.h"
#include "foundation/Error.h"
#include "graphics/Image.h"

namespace dev {

class Printer {
  public:
    // The printer on the connection; none (with or without an error) when the
    // connection is not open or no printer answers on it.
    static std::shared_ptr<Printer> forConnection(const std::shared_ptr<PrinterConnection>& connection,
                                                  fnd::Error* error);

    std::optional<PrinterStatus> currentStatus(fnd::Error* error) const;
    // The link's connection now (PrinterLink::connection); none when closed.
    std::optional<std::uint64_t> connection() const;
    // Sends printer command text (ZPL) unchanged.
    bool sendCommand(const std::string& text, fnd::Error* error) const;
    // The picture scaled to width x height dots at (x, y), inside the current
    // label format or as a label format of its own.
    bool printImage(const gfx::Image& image, int x, int y, int width, int height, bool insideFormat,
                    fnd::Error* error) const;

    explicit Printer(std::shared_ptr<PrinterConnection> connection) : connection_(std::move(connection)) {}

  private:
    std::shared_ptr<PrinterLink> openLink(fnd::Error* error) const;

    std::shared_ptr<PrinterConnection> connection_;
};

}  // namespace dev
