#pragma once
// The connection page of the information popover: the configured server
// address, whether its host can be reached now, the device id (first five
// characters bold), the memory use (every second while shown), the user
// name, the community and, while working as another user, whose credentials
// are in use. It reads settings and changes nothing; every settings change
// refreshes it asynchronously.
//
// Its interface "TQCConnectionInfoViewController" in the framework bundle is
// built in code, 500 x 480: captions at x 10 (180 wide), values at x 200
// (290 wide), one line of 36 points each from y 10 in the order server,
// status, server instance, device id, memory, user (the login-as line
// beneath its value), community.
// Main thread only; the reachability test runs on a global queue.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/ObserverToken.h"
#include "foundation/Timer.h"
#include "ui/controllers/ViewController.h"

namespace ui {
class Label;
}

namespace tq {

class TQCConnectionInfoViewController;

class TQCConnectionInfoViewControllerDataSource {
  public:
    virtual ~TQCConnectionInfoViewControllerDataSource() = default;
    // The command endpoint's URL; only its host is used. None leaves the
    // status line as it was.
    virtual std::optional<std::string> urlForConnectionInfoViewController(TQCConnectionInfoViewController& screen) = 0;
};

class TQCConnectionInfoViewController : public ui::ViewController {
  public:
    static constexpr const char* kInterfaceName = "TQCConnectionInfoViewController";

    TQCConnectionInfoViewController();
    ~TQCConnectionInfoViewController() override;
    static void registerInterface();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // Re-reads the settings; tests the host's reachability off the main thread.
    void update();

    std::shared_ptr<TQCConnectionInfoViewControllerDataSource> datasource() const { return datasource_.lock(); }
    void setDatasource(std::weak_ptr<TQCConnectionInfoViewControllerDataSource> d) { datasource_ = std::move(d); }
    const std::shared_ptr<fnd::Timer>& updateTimer() const { return updateTimer_; }

    struct Outlets {
        std::shared_ptr<ui::Label> serverAddressLabel, connectionStatusLabel, connectionServerInstanceLabel,
            deviceIdLabel, memoryUsageLabel;
        std::shared_ptr<ui::Label> serverStaticLabel, connectionStaticLabel, serverInstanceStaticLabel,
            deviceIdStaticLabel, memoryStaticLabel;
        std::shared_ptr<ui::Label> communityNameStaticLabel, communityNameLabel, userStaticLabel, userNameLabel,
            loginAsUserLabel;
    };
    // The outlets (views are owned by the view tree).
    const Outlets& outlets() const { return outlets_; }

  private:
    void showMemoryUsage();

    Outlets outlets_;
    std::vector<fnd::ObserverToken> observers_;
    std::shared_ptr<fnd::Timer> updateTimer_;
    std::weak_ptr<TQCConnectionInfoViewControllerDataSource> datasource_;
};

}  // namespace tq
