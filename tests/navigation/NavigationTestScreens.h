/*
 * Gives navigation tests screens, stack entries and delegates whose calls can be read back
 * afterwards. The log is a shared vector of strings: hand the same one to several objects and
 * their lines interleave in true call order, so one comparison covers the whole sequence. Screen
 * lines read name:call(argument), delegate lines nav:call(title,flag). The menu host keeps the
 * menu's choices in its own vectors instead, which a test fills or reads directly.
 */
#pragma once
// Screens for the navigation tests that write every appearance, containment
// and delegate call into one shared log, in the order they arrive.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "navigation/TQCHamburgerMenuDelegate.h"
#include "shell/TQKNavigationEntry.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/ViewController.h"

namespace navtest {

using CallLog = std::vector<std::string>;

class RecordingScreen : public ui::ViewController {
  public:
    // The title is set from name_, not from the parameter, which has already been moved from by
    // the time the body runs.
    RecordingScreen(std::string name, std::shared_ptr<CallLog> log) : name_(std::move(name)), log_(std::move(log)) {
        setTitle(name_);
    }
    void viewWillAppear(bool a) override { note("willAppear", a); }
    void viewDidAppear(bool a) override { note("didAppear", a); }
    void viewWillDisappear(bool a) override { note("willDisappear", a); }
    void viewDidDisappear(bool a) override { note("didDisappear", a); }
    // Only the presence of a parent is logged, not which one: a screen called A gives
    // A:willMove(stack) for a parent and A:willMove(none) for null.
    void willMoveToParent(ui::ViewController* parent) override {
        log_->push_back(name_ + ":willMove(" + (parent ? "stack" : "none") + ")");
    }
    void didMoveToParent(ui::ViewController* parent) override {
        log_->push_back(name_ + ":didMove(" + (parent ? "stack" : "none") + ")");
    }
    const std::string& name() const { return name_; }

  private:
    void note(const char* call, bool animated) {
        log_->push_back(name_ + ":" + call + "(" + (animated ? "1" : "0") + ")");
    }
    std::string name_;
    std::shared_ptr<CallLog> log_;
};

class RecordingEntry : public RecordingScreen, public tq::TQKNavigationEntry {
  public:
    // Both answers are fixed at construction. An absent identifier or uniqueness is handed on as
    // nullopt, so no answer stays distinct from an explicit false.
    RecordingEntry(std::string name, std::shared_ptr<CallLog> log, std::optional<std::string> identifier,
                   std::optional<bool> unique = std::nullopt)
        : RecordingScreen(std::move(name), std::move(log)), identifier_(std::move(identifier)), unique_(unique) {}
    std::optional<std::string> identifierForNavigationEntry(ui::NavigationController*) override { return identifier_; }
    std::optional<bool> historyEntryUnique() override { return unique_; }

  private:
    std::optional<std::string> identifier_;
    std::optional<bool> unique_;
};

class RecordingNavigationDelegate : public ui::NavigationControllerDelegate {
  public:
    explicit RecordingNavigationDelegate(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
    // The mask names exactly the two callbacks overridden below, so the two must be kept in step.
    unsigned implements() const override { return WillShow | DidShow; }
    void willShow(ui::NavigationController&, ui::ViewController& c, bool a) override { note("willShow", c, a); }
    void didShow(ui::NavigationController&, ui::ViewController& c, bool a) override { note("didShow", c, a); }

  private:
    // Screens are identified by title, which a RecordingScreen sets to its name, so
    // nav:didShow(A,1) can be matched with A:didAppear(1).
    void note(const char* call, ui::ViewController& c, bool a) {
        log_->push_back(std::string("nav:") + call + "(" + c.title() + "," + (a ? "1" : "0") + ")");
    }
    std::shared_ptr<CallLog> log_;
};

// A host screen that gives the hamburger menu its function maps (the first is
// current) and perspectives, and records what the menu chose.
class MapsScreen : public RecordingScreen, public tq::TQCHamburgerMenuDelegate {
  public:
    using RecordingScreen::RecordingScreen;
    std::vector<ItemPtr> avalibleFunctionMaps(tq::TQKHamburgerMenuViewController&) override { return maps; }
    // An empty list yields a null item instead of indexing past the end.
    ItemPtr currentFunctionMap(tq::TQKHamburgerMenuViewController&) override { return maps.empty() ? nullptr : maps[0]; }
    void selectFunctionMap(tq::TQKHamburgerMenuViewController&, const ItemPtr& map) override { selected.push_back(map); }
    std::optional<std::vector<std::string>> supportedPerspectives() override { return perspectives; }
    void changePerspective(const std::string& perspective) override { changed.push_back(perspective); }
    std::vector<ItemPtr> maps, selected;
    std::optional<std::vector<std::string>> perspectives;
    std::vector<std::string> changed;
};

}  // namespace navtest
