/*
 * Supplies two test doubles that append strings to a log held by shared pointer, so several
 * controllers and a navigation delegate can write into one sequence and a test can see how their
 * calls interleave. Recorder overrides the hooks without calling the base versions. The delegate's
 * lines start with "nav" and carry the controller's title, not a recorder's name.
 */
#pragma once
// A controller that writes every life-cycle call it gets into a shared log,
// as "<name> <call>", so tests can compare whole call orders.
#include <memory>
#include <string>
#include <vector>

#include "ui/controllers/NavigationController.h"
#include "ui/controllers/ViewController.h"

namespace tqtest {

using CallLog = std::vector<std::string>;

class Recorder : public ui::ViewController {
  public:
    Recorder(std::string name, std::shared_ptr<CallLog> log, std::string interfaceName = {})
        : ui::ViewController(std::move(interfaceName)), name_(std::move(name)), log_(std::move(log)) {}
    void viewDidLoad() override { add("load"); }
    void viewWillAppear(bool) override { add("willAppear"); }
    void viewDidAppear(bool) override { add("didAppear"); }
    void viewWillDisappear(bool) override { add("willDisappear"); }
    void viewDidDisappear(bool) override { add("didDisappear"); }
    // Only the direction is kept: null is logged as moving out, any other parent as moving in.
    void willMoveToParent(ui::ViewController* p) override { add(p ? "willMoveIn" : "willMoveOut"); }
    void didMoveToParent(ui::ViewController* p) override { add(p ? "didMoveIn" : "didMoveOut"); }
    void add(const std::string& call) { log_->push_back(name_ + " " + call); }

  private:
    std::string name_;
    std::shared_ptr<CallLog> log_;
};

class RecordingNavigationDelegate : public ui::NavigationControllerDelegate {
  public:
    explicit RecordingNavigationDelegate(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
    // Names the same two callbacks that are overridden below; keep the mask and the overrides in
    // step.
    unsigned implements() const override { return WillShow | DidShow; }
    void willShow(ui::NavigationController&, ui::ViewController& c, bool) override {
        log_->push_back("nav willShow " + c.title());
    }
    void didShow(ui::NavigationController&, ui::ViewController& c, bool) override {
        log_->push_back("nav didShow " + c.title());
    }

  private:
    std::shared_ptr<CallLog> log_;
};

}  // namespace tqtest
