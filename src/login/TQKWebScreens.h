#pragma once
// Seam to the simple web screen of the capture controls, which sit above
// this subsystem: the Office 365 page is shown in it. Until one is installed
// the stand-in is a plain screen whose view is a web view that loads the
// address when the screen is about to appear.
#include <memory>

#include "foundation/Url.h"
#include "ui/controllers/ViewController.h"
#include "ui/controllers/WebView.h"

namespace tq {

class TQKWebScreens {
  public:
    virtual ~TQKWebScreens() = default;
    virtual std::shared_ptr<ui::ViewController> makeWebScreen(const fnd::Url& url) = 0;

    // The installed maker, else the stand-in.
    static std::shared_ptr<TQKWebScreens> shared();
    static void setShared(std::shared_ptr<TQKWebScreens> screens);
};

class StandInWebScreen : public ui::ViewController {
  public:
    explicit StandInWebScreen(fnd::Url url) : url_(std::move(url)) {}
    const fnd::Url& url() const { return url_; }
    std::shared_ptr<ui::WebView> webView() { return std::dynamic_pointer_cast<ui::WebView>(view()); }
    void loadView() override { setView(std::make_shared<ui::WebView>(fnd::Rect{0, 0, 540, 620})); }
    void viewWillAppear(bool animated) override {
        ui::ViewController::viewWillAppear(animated);
        ui::WebRequest request;
        request.url = url_;
        webView()->loadRequest(std::move(request));
    }

  private:
    fnd::Url url_;
};

}  // namespace tq
