// The shell's interfaces built in code: registered in the framework bundle
// under the screens' names, with the geometry callers rely on.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/Bundle.h"
#include "shell/TQCHelpViewController.h"
#include "shell/TQCSplitPopoverViewController.h"
#include "shell/TQCWebAppViewController.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "ui/View.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/controllers/WebView.h"
#include "uikit/TQKTouchView.h"

namespace {

// Looks the interface up by name and builds it without creating the screen's controller. The
// result is null both when nothing is registered under the name and when the interface builds no
// view, so callers assert on it first.
std::shared_ptr<ui::View> buildFrameworkInterface(const char* name) {
    const auto* interface = ui::InterfaceRegistry::shared().find(fnd::Bundle::framework(), name);
    return interface ? interface->instantiate(nullptr) : nullptr;
}

TEST(InterfacesInCode, TheShellScreensLoadTheirInterfacesFromTheFrameworkBundle) {
    auto help = std::make_shared<tq::TQCHelpViewController>();
    EXPECT_EQ(help->interfaceName(), "TQCHelpViewController");
    // Asking for the view is what loads the interface, so the touch view and the footer are read
    // only after this call.
    const auto root = help->view();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->bounds().size.width, 1024);
    ASSERT_TRUE(help->touchView());
    EXPECT_EQ(root->subviews().front().get(), help->touchView().get()) << "under everything drawn later";
    EXPECT_EQ(help->touchView()->frame().size.width, root->bounds().size.width);
    EXPECT_EQ(help->touchView()->frame().size.height, root->bounds().size.height);
    ASSERT_TRUE(help->footerLabel());
    EXPECT_EQ(help->footerLabel()->frame().size.height, 60);
    // The footer sits flush with the bottom edge: its top is the root's height less its own 60.
    EXPECT_EQ(help->footerLabel()->frame().origin.y, root->bounds().size.height - 60);

    auto split = std::make_shared<tq::TQCSplitPopoverViewController>();
    // The table and the content view are likewise read only after the view has been loaded.
    split->view();
    ASSERT_TRUE(split->tableView());
    ASSERT_TRUE(split->contentView());
    EXPECT_EQ(split->tableView()->frame().size.width, 320);
    EXPECT_EQ(split->TQCSPLITPOPOVERVIEW_HEIGHT(), 480);
    // The content view starts where the 320 wide list ends, and it stays hidden until a screen is
    // shown beside the list.
    EXPECT_EQ(split->contentView()->frame().origin.x, 320);
    EXPECT_TRUE(split->contentView()->isHidden());

    // The web screen's own loading needs a store; its interface alone does not.
    tq::TQCWebAppViewController::registerInterface();
    // Registration is called by hand above because no web controller is created here that could do
    // it.
    const auto web = buildFrameworkInterface("TQCWebAppViewController");
    ASSERT_TRUE(web);
    // This has to be an assertion that stops the test, since front() on an empty list is
    // undefined.
    ASSERT_EQ(web->subviews().size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::WebView>(web->subviews().front()));
    EXPECT_EQ(web->subviews().front()->frame().size.width, web->bounds().size.width);
    EXPECT_EQ(web->subviews().front()->frame().size.height, web->bounds().size.height);
}

}  // namespace
