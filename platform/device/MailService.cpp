/*
 * Holds one process-wide outbox and the switch that opens it, both under one mutex; sending
 * appends to the outbox, and readers get a copy that later sends do not change.
 */
#include "device/MailService.h"

namespace dev {

MailService& MailService::shared() {
    static MailService service;
    return service;
}

bool MailService::canSendMail() const {
    std::lock_guard lock(mutex_);
    return canSend_;
}

void MailService::setCanSend(bool canSend) {
    std::lock_guard lock(mutex_);
    canSend_ = canSend;
}

bool MailService::send(Mail mail) {
    std::lock_guard lock(mutex_);
    if (!canSend_) return false;
    outbox_.push_back(std::move(mail));
    return true;
}

std::vector<Mail> MailService::outbox() const {
    std::lock_guard lock(mutex_);
    return outbox_;
}

// Returns to the initial state, so sending fails again until setCanSend(true).
void MailService::resetForTesting() {
    std::lock_guard lock(mutex_);
    canSend_ = false;
    outbox_.clear();
}

}  // namespace dev
