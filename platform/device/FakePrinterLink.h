#pragma once
// A printer in memory. It logs every command text and image placement in
// order, and answers as scripted: open failures, no printer behind the link,
// a failed send, and one status (or error) per query, the last answer
// repeating. Safe to use from any thread.
#include <deque>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "device/PrinterLink.h"

namespace dev {

class FakePrinterLink : public PrinterLink {
  public:
    struct Record {
        enum class Kind { Command, Image };
        Kind kind = Kind::Command;
        std::string text;  // a command
        int x = 0, y = 0, width = 0, height = 0;  // an image placement
        bool insideFormat = false;
    };

    // --- scripts
    void setOpenFails(bool fails);
    // With no printer behind the link, identify answers false, with the error when given.
    void setNoPrinter(std::optional<fnd::Error> error);
    // Queued answers of status queries; a ready printer when none is queued.
    void scriptStatus(PrinterStatus status);
    void scriptStatusError(fnd::Error error);
    void failNextSend(fnd::Error error);

    // --- what reached the printer
    std::vector<Record> records() const;
    std::vector<std::string> commands() const;
    int openCount() const;

    // --- the link
    bool open(fnd::Error* error) override;
    void close() override;
    bool isOpen() const override;
    bool identify(fnd::Error* error) override;
    bool send(std::string_view bytes, fnd::Error* error) override;
    std::optional<PrinterStatus> status(fnd::Error* error) override;
    bool printImage(const gfx::Image& image, int x, int y, int width, int height, bool insideFormat,
                    fnd::Error* error) override;

  private:
    bool checkOpen(fnd::Error* error) const;

    mutable std::mutex mutex_;
    bool open_ = false;
    bool openFails_ = false;
    int openCount_ = 0;
    bool noPrinter_ = false;
    std::optional<fnd::Error> noPrinterError_;
    std::deque<std::variant<PrinterStatus, fnd::Error>> answers_;
    std::optional<fnd::Error> sendError_;
    std::vector<Record> records_;
};

}  // namespace dev
