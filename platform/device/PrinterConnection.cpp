#include "device/PrinterConnection.h"

namespace dev {
namespace {

std::mutex registryMutex;
std::map<std::string, std::shared_ptr<PrinterLink>>& registry() {
    static std::map<std::string, std::shared_ptr<PrinterLink>> links;
    return links;
}

std::shared_ptr<PrinterLink> linkFor(const std::string& serialNumber) {
    std::lock_guard lock(registryMutex);
    auto found = registry().find(serialNumber);
    return found == registry().end() ? nullptr : found->second;
}

}  // namespace

void PrinterConnection::registerLink(const std::string& serialNumber, std::shared_ptr<PrinterLink> link) {
    std::lock_guard lock(registryMutex);
    if (link) {
        registry()[serialNumber] = std::move(link);
    } else {
        registry().erase(serialNumber);
    }
}

void PrinterConnection::unregisterLink(const std::string& serialNumber) { registerLink(serialNumber, nullptr); }

void PrinterConnection::resetForTesting() {
    std::lock_guard lock(registryMutex);
    registry().clear();
}

bool PrinterConnection::open() {
    std::lock_guard lock(mutex_);
    if (link_) return true;
    auto link = linkFor(serialNumber_);
    if (!link || !link->open(nullptr)) return false;
    link_ = std::move(link);
    return true;
}

void PrinterConnection::close() {
    std::lock_guard lock(mutex_);
    if (link_) link_->close();
    link_.reset();
}

bool PrinterConnection::isOpen() const {
    std::lock_guard lock(mutex_);
    return link_ != nullptr;
}

std::shared_ptr<PrinterLink> PrinterConnection::link() const {
    std::lock_guard lock(mutex_);
    return link_;
}

}  // namespace dev
