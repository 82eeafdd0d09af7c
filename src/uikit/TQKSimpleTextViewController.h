#pragma once
// A screen that shows one text in a text view. Its interface,
// "TQKSimpleTextViewController" in the framework bundle, is built in code: a
// root view of the main screen's bounds with a text view filling it and
// stretching with it (the only number it chooses). Main thread only.
#include <memory>
#include <string>

#include "ui/TextView.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKSimpleTextViewController : public ui::ViewController {
  public:
    static constexpr const char* kInterfaceName = "TQKSimpleTextViewController";

    // Loads from the interface above.
    TQKSimpleTextViewController();
    // Registers the interface with the framework bundle once.
    static void registerInterface();

    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    const std::shared_ptr<ui::TextView>& textView() const { return textView_; }
    void setTextView(std::shared_ptr<ui::TextView> textView) { textView_ = std::move(textView); }

    void viewDidLoad() override;

  private:
    std::string text_;
    std::shared_ptr<ui::TextView> textView_;
};

}  // namespace tq
