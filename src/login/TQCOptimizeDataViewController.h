#pragma once
// The screen and class operations a host uses to have its own SQLite indexes
// over the store created: whether the index list changed since last time
// (kept as the concatenated create statements under the user default
// "QuorvelinAppIndexes"), queuing the indexes with the store, and a spinner
// until that is done, then the completion block on the main queue.
//
// Interface "TQCOptimizeDataViewController" built in code in the framework
// bundle (frames in TQCOptimizeDataInterface.cpp). Nothing in the library
// shows this screen; hosts do.
#include <functional>
#include <memory>
#include <vector>

#include "ui/controllers/ViewController.h"

namespace fnd {
class DispatchQueue;
}
namespace ui {
class ActivityIndicator;
class Label;
}  // namespace ui

namespace tq {

class TQMIndex;

class TQCOptimizeDataViewController : public ui::ViewController {
  public:
    static constexpr const char* kInterfaceName = "TQCOptimizeDataViewController";
    static constexpr const char* kIndexesDefaultsKey = "QuorvelinAppIndexes";
    static constexpr const char* kQueueLabel = "com.tarvexlabs.tq.tqmBackgroundQueue";
    using Completed = std::function<void(unsigned long count)>;

    struct Outlets {
        std::shared_ptr<ui::ActivityIndicator> activityIndicatorView;
        std::shared_ptr<ui::Label> messageLabel;
    };

    TQCOptimizeDataViewController();
    // A new screen for the indexes; the caller sets completed and shows it.
    static std::shared_ptr<TQCOptimizeDataViewController> optimizeDataControllerWithIndexes(
        std::vector<std::shared_ptr<TQMIndex>> indexes);
    // Stores the list's text and answers true unless it equals the stored,
    // non-empty text. Order counts.
    static bool hasIndexesChanged(const std::vector<std::shared_ptr<TQMIndex>>& indexes);
    // Hands each index to the store, which creates it once the first sync
    // has completed.
    static void createIndexes(const std::vector<std::shared_ptr<TQMIndex>>& indexes);

    static void registerInterface();
    void connectOutlets(const Outlets& outlets);

    // Stops the spinner and calls completed with the index count, on the main
    // thread (reached synchronously from another thread).
    void indexCreationCompleted();
    // For subclasses; nothing here.
    virtual void setup() {}

    const std::vector<std::shared_ptr<TQMIndex>>& indexes() const { return indexes_; }
    void setIndexes(std::vector<std::shared_ptr<TQMIndex>> indexes) { indexes_ = std::move(indexes); }
    void setCompleted(Completed completed) { completed_ = std::move(completed); }
    const std::shared_ptr<fnd::DispatchQueue>& backgroundQueue() const { return backgroundQueue_; }
    std::shared_ptr<ui::ActivityIndicator> activityIndicatorView();
    std::shared_ptr<ui::Label> messageLabel();

  protected:
    void viewDidLoad() override;

  private:
    std::vector<std::shared_ptr<TQMIndex>> indexes_;
    Completed completed_;
    std::shared_ptr<fnd::DispatchQueue> backgroundQueue_;
    std::weak_ptr<ui::ActivityIndicator> activityIndicatorView_;
    std::weak_ptr<ui::Label> messageLabel_;
};

}  // namespace tq
