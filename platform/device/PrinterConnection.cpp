#include "device/PrinterConnection.h"

namespace dev {
namespace {

std::mutex registryMutex;
std::map<std::string, std::shared_ptr<PrinterLink>>& registry() {
    static std::map<std::string, std::shared_ptr<PrinterLink>> links;
    return links;
}

// How many open connections use a link, and how many are opening it.
// Connections to one serial number share its one link, so it is closed only
// when the last of them closes and none is opening it: an older connection
// going away must not close the link a newer one uses or is opening. The
// lock is never held across a link's opening, which may wait on the
// network: a close meanwhile returns at once.
struct LinkUse {
    std::mutex mutex;
    int users = 0;
    int opening = 0;
};
std::mutex usesMutex;
// One entry per link ever opened, kept: an entry at 0 users is a fresh one.
std::shared_ptr<LinkUse> useOf(const PrinterLink* link) {
    static std::map<const PrinterLink*, std::shared_ptr<LinkUse>> uses;
    std::lock_guard lock(usesMutex);
    auto& use = uses[link];
    if (!use) use = std::make_shared<LinkUse>();
    return use;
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
    std::shared_ptr<PrinterLink> link;
    std::uint64_t closes;
    {
        // Not held across the link's opening, which may wait on the
        // network: a close meanwhile returns at once.
        std::lock_guard lock(mutex_);
        if (link_) return true;
        link = linkFor(serialNumber_);
        if (!link) return false;
        closes = closes_;
    }
    auto use = useOf(link.get());
    {
        std::lock_guard users(use->mutex);
        ++use->opening;
    }
    const bool opened = link->open(nullptr);
    std::lock_guard users(use->mutex);
    --use->opening;
    std::lock_guard lock(mutex_);
    if (!opened || closes_ != closes || link_) {
        // Failed, closed while it opened, or opened meanwhile by another
        // call: the link is given up unless others use or open it.
        if (use->users == 0 && use->opening == 0) link->close();
        return opened && link_ != nullptr && closes_ == closes;
    }
    ++use->users;
    link_ = std::move(link);
    return true;
}

void PrinterConnection::close() {
    std::shared_ptr<PrinterLink> link;
    {
        std::lock_guard lock(mutex_);
        ++closes_;
        link = std::move(link_);
    }
    if (!link) return;
    auto use = useOf(link.get());
    std::lock_guard users(use->mutex);
    if (--use->users <= 0) {
        use->users = 0;
        if (use->opening == 0) link->close();
    }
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
