/*
 * Forwards printer calls to the link that the connection holds at that moment. The link is fetched
 * anew for each call and held as a shared pointer, so the object outlives a close of the
 * connection during the call.
 */
#include "device/Printer.h"

namespace dev {
std::shared_ptr<Printer> Printer::forConnection(const std::shared_ptr<PrinterConnection>& connection,
                                                fnd::Error* error) {
    // A null connection is treated like a closed one.
    auto link = connection ? connection->link() : nullptr;
    if (!link) {
        PrinterLink::failNotOpen(error);
        return nullptr;
    }
    // An open link is not enough: a printer must also answer on it before a Printer is made.
    if (!link->identify(error)) return nullptr;
    return std::make_shared<Printer>(connection);
}

std::shared_ptr<PrinterLink> Printer::openLink(fnd::Error* error) const {
    auto link = connection_->link();
    if (!link) PrinterLink::failNotOpen(error);
    return link;
}

std::optional<PrinterStatus> Printer::currentStatus(fnd::Error* error) const {
    auto link = openLink(error);
    return link ? link->status(error) : std::nullopt;
}

std::optional<std::uint64_t> Printer::connection() const {
    auto link = connection_->link();
    return link ? link->connection() : std::nullopt;
}

bool Printer::sendCommand(const std::string& text, fnd::Error* error) const {
    auto link = openLink(error);
    // Without a link nothing is sent, and the error openLink filled stays as it is.
    return link && link->send(text, error);
}

bool Printer::printImage(const gfx::Image& image, int x, int y, int width, int height, bool insideFormat,
                         fnd::Error* error) const {
    auto link = openLink(error);
    return link && link->printImage(image, x, y, width, height, insideFormat, error);
}

}  // namespace dev
