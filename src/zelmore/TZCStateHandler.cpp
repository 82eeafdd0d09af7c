/*
 * Runs the start sequence common to request handlers and holds the one host they share. start
 * takes a new handler through its parameters, registration with the host and then didMoveToState.
 * The host slot is read and replaced under one mutex and call numbers come from an atomic counter,
 * so handlers can be created on several threads.
 */
#include "zelmore/TZCStateHandler.h"

#include <mutex>

#include "core/TQCLog.h"
#include "foundation/RunLoop.h"
#include "zelmore/TZCStateHandlerHost.h"
#include "zelmore/TZCSyncController.h"

namespace tq {
namespace {

std::atomic<int> gNextCallNumber{0};

std::mutex& stateHostMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<TZCStateHandlerHost>& stateHostSlot() {
    // Never destroyed: the sync threads reach it until the process ends.
    static auto& host = *new std::shared_ptr<TZCStateHandlerHost>();
    return host;
}

}  // namespace

TZCStateHandler::TZCStateHandler() : callNumber_(gNextCallNumber.fetch_add(1)) {}

TZCStateHandler::~TZCStateHandler() {
    TQLog("Deallocing %@ %d on thread %@", nameForLog_, callNumber_,
          fnd::Thread::current()->name());
}

void TZCStateHandler::setHost(std::shared_ptr<TZCStateHandlerHost> host) {
    {
        // The inner scope frees the mutex before the call below: host() locks the same
        // non-recursive mutex and would deadlock if reached from there.
        std::lock_guard<std::mutex> lock(stateHostMutex());
        stateHostSlot() = std::move(host);
    }
    // The sync server the credentials may go to includes the one the
    // installed host names.
    TZCSyncController::declareCredentialAddresses(nullptr);
}

std::shared_ptr<TZCStateHandlerHost> TZCStateHandler::host() {
    std::lock_guard<std::mutex> lock(stateHostMutex());
    return stateHostSlot();
}

void TZCStateHandler::resetCallNumbersForTesting() { gNextCallNumber = 0; }

bool TZCStateHandler::setParameter(const std::string& key, const fnd::Value&) {
    TQLog("%@ has no parameter %@", className(), key);
    return false;
}

void TZCStateHandler::start(const std::shared_ptr<TZCStateHandler>& handler,
                            const fnd::Dictionary& params) {
    // Saved while the full object exists: in the base destructor the virtual className would no
    // longer reach the subclass.
    handler->nameForLog_ = handler->className();
    for (const auto& [key, value] : params) handler->setParameter(key, value);
    if (auto h = host()) h->stateHandlerInitialized(handler);
    handler->didMoveToState();
}

}  // namespace tq
