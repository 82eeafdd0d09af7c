#pragma once
// Seam to the mail composer of the capture controls, which sit above this
// subsystem. The feedback mail is prepared here and handed over as a draft;
// the installed maker puts it into its composer. Until one is installed, a
// plain screen holds the draft (`StandInMailComposer`), sends nothing and
// finishes only when told to.
#include <functional>
#include <memory>
#include <utility>

#include "device/MailService.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKMailComposeScreens {
  public:
    // Runs once, on the main thread, when the user is done with the composer
    // (sent, saved or cancelled).
    using Finished = std::function<void()>;

    virtual ~TQKMailComposeScreens() = default;
    // A composer filled with the draft, or none when it cannot be made.
    virtual std::shared_ptr<ui::ViewController> makeComposer(const dev::Mail& draft, Finished finished) = 0;

    // The installed maker, else the stand-in.
    static std::shared_ptr<TQKMailComposeScreens> shared();
    static void setShared(std::shared_ptr<TQKMailComposeScreens> screens);
};

// The stand-in's screen: it keeps the draft and calls back on finish().
class StandInMailComposer : public ui::ViewController {
  public:
    StandInMailComposer(dev::Mail draft, TQKMailComposeScreens::Finished finished)
        : draft_(std::move(draft)), finished_(std::move(finished)) {}
    const dev::Mail& draft() const { return draft_; }
    void finish() {
        if (auto finished = std::exchange(finished_, nullptr)) finished();
    }

  private:
    dev::Mail draft_;
    TQKMailComposeScreens::Finished finished_;
};

}  // namespace tq
