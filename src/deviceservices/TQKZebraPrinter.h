#pragma once
// Receipts in ZPL on a Zebra label printer reached through an accessory
// serial number: logo, header, lines, summary, footer and signature, each a
// label format of its own, built from a PrintConfig item and the cart.
//
// Values from data go into "^FD" fields; one holding "^" or "~" is written
// with "^FH\" and hex escapes so it cannot end its field or start a command.
// Every print job completes, on the main queue: YES "Print job completed",
// or NO with the reason (a printer that is not ready, a failed command, a
// printer that never became ready again).
//
// printReceiptForItem returns at once: the job, from its status query on,
// runs on a serial queue of printer jobs, so jobs go out one after another,
// whole, and the caller's thread never waits on the printer. The queue is one
// for all printer objects: objects bound to one serial number share its
// link, so their jobs wait for each other too (and jobs for two printers go
// one after the other). A job belongs to
// the binding current when it starts: after an unbind or a newer binding it
// sends nothing more (it fails, "No printer is bound") and its status
// changes are no longer reported, so they never overwrite the newer
// binding's (or the unbinding's "Printer Offline").
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "deviceservices/TQKPrinter.h"
#include "foundation/Error.h"
#include "graphics/Image.h"

namespace fnd {
class DispatchQueue;
}  // namespace fnd

namespace dev {
class Printer;
class PrinterConnection;
}  // namespace dev

namespace tq {

class TQKZebraPrinter : public TQKPrinter, public std::enable_shared_from_this<TQKZebraPrinter> {
  public:
    // The error slot of one print job: the last failure, if any.
    using ErrorSlot = std::optional<fnd::Error>;

    static std::shared_ptr<TQKZebraPrinter> create();

    std::string aboutDescription() const override { return "Zebra"; }
    bool supportsImages() const override { return true; }
    // Connects on a global queue; progress arrives as status changes. A newer
    // binding or an unbind replaces one still under way.
    void bindToPrinterWithSerialNumber(const std::string& serialNumber) override;
    // Drops the printer and its connection; the status is offline ("Printer
    // Offline") until a new binding reports.
    void unbind() override;
    void updatePrinterStatus(int status, const std::string& message) override;
    // Asks the printer (synchronously: it waits on the printer, so not on
    // the main thread) and reports what it says; nothing when no flag holds
    // or there is no printer.
    void getCurrentPrinterStatus();
    void printReceiptForItem(const std::shared_ptr<TQMItem>& cart, const std::shared_ptr<TQMItem>& config,
                             Completion completion) override;
    void printData(const fnd::Data&, Completion) override {}

    // Sections, synchronous, each sending its label format.
    void printHeaderWithConfig(const std::shared_ptr<TQMItem>& config, const std::shared_ptr<TQMItem>& cart,
                               ErrorSlot& error);
    void printBodyWithConfig(const std::shared_ptr<TQMItem>& config, const std::shared_ptr<TQMItem>& cart,
                             ErrorSlot& error);
    void printSummaryWithConfig(const std::shared_ptr<TQMItem>& config, const std::shared_ptr<TQMItem>& cart,
                                ErrorSlot& error);
    void printFooterWithConfig(const std::shared_ptr<TQMItem>& config, const std::shared_ptr<TQMItem>& cart,
                               ErrorSlot& error);
    void printSignatureWithConfig(const std::shared_ptr<TQMItem>& config, const std::shared_ptr<TQMItem>& cart,
                                  ErrorSlot& error);
    // Fetches the logo, prints it, then calls `callback` on a global queue
    // (also when there is no logo).
    void printLogoWithConfig(const std::shared_ptr<TQMItem>& config, std::shared_ptr<ErrorSlot> error,
                             std::function<void()> callback);

    // The image redrawn at `height`, the width keeping the aspect ratio
    // (single-precision factor).
    static gfx::Image imageWithImage(const gfx::Image& image, float height);
    // "^FD<value>", or "^FH\^FD<escaped>" for a value holding "^" or "~".
    static std::string fieldData(const std::string& value);
    // Base64 text (optionally a "data:" URL) to an image, through the
    // function library's decoder.
    static std::optional<gfx::Image> decodeBase64ToImage(const std::string& text);

    std::string lastStatusMessage() const;

  private:
    TQKZebraPrinter();
    // One job, start to end, on jobs_, on the binding current when it starts.
    void runJob(const std::shared_ptr<TQMItem>& cart, const std::shared_ptr<TQMItem>& config,
                const Completion& completion);
    void runJobOnBinding(const std::shared_ptr<TQMItem>& cart, const std::shared_ptr<TQMItem>& config,
                         const Completion& completion);
    // Reports a job's status only while its binding is the latest (outside
    // a job: the latest binding).
    void reportForJob(int status, const std::string& message);
    // Reports the status only while `binding` is the latest; false otherwise.
    bool updateStatusForBinding(std::uint64_t binding, int status, const std::string& message);
    void setStatusLocked(int status, const std::string& message);
    // The bound printer; none (and, when asked, an error in the slot) before
    // binding, and during a job once its binding was replaced or unbound.
    std::shared_ptr<dev::Printer> boundPrinter(ErrorSlot* error) const;
    void sendCommand(const std::string& text, ErrorSlot& error);
    void printImage(const gfx::Image& image, int x, int y, int width, int height, ErrorSlot& error);
    void finishJob(const std::shared_ptr<ErrorSlot>& error, const Completion& completion);

    mutable std::mutex mutex_;  // guards binding_, connection_, printer_, lastMessage_ and status changes
    std::uint64_t binding_ = 0;  // the latest binding (or unbind)
    std::optional<std::uint64_t> jobBinding_;  // the running job's binding
    std::shared_ptr<dev::PrinterConnection> connection_;
    std::shared_ptr<dev::Printer> printer_;
    std::string lastMessage_;
    std::shared_ptr<fnd::DispatchQueue> jobs_;  // serial, shared by all objects: one job at a time
};

}  // namespace tq
