/*
 * Plays a user signing: presents the capture screen over an empty host, feeds a fixed stroke to
 * its touch handlers, presses Done, draws the window and then dismisses the alert. The signature
 * comes back through the done block, which fills local variables. The main run loop is drained
 * after presenting and after dismissing, so that queued work has run before the next step relies
 * on it.
 */
#include "SignatureScreen.h"

#include <optional>
#include <vector>

#include "controls/TQKSignatureCaptureViewController.h"
#include "foundation/RunLoop.h"
#include "datamodel/TQMItem.h"
#include "store/TQMDataManager.h"
#include "ui/Animator.h"
#include "ui/Renderer.h"
#include "ui/Touch.h"
#include "ui/Window.h"
#include "ui/controllers/Alert.h"
#include "ui/controllers/WindowRoot.h"

namespace demo {

namespace {

// Ending animations can queue work and that work can start animations, so both are done twice.
void settleSignatureScreen() {
    for (int round = 0; round < 2; ++round) {
        ui::Animator::finishAllAnimations();
        while (fnd::RunLoop::main()->runPending() > 0) {
        }
    }
}

}  // namespace

std::string renderSignatureScreen(const std::shared_ptr<tq::TQMDataManager>& store,
                                  const std::filesystem::path& outputFolder, std::string* error) {
    auto failed = [error](std::string reason) {
        if (error) *error = std::move(reason);
        return std::string();
    };
    // The signed-in user's full name, from the synced system user.
    std::string signer;
    if (auto user = store ? store->getSystemUser() : nullptr) {
        const std::string first = user->valueForKey("firstName").stringValue();
        const std::string last = user->valueForKey("lastName").stringValue();
        // With one name missing the other stands alone, without a stray space: "Ann" and "" give
        // "Ann".
        signer = first.empty() || last.empty() ? first + last : first + " " + last;
    }

    auto window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 1024, 768});
    window->makeKeyAndVisible();
    auto host = std::make_shared<ui::ViewController>();
    ui::setRootViewController(*window, host);
    auto screen = std::make_shared<tq::TQKSignatureCaptureViewController>();
    screen->setSignatureName(signer);
    std::optional<std::string> signature;
    // Kept apart from the text, because the block may run and still hand over no signature; the
    // check at the end asks for both.
    bool reported = false;
    screen->setDoneBlock([&](const std::shared_ptr<ui::View>&, const std::optional<std::string>& text,
                             const std::string&) {
        signature = text;
        reported = true;
    });
    screen->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    host->present(screen, true);
    settleSignatureScreen();

    // A short scripted stroke, through the screen's own touch handlers.
    auto pad = screen->outlets().tempDrawImage.lock();
    // The outlet is a weak reference, so it may be empty here.
    if (!pad) return failed("the signature screen has no signature pad");
    const std::vector<fnd::Point> stroke{{60, 170}, {110, 90}, {150, 160}, {200, 80}, {250, 170}, {330, 110},
                                         {420, 150}};
    // The stroke is in the pad's coordinates and is converted before it goes into the touch, so it
    // follows the pad wherever the form sheet places it.
    ui::Touch touch(window.get(), pad->convertPointTo(stroke.front(), nullptr), 0);
    // The event is built from a pointer to the touch, so `touch` must outlive it and is moved in
    // place for each later call.
    const ui::Event event({&touch}, 0);
    screen->touchesBegan({&touch}, event);
    // Point 0 was used by touchesBegan. The other six get the times 0.1 to 0.6, and the touch ends
    // at time 1 on the last point again.
    for (std::size_t i = 1; i < stroke.size(); ++i) {
        touch.moveTo(pad->convertPointTo(stroke[i], nullptr), double(i) / 10, ui::TouchPhase::Moved);
        screen->touchesMoved({&touch}, event);
    }
    touch.moveTo(pad->convertPointTo(stroke.back(), nullptr), 1, ui::TouchPhase::Ended);
    screen->touchesEnded({&touch}, event);

    screen->doneButtonPressed(screen->outlets().doneButton.lock());
    std::error_code ec;
    std::filesystem::create_directories(outputFolder, ec);
    const std::filesystem::path path = std::filesystem::absolute(outputFolder / "signature.png", ec);
    // Drawn while the alert is still unanswered; dismissing it first would change what the picture
    // shows.
    if (ec || !ui::Renderer::writePng(*window, path.string(), 1.0))
        return failed("the signature screen could not be written to " + (outputFolder / "signature.png").string());
    // Continue in the "Warning" alert.
    for (const auto& alert : ui::Alert::visibleAlerts()) alert->dismissWithClickedButton(1, false);
    // Lets the work queued by the dismissal run before `reported` is read.
    settleSignatureScreen();
    if (!reported || !signature) return failed("the signature screen reported no signature");
    return "screen: the signature screen signed by \"" + signer + "\", written to " + path.string() + "; " +
           std::to_string(signature->size()) + " characters of Base64 text";
}

}  // namespace demo
