/*
 * Plays a printer from flags and queues set beforehand: the script setters store what should go
 * wrong, the link methods consult it, and what gets through is appended to one log that records
 * and commands read back. One mutex guards this state, so a test thread can script while another
 * prints. A successful open must come before identify, send, status and printImage, which check
 * the link first and touch neither script nor log when it is closed.
 */
#include "device/FakePrinterLink.h"

namespace dev {
void FakePrinterLink::setOpenFails(bool fails) {
    std::lock_guard lock(mutex_);
    openFails_ = fails;
}

void FakePrinterLink::setNoPrinter(std::optional<fnd::Error> error) {
    std::lock_guard lock(mutex_);
    noPrinter_ = true;
    noPrinterError_ = std::move(error);
}

void FakePrinterLink::scriptStatus(PrinterStatus status) {
    std::lock_guard lock(mutex_);
    answers_.push_back(status);
}

void FakePrinterLink::scriptStatusError(fnd::Error error) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(error));
}

void FakePrinterLink::failNextSend(fnd::Error error) {
    std::lock_guard lock(mutex_);
    sendError_ = std::move(error);
}

std::vector<FakePrinterLink::Record> FakePrinterLink::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

// Picks the command texts out of the mixed log in order: command "A", an image, command "B" gives
// "A", "B".
std::vector<std::string> FakePrinterLink::commands() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& record : records_) {
        if (record.kind == Record::Kind::Command) out.push_back(record.text);
    }
    return out;
}

int FakePrinterLink::openCount() const {
    std::lock_guard lock(mutex_);
    return openCount_;
}

bool FakePrinterLink::open(fnd::Error* error) {
    std::lock_guard lock(mutex_);
    if (openFails_) {
        fail(error, kErrorIo, "The printer does not answer.");
        return false;
    }
    // Reached only on success, so a refused open is not counted. Opening a link that is already
    // open counts again.
    open_ = true;
    ++openCount_;
    return true;
}

void FakePrinterLink::close() {
    std::lock_guard lock(mutex_);
    open_ = false;
}

bool FakePrinterLink::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

// The caller must already hold mutex_. It is not recursive, so going through isOpen here would
// deadlock.
bool FakePrinterLink::checkOpen(fnd::Error* error) const {
    if (!open_) failNotOpen(error);
    return open_;
}

bool FakePrinterLink::identify(fnd::Error* error) {
    std::lock_guard lock(mutex_);
    if (!checkOpen(error)) return false;
    if (noPrinter_) {
        // Without a scripted error the caller's error stays as it was, and the false result alone
        // tells.
        if (noPrinterError_ && error) *error = *noPrinterError_;
        return false;
    }
    return true;
}

bool FakePrinterLink::send(std::string_view bytes, fnd::Error* error) {
    std::lock_guard lock(mutex_);
    if (!checkOpen(error)) return false;
    if (sendError_) {
        if (error) *error = *sendError_;
        // The scripted failure serves one send and the failed bytes are not logged; the next send
        // goes through.
        sendError_.reset();
        return false;
    }
    Record record;
    record.text = std::string(bytes);
    records_.push_back(std::move(record));
    return true;
}

std::optional<PrinterStatus> FakePrinterLink::status(fnd::Error* error) {
    std::lock_guard lock(mutex_);
    if (!checkOpen(error)) return std::nullopt;
    if (answers_.empty()) {
        PrinterStatus ready;
        ready.isReadyToPrint = true;
        return ready;
    }
    // A copy, because pop_front destroys the element that front refers to. The last answer is
    // never popped: with A and B scripted, three queries give A, B, B.
    auto answer = answers_.front();
    if (answers_.size() > 1) answers_.pop_front();
    if (auto* failure = std::get_if<fnd::Error>(&answer)) {
        if (error) *error = *failure;
        return std::nullopt;
    }
    return std::get<PrinterStatus>(answer);
}

bool FakePrinterLink::printImage(const gfx::Image& image, int x, int y, int width, int height,
                                 bool insideFormat, fnd::Error* error) {
    std::lock_guard lock(mutex_);
    if (!checkOpen(error)) return false;
    if (image.isEmpty()) {
        fail(error, kErrorIo, "The picture cannot be printed.");
        return false;
    }
    Record record;
    record.kind = Record::Kind::Image;
    record.x = x, record.y = y, record.width = width, record.height = height;
    record.insideFormat = insideFormat;
    records_.push_back(std::move(record));
    return true;
}

}  // namespace dev
