#pragma once
// Receipts in ZPL on a Zebra label printer reached through an accessory
// serial number: logo, header, lines, summary, footer and signature, each a
// label format of its own, built from a PrintConfig item and the cart.
//
// Values from data go into "^FD" fields; one holding "^" or "~" is written
// with "^FH\" and hex escapes so it cannot end its field or start a command.
// Every print job completes, on the main queue: YES "Print job completed",
// or NO with the reason (a printer that is not ready, a failed command, a
// printer that never became ready again, a connection that broke, went
// silent or was replaced while the receipt went out: the printer may not
// hold it whole, so it is never reported printed; nothing more of it goes
// out on the next connection, and a retry prints it whole).
//
// printReceiptForItem returns at once: the job, from its status query on,
// runs on the serial job queue of the printer bound when it was asked for,
// so a printer's jobs go out one after another, whole, and the caller's
// thread never waits on the printer. Objects bound to one serial number
// share its link and its queue, so their jobs wait for each other too; a
// printer's waits never delay another printer's jobs. A job belongs to the
// binding current when it was asked for: after an unbind or a newer binding
// it sends nothing more (it fails, "No printer is bound") and its status
// changes are no longer reported, so they never overwrite the newer
// binding's (or the unbinding's "Printer Offline").
#include <cstdint>
#include <map>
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
    // One job, start to end, on its printer's queue, on `binding`.
    void runJob(std::uint64_t binding, const std::shared_ptr<TQMItem>& cart, const std::shared_ptr<TQMItem>& config,
                const Completion& completion);
    void runJobOnBinding(const std::shared_ptr<ErrorSlot>& job, const std::shared_ptr<TQMItem>& cart,
                         const std::shared_ptr<TQMItem>& config, const Completion& completion);
    // Reports a job's status only while its binding is the latest (outside
    // a job: the latest binding).
    void reportForJob(const ErrorSlot& job, int status, const std::string& message);
    // The connection the job's receipt goes over: the link's when noted.
    void noteJobConnection(const ErrorSlot& job);
    // Whether the bound printer's link no longer holds the job's connection.
    bool jobConnectionLost(const ErrorSlot& job) const;
    // Reports the status only while `binding` is the latest; false otherwise.
    bool updateStatusForBinding(std::uint64_t binding, int status, const std::string& message);
    void setStatusLocked(int status, const std::string& message);
    // The bound printer; none (and, when asked, an error in the slot) before
    // binding, and during a job (its slot given) once its binding was
    // replaced or unbound, or its connection lost.
    std::shared_ptr<dev::Printer> boundPrinter(ErrorSlot* error) const;
    void sendCommand(const std::string& text, ErrorSlot& error);
    void printImage(const gfx::Image& image, int x, int y, int width, int height, ErrorSlot& error);
    void finishJob(const std::shared_ptr<ErrorSlot>& job, const Completion& completion);

    struct Job {
        std::uint64_t binding = 0;
        std::optional<std::uint64_t> connection;  // noted once the job's status query answered
    };
    // guards binding_, serialNumber_, runningJobs_, connection_, printer_,
    // lastMessage_ and status changes
    mutable std::mutex mutex_;
    std::uint64_t binding_ = 0;  // the latest binding (or unbind)
    std::string serialNumber_;   // of the latest binding; none after an unbind
    // Jobs under way, by their error slot (which every step of a job gets).
    std::map<const ErrorSlot*, Job> runningJobs_;
    std::shared_ptr<dev::PrinterConnection> connection_;
    std::shared_ptr<dev::Printer> printer_;
    std::string lastMessage_;
};

}  // namespace tq
