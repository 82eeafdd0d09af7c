#pragma once
// A plain holder that shows one content view filling its own.
#include <memory>

#include "ui/View.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKContentViewController : public ui::ViewController {
public:
    const std::shared_ptr<ui::View>& contentView() const { return contentView_; }
    // Takes effect when the view loads.
    void setContentView(std::shared_ptr<ui::View> view) { contentView_ = std::move(view); }

    void viewDidLoad() override;

private:
    std::shared_ptr<ui::View> contentView_;
};

}  // namespace tq
