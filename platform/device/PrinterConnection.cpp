#include "device/PrinterConnection.h"

namespace dev {
namespace {

std::mutex registryMutex;
std::map<std::string, std::shared_ptr<PrinterLink>>& registry() {
    static std::map<std::string, std::shared_ptr<PrinterLink>> links;
    return links;
}

// How many open connections use each link. Connections to one serial number
// share its one link, so it is closed only when the last of them closes: an
// older connection going away must not close the link a newer one uses.
std::mutex usersMutex;
std::map<const PrinterLink*, int>& linkUsers() {
    static std::map<const PrinterLink*, int> users;
    return users;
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
    if (!link) return false;
    {
        std::lock_guard users(usersMutex);
        if (!link->open(nullptr)) return false;
        ++linkUsers()[link.get()];
    }
    link_ = std::move(link);
    return true;
}

void PrinterConnection::close() {
    std::lock_guard lock(mutex_);
    if (!link_) return;
    {
        std::lock_guard users(usersMutex);
        auto found = linkUsers().find(link_.get());
        if (found == linkUsers().end() || --found->second <= 0) {
            if (found != linkUsers().end()) linkUsers().erase(found);
            link_->close();
        }
    }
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
