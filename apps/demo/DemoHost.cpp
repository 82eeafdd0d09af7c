#include "DemoHost.h"

#include <cmath>
#include <cstdio>

namespace demo {

void Printer::addSecret(std::string secret) {
    std::lock_guard lock(mutex_);
    if (!secret.empty()) secrets_.push_back(std::move(secret));
}

void Printer::line(const std::string& text) {
    std::lock_guard lock(mutex_);
    for (const auto& secret : secrets_) {
        if (text.find(secret) != std::string::npos) {
            secretSeen_ = true;
            std::printf("  (a line holding a secret was withheld)\n");
            std::fflush(stdout);
            return;
        }
    }
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

void DemoHost::authenticateWithMessage(const std::string& message, bool, bool, CredentialCallback) {
    // The demo's credentials come from its settings; a prompt means they were refused.
    printer_.line("login: asked for credentials (" + message + ")");
    failed_ = true;
}

void DemoHost::registeringWithMessage(const std::string& message, bool syncingData, float syncProgress) {
    std::string text = message;
    for (auto& c : text)
        if (c == '\n') c = ' ';
    {
        std::lock_guard lock(mutex_);
        if (!syncingData && text == lastMessage_) return;
        lastMessage_ = text;
    }
    if (syncingData) {
        const int percent =
            std::isfinite(syncProgress) ? static_cast<int>(std::lround(syncProgress * 100)) : 0;
        printer_.line("first sync: " + std::to_string(percent) + "% " + text);
    } else {
        printer_.line("login: " + text);
    }
}

void DemoHost::updateLoginStatusLabel(const std::string& text, bool) {
    if (!text.empty()) printer_.line("login status: " + text);
}

void DemoHost::selectCommunity() {
    printer_.line("login: the server offers several communities; the demo has one");
    failed_ = true;
}

void DemoHost::registered() {
    printer_.line("login: Registered");
    registered_ = true;
}

}  // namespace demo
