/*
 * Shows a plain text in a text view that fills the screen, building its interface in code under a
 * registered name instead of loading it from a resource.
 */
#include "uikit/TQKSimpleTextViewController.h"

#include "foundation/Bundle.h"
#include "ui/Autoresizing.h"
#include "ui/Screen.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

TQKSimpleTextViewController::TQKSimpleTextViewController()
    : ui::ViewController(kInterfaceName, fnd::Bundle::framework()) {
    // Runs after the base constructor has received the name, so the interface can be looked up
    // only once construction is done.
    registerInterface();
}

void TQKSimpleTextViewController::registerInterface() {
    // The builder captures nothing and gets its owner as an argument, so one registration serves
    // any instance.
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(ui::Screen::main().bounds());
        root->setBackgroundColor(gfx::Color::white(1));
        auto textView = std::make_shared<ui::TextView>(root->bounds());
        textView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(textView);
        if (auto* screen = dynamic_cast<TQKSimpleTextViewController*>(owner)) screen->setTextView(textView);
        return root;
    });
}

void TQKSimpleTextViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (textView_) textView_->setText(text_);
}

}  // namespace tq
