#pragma once
// The far end of a printer connection: a fake printer in memory or a
// network printer over TCP. A link is opened before use and may be opened
// again after closing. Failures answer false or none and fill the error.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/PrinterStatus.h"
#include "foundation/Error.h"
#include "graphics/Image.h"

namespace dev {

class PrinterLink {
  public:
    static constexpr const char* kErrorDomain = "dev.Printer";
    static constexpr long long kErrorNotOpen = 1;
    static constexpr long long kErrorIo = 2;
    static constexpr long long kErrorBadReply = 3;

    // Fill the error, when one is asked for, in the printer domain.
    static void fail(fnd::Error* error, long long code, const std::string& description);
    static void failNotOpen(fnd::Error* error);

    virtual ~PrinterLink() = default;

    virtual bool open(fnd::Error* error) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Whether a printer that speaks a known command language answers on the
    // open link. False with or without an error.
    virtual bool identify(fnd::Error* error) {
        (void)error;
        return isOpen();
    }
    // The connection the link holds now: a number of its own for each one
    // it makes, none while it holds none. Bytes sent and a status read while
    // it answers one number went over one connection to the printer.
    virtual std::optional<std::uint64_t> connection() const {
        return isOpen() ? std::optional<std::uint64_t>(1) : std::nullopt;
    }
    // Sends command text unchanged.
    virtual bool send(std::string_view bytes, fnd::Error* error) = 0;
    virtual std::optional<PrinterStatus> status(fnd::Error* error) = 0;
    // Prints the picture scaled to width x height dots at (x, y). By default
    // the picture goes as a one-bit graphic field in a command text, inside
    // the current label format or as a format of its own.
    virtual bool printImage(const gfx::Image& image, int x, int y, int width, int height, bool insideFormat,
                            fnd::Error* error);
};

}  // namespace dev
