#pragma once
// Opening URLs in other applications. Which schemes can be opened comes from
// a registry the host fills at start-up (and tests fill as they need):
// "tel", "mailto", "http", a sibling application's scheme. Nothing is
// launched on Linux: every open is recorded, and a test reads the log.
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/Url.h"

namespace dev {

class UrlOpener {
  public:
    struct Opened {
        std::string url;
        bool opened = false;  // false when no application takes the scheme
    };

    static UrlOpener& shared();

    // Schemes compare without regard to case.
    void registerScheme(const std::string& scheme);
    void unregisterScheme(const std::string& scheme);

    bool canOpen(const fnd::Url& url) const;
    // Hands the URL to the application of its scheme; false when none takes it.
    bool open(const fnd::Url& url);

    // Every open() in order, taken or not.
    std::vector<Opened> opened() const;
    void resetForTesting();

  private:
    mutable std::mutex mutex_;
    std::set<std::string> schemes_;
    std::vector<Opened> log_;
};

}  // namespace dev
