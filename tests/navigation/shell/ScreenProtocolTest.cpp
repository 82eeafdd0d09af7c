// How the shell finds the screen that answers for the menu bar's buttons.
#include <gtest/gtest.h>

#include "../NavigationShellFixture.h"
#include "ui/Button.h"
#include "ui/testing/Finger.h"

using navtest::NavigationShellFixture;

namespace {

// Checks which screen answers for the menu bar's buttons: the top screen where it adopts the
// matching delegate, otherwise the child its container hands over. Small screens adopt different
// mixes of these interfaces and append a line per call to one shared list, which the tests compare
// with the expected lines in order. That list is a function-local static and outlives a test, so
// it has to be cleared before the calls under test are made.
std::vector<std::string>& protocolCalls() {
    static std::vector<std::string> calls;
    return calls;
}

// The answer to createSupported is fixed at construction and does not affect recording, so a
// screen that says no still shows whether a press reached it.
class CreatingScreen : public ui::ViewController, public tq::TQCNavigationCreateDelegate {
  public:
    CreatingScreen(std::string name, bool answer) : name_(std::move(name)), answer_(answer) {}
    bool createSupported() override { return answer_; }
    void createButtonPressed(tq::TQKNavigationViewController& shell, ui::Button& sender) override {
        // The marker becomes "shell " only if the delegate is handed the shared instance itself;
        // any other object gives "? " and fails the comparison. A full line reads "plain create
        // shell New".
        protocolCalls().push_back(name_ + " create " + (&shell == tq::TQKNavigationViewController::sharedInstance().get() ? "shell " : "? ") +
                                  sender.title().value_or(""));
    }

  protected:
    std::string name_;
    bool answer_;
};

// Adds export to an inherited create, so as a container's child it can answer one button or both,
// depending on what the container adopts.
class ExportingScreen : public CreatingScreen, public tq::TQCNavigationExportDelegate {
  public:
    using CreatingScreen::CreatingScreen;
    bool exportSupported() override { return true; }
    void exportButtonPressed(tq::TQKNavigationViewController&, ui::Button& sender) override {
        protocolCalls().push_back(name_ + " export " + sender.title().value_or(""));
    }
};

class ShownForm : public tq::TQKDetailForm {
  public:
    std::shared_ptr<tq::TQMItem> currentFunctionItem() override { return nullptr; }
};

// The form is public and made once per screen, so a test can check that the shell returns this
// same object.
class DetailScreen : public ui::ViewController, public tq::TQCNavigationDetailFormDelegate {
  public:
    std::shared_ptr<tq::TQKDetailForm> currentDetailForm() override { return form; }
    std::shared_ptr<tq::TQKDetailForm> form = std::make_shared<ShownForm>();
};

// Adopts nothing but the container interface, so questions about buttons have to be passed on to
// the child. The child may be null.
class Container : public ui::ViewController, public tq::NavigationViewControllerContainer {
  public:
    explicit Container(std::shared_ptr<ui::ViewController> child) : child_(std::move(child)) {}
    std::shared_ptr<ui::ViewController> childViewController(tq::TQKNavigationViewController&) override { return child_; }

  private:
    std::shared_ptr<ui::ViewController> child_;
};

// Adopts create itself and always says no to it, which lets a test tell the container's own answer
// from its child's yes.
class CreatingContainer : public CreatingScreen, public tq::NavigationViewControllerContainer {
  public:
    CreatingContainer(std::shared_ptr<ui::ViewController> child) : CreatingScreen("outer", false), child_(std::move(child)) {}
    std::shared_ptr<ui::ViewController> childViewController(tq::TQKNavigationViewController&) override { return child_; }

  private:
    std::shared_ptr<ui::ViewController> child_;
};

class BackEventScreen : public navtest::RecordingScreen, public tq::TQCNavigationEventDelegate {
  public:
    using RecordingScreen::RecordingScreen;
    // Declares the back event as the one optional call this screen takes.
    unsigned implements() const override { return BackEvent; }
    void backEvent() override { protocolCalls().push_back(name() + " back"); }
};

class ScreenProtocolTest : public NavigationShellFixture {
  protected:
    void SetUp() override {
        NavigationShellFixture::SetUp();
        if (HasFatalFailure()) return;
        // Lines left by an earlier test would otherwise stand in front of this one's.
        protocolCalls().clear();
        loadShell();
    }
};

TEST_F(ScreenProtocolTest, TheTopScreenOrItsContainedChildAnswers) {
    struct Case {
        const char* name;
        // A factory, so that a case's screens are built when its turn comes and not while the
        // table is being filled.
        std::function<std::shared_ptr<ui::ViewController>()> top;
        bool create, exportShown;
        std::vector<std::string> presses;
    };
    auto detailChild = std::make_shared<DetailScreen>();
    const std::vector<Case> cases = {
        {"plain adopter", [] { return std::make_shared<CreatingScreen>("plain", true); }, true, false,
         {"plain create shell New"}},
        {"container whose child adopts",
         [] { return std::make_shared<Container>(std::make_shared<ExportingScreen>("child", true)); }, true, true,
         {"child create shell New", "child export Export"}},
        // Create is the container's own (NO) though its child would say YES;
        // export, which the container does not adopt, comes from the child.
        {"container adopting create itself",
         [] { return std::make_shared<CreatingContainer>(std::make_shared<ExportingScreen>("child", true)); }, false,
         true, {"outer create shell New", "child export Export"}},
        {"container with no child", [] { return std::make_shared<Container>(nullptr); }, false, false, {}},
        {"detail form child", [detailChild] { return std::make_shared<Container>(detailChild); }, false, false, {}},
    };
    ui::testing::Finger finger(*window);
    for (const auto& c : cases) {
        protocolCalls().clear();
        // The new top screen goes on over those of earlier cases, so visibility must be worked out
        // afresh for each push.
        shell->showViewController(c.top(), false);
        EXPECT_EQ(menuBar().createButton()->isHidden(), !c.create) << c.name;
        EXPECT_EQ(menuBar().exportButton()->isHidden(), !c.exportShown) << c.name;
        EXPECT_TRUE(menuBar().searchButton()->isHidden()) << c.name;
        // Presses reach the answering screen even while the button is hidden.
        menuBar().createButtonPressed(*menuBar().createButton());
        menuBar().exportButtonPressed(*menuBar().exportButton());
        // A container without a child leaves the list empty: the presses are made all the same and
        // find nobody to answer.
        EXPECT_EQ(protocolCalls(), c.presses) << c.name;
        EXPECT_EQ(shell->currentDetailform(), nullptr) << c.name;
    }
    auto detail = std::make_shared<DetailScreen>();
    // The detail form is taken from the top screen itself. The same kind of screen inside a
    // container gave null in the loop above, unlike create and export, which do pass through to a
    // child.
    shell->showViewController(detail, false);
    EXPECT_EQ(shell->currentDetailform(), detail->form.get());
}

TEST_F(ScreenProtocolTest, BackReachesTheScreenThePopUncovered) {
    auto a = std::make_shared<BackEventScreen>("A", log);
    auto b = std::make_shared<BackEventScreen>("B", log);
    shell->showViewController(a, false);
    shell->showViewController(b, false);
    // The pop happens before the event is delivered, so A, now on top, records it and B, the
    // screen that was left, does not.
    ui::testing::Finger(*window).tap(*menuBar().backButton());
    EXPECT_EQ(protocolCalls(), (std::vector<std::string>{"A back"}));
    EXPECT_EQ(shell->mainNavigationController()->topViewController(), a.get());
}

}  // namespace
