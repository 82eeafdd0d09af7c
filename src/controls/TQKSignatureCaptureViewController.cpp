/*
 * Lets someone draw a signature by touch and hands it over as text together with a typed name. A
 * stroke grows in a temporary image and is merged into the main image when the touch ends, so
 * finished ink lives in the main image. Done raises a warning, and Continue leads to finish, which
 * encodes the ink, calls the done block and dismisses. If an encoded image is already set when the
 * view loads, the screen shows that image and refuses drawing.
 */
#include "controls/TQKSignatureCaptureViewController.h"

#include "datamodel/TQKLocalizationTool.h"
#include "foundation/Bundle.h"
#include "foundation/DateFormatter.h"
#include "foundation/DispatchQueue.h"
#include "graphics/ImageContext.h"
#include "graphics/Path.h"
#include "statements/TQMFunctionManager.h"
#include "statements/functions/TQMImageObject.h"
#include "ui/Layer.h"
#include "ui/Touch.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

// The English title doubles as the key for its translation.
std::shared_ptr<ui::Button> signatureButton(const fnd::Rect& frame, const std::string& title) {
    auto button = std::make_shared<ui::Button>(ui::ButtonType::System, frame);
    button->setTitle(TQKLocalizationTool::localizedString(title));
    button->setTitleColor(gfx::Color::systemBlue());
    return button;
}

// Wires a button to a screen action without keeping the screen.
void signatureAction(ui::Button& button, const std::shared_ptr<TQKSignatureCaptureViewController>& screen,
                     void (*action)(TQKSignatureCaptureViewController&, const std::shared_ptr<ui::View>&)) {
    // The button sits in the screen's own view tree, so strong captures would tie button and
    // screen into a cycle.
    std::weak_ptr<TQKSignatureCaptureViewController> weakScreen = screen;
    std::weak_ptr<ui::View> weakButton = std::static_pointer_cast<ui::View>(button.shared_from_this());
    button.addTarget(
        screen,
        [weakScreen, weakButton, action](ui::Control&) {
            // The action runs only while the screen lives; the button it receives may be null.
            if (auto target = weakScreen.lock()) action(*target, weakButton.lock());
        },
        ui::ControlEventTouchUpInside);
}

// The view's size with the origin at zero, which matches touch points measured inside the view.
// The 500 x 240 image views give {0, 0, 500, 240}.
fnd::Rect signatureCanvas(const ui::View& view) { return {0, 0, view.frame().size.width, view.frame().size.height}; }

}  // namespace

// Continue (index 1) finishes; Cancel (index 0) does nothing.
class TQKSignatureCaptureViewController::WarningDelegate : public ui::AlertDelegate {
  public:
    WarningDelegate(std::weak_ptr<TQKSignatureCaptureViewController> screen, std::weak_ptr<ui::View> sender)
        : screen_(std::move(screen)), sender_(std::move(sender)) {}
    void clickedButton(ui::Alert&, int index) override {
        if (index != 1) return;
        // The queued work captures copies instead of this delegate, so it does not depend on the
        // delegate still being there. Queuing lets the click handler return before finish
        // dismisses the screen.
        auto screen = screen_;
        auto sender = sender_;
        fnd::DispatchQueue::main()->async([screen, sender] {
            if (auto target = screen.lock()) target->finish(sender.lock());
        });
    }

  private:
    std::weak_ptr<TQKSignatureCaptureViewController> screen_;
    std::weak_ptr<ui::View> sender_;
};

TQKSignatureCaptureViewController::TQKSignatureCaptureViewController()
    : ui::ViewController(kInterfaceName, fnd::Bundle::framework()) {
    registerInterface();
}

TQKSignatureCaptureViewController::~TQKSignatureCaptureViewController() = default;

void TQKSignatureCaptureViewController::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect{0, 0, 540, 420});
        root->setBackgroundColor(gfx::Color::white(0.94));
        auto group = std::make_shared<ui::View>(root->bounds());
        root->addSubview(group);
        auto close = signatureButton({10, 10, 70, 30}, "Close");
        auto title = std::make_shared<ui::Label>(fnd::Rect{90, 10, 290, 30});
        title->setText(TQKLocalizationTool::localizedString("Signature"));
        auto clear = signatureButton({390, 10, 70, 30}, "Clear");
        auto done = signatureButton({460, 10, 70, 30}, "Done");
        auto pad = std::make_shared<ui::View>(fnd::Rect{20, 50, 500, 240});
        pad->setBackgroundColor(gfx::Color::white(1));
        // Both image views cover the same bounds, so a point in the temporary image is the same
        // spot in the main one and merging needs no conversion.
        auto mainImage = std::make_shared<ui::ImageView>(pad->bounds());
        auto tempImage = std::make_shared<ui::ImageView>(pad->bounds());
        auto x = std::make_shared<ui::Label>(fnd::Rect{10, 190, 20, 30});
        x->setText("X");
        // Later subviews lie on top: the X mark is at the bottom, finished ink above it and the
        // current stroke above both.
        pad->addSubview(x);
        pad->addSubview(mainImage);
        pad->addSubview(tempImage);
        auto name = std::make_shared<ui::TextField>(fnd::Rect{20, 300, 500, 31});
        name->setPlaceholder(TQKLocalizationTool::localizedString("Name"));
        auto date = std::make_shared<ui::Label>(fnd::Rect{20, 340, 500, 21});
        for (const auto& view : std::vector<std::shared_ptr<ui::View>>{close, title, clear, done, pad, name, date})
            group->addSubview(view);
        // Another kind of owner gets the bare views, without outlets or button actions.
        auto* screen = dynamic_cast<TQKSignatureCaptureViewController*>(owner);
        if (!screen) return root;
        // The list is positional. Date, title and X are all labels, so swapping them would compile
        // and quietly fill the wrong outlet.
        screen->setOutlets({date, title, x, group, pad, mainImage, tempImage, name, close, clear, done});
        // This needs a screen already held by a shared pointer, so the view must not be built from
        // within the constructor.
        auto self = std::static_pointer_cast<TQKSignatureCaptureViewController>(screen->shared_from_this());
        signatureAction(*close, self, [](TQKSignatureCaptureViewController& s, const auto&) { s.closeButtonPressed(); });
        signatureAction(*clear, self, [](TQKSignatureCaptureViewController& s, const auto&) { s.clearButtonPressed(); });
        signatureAction(*done, self, [](TQKSignatureCaptureViewController& s, const std::shared_ptr<ui::View>& sender) {
            s.doneButtonPressed(sender);
        });
        return root;
    });
}

void TQKSignatureCaptureViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // The pen starts black, 1.5 wide and fully opaque.
    red_ = green_ = blue_ = 0;
    brush_ = 1.5;
    opacity_ = 1.0;
    for (const auto& weakView : {outlets_.mainView, outlets_.groupView})
        if (auto view = weakView.lock()) {
            // The radius alone does not cut off subviews at the corners; clipping does.
            view->layer().setCornerRadius(10);
            view->setClipsToBounds(true);
        }
    if (auto font = TQKStyleManager::fontForKey("SignatureTitleFont"))
        for (const auto& weakLabel : {outlets_.titleLabel, outlets_.xLabel})
            if (auto label = weakLabel.lock()) label->setFont(*font);
    if (auto dateLabel = outlets_.dateLabel.lock()) {
        // Cleared first, so the label stays blank when there is no capture date.
        dateLabel->setText("");
        if (captureDate_) {
            fnd::DateFormatter formatter;
            // The hours run on a 12-hour clock, so the trailing day-half marker is needed to tell
            // 02 at night from 02 in the afternoon.
            formatter.setPattern("MMM dd yyyy hh:mm:ss a");
            formatter.setTimeZone(fnd::TimeZone::defaultZone());
            std::string text = TQKLocalizationTool::localizedString("Last Updated: %@");
            // The date goes in after translation, so a translated text can place it anywhere. A
            // translation without the placeholder is shown unchanged, without a date.
            if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, formatter.format(*captureDate_));
            dateLabel->setText(text);
        }
    }
    if (!base64EncodedImage_.empty()) {
        // Text that does not decode leaves the pad empty; the screen is read-only all the same.
        const fnd::Value decoded = TQMFunctionManager::sharedInstance().executeMethodNamedWithArgument(
            "decodeBase64ToImage", fnd::Value(base64EncodedImage_));
        if (auto mainImage = outlets_.mainImage.lock()) {
            auto image = decoded.objectAs<TQMImageObject>();
            // A result that is not an image object clears the view instead of leaving an older
            // image there.
            mainImage->setImage(image ? std::optional<gfx::Image>(image->image()) : std::nullopt);
        }
        // With Clear and Done hidden, Close remains as the way out, and it does not call the done
        // block.
        if (auto clear = outlets_.clearButton.lock()) clear->setHidden(true);
        if (auto done = outlets_.doneButton.lock()) done->setHidden(true);
        // The three touch handlers test this flag and ignore touches from here on.
        disable_ = true;
        if (auto field = outlets_.textField.lock()) field->setUserInteractionEnabled(false);
    }
    // Runs in both modes, so a stored name also appears in a read-only screen.
    if (auto field = outlets_.textField.lock()) field->setText(signatureName_);
}

// Only the first touch counts, measured in the temporary image's own coordinates. The swipe flag
// is reset so that touchesEnded can tell a tap from a stroke.
void TQKSignatureCaptureViewController::touchesBegan(const std::vector<ui::Touch*>& touches, const ui::Event&) {
    auto temp = outlets_.tempDrawImage.lock();
    if (disable_ || !temp || touches.empty()) return;
    mouseSwiped_ = false;
    lastPoint_ = touches.front()->location(temp.get());
}

// Each move adds one straight segment from the last point to the current one: a start at (10,10)
// with moves to (14,12) and (20,15) gives two segments joined at (14,12).
void TQKSignatureCaptureViewController::touchesMoved(const std::vector<ui::Touch*>& touches, const ui::Event&) {
    auto temp = outlets_.tempDrawImage.lock();
    if (disable_ || !temp || touches.empty()) return;
    mouseSwiped_ = true;
    const fnd::Point current = touches.front()->location(temp.get());
    // Segments are drawn at full strength and the opacity is applied to the whole view.
    // Translucent segments would overlap at their round caps and darken there: at 0.5, a joint
    // painted twice would reach 0.75.
    strokeInTempImage(lastPoint_, current, 1.0);
    temp->setAlpha(opacity_);
    lastPoint_ = current;
}

void TQKSignatureCaptureViewController::touchesEnded(const std::vector<ui::Touch*>& touches, const ui::Event&) {
    if (disable_ || touches.empty() || !outlets_.tempDrawImage.lock()) return;
    // A tap without movement leaves a dot: round caps on a zero-length line.
    if (!mouseSwiped_) strokeInTempImage(lastPoint_, lastPoint_, opacity_);
    // The stroke moves to the main image here, for taps and swipes alike.
    mergeStroke();
}

// Makes a fresh bitmap for every segment: the old temporary image first, then the new line on top,
// and the result replaces the image.
void TQKSignatureCaptureViewController::strokeInTempImage(fnd::Point from, fnd::Point to, double strokeAlpha) {
    auto temp = outlets_.tempDrawImage.lock();
    if (!temp) return;
    const fnd::Rect canvas = signatureCanvas(*temp);
    // The canvas is not opaque, so the finished ink below stays visible through it. The scale of
    // 1.0 gives one pixel per point, 500 x 240 for the pad.
    gfx::ImageContext context(canvas.size, false, 1.0);
    // Without this the image would hold only the newest segment.
    if (temp->image()) context.drawImage(*temp->image(), canvas);
    context.setLineCap(gfx::LineCap::Round);
    context.setLineWidth(brush_);
    context.setStrokeColor(gfx::Color::rgba(red_, green_, blue_, strokeAlpha));
    gfx::Path line;
    line.moveTo(from);
    line.lineTo(to);
    context.addPath(line);
    context.strokePath();
    context.flush();
    temp->setImage(context.makeImage());
}

// Paints the main image and then the temporary one into a new bitmap, so the newest stroke lies on
// top. If either view is gone, nothing changes.
void TQKSignatureCaptureViewController::mergeStroke() {
    auto main = outlets_.mainImage.lock();
    auto temp = outlets_.tempDrawImage.lock();
    if (!main || !temp) return;
    const fnd::Rect canvas = signatureCanvas(*main);
    gfx::ImageContext context(canvas.size, false, 1.0);
    if (main->image()) context.drawImage(*main->image(), canvas, gfx::BlendMode::Normal, 1.0);
    // The opacity is applied to the stroke as a whole, matching the view alpha it had while being
    // drawn.
    if (temp->image()) context.drawImage(*temp->image(), signatureCanvas(*temp), gfx::BlendMode::Normal, opacity_);
    main->setImage(context.makeImage());
    // Emptied so that the next stroke starts clean; otherwise this one would be merged again with
    // it.
    temp->setImage(std::nullopt);
}

void TQKSignatureCaptureViewController::closeButtonPressed() { dismiss(true); }

void TQKSignatureCaptureViewController::cancelPressed() { dismiss(true); }

// Removes finished ink and a stroke in progress. With no main image, a later finish reports no
// signature.
void TQKSignatureCaptureViewController::clearButtonPressed() {
    if (auto main = outlets_.mainImage.lock()) main->setImage(std::nullopt);
    if (auto temp = outlets_.tempDrawImage.lock()) temp->setImage(std::nullopt);
}

void TQKSignatureCaptureViewController::doneButtonPressed(const std::shared_ptr<ui::View>& sender) {
    // Held in a member so that the delegate outlives this method while the alert is up.
    warningDelegate_ = std::make_shared<WarningDelegate>(
        std::static_pointer_cast<TQKSignatureCaptureViewController>(shared_from_this()), sender);
    auto alert = ui::Alert::alertView(
        TQKLocalizationTool::localizedString("Warning"),
        TQKLocalizationTool::localizedString("You will not be able to modify the signature afterwards."),
        TQKLocalizationTool::localizedString("Cancel"), {TQKLocalizationTool::localizedString("Continue")},
        warningDelegate_);
    alert->show();
}

// The signature stays unset when the pad is empty or when any encoding step fails. The done block
// is still called in that case, so the receiver must handle a missing signature.
void TQKSignatureCaptureViewController::finish(const std::shared_ptr<ui::View>& sender) {
    std::optional<std::string> signature;
    auto main = outlets_.mainImage.lock();
    if (main && main->image() && main->image()->size().width > 0 && main->image()->size().height > 0) {
        // The ink is drawn on opaque white first: JPEG has no transparency and
        // would turn the transparent canvas black under black strokes.
        const gfx::Image& ink = *main->image();
        const fnd::Rect canvas{0, 0, ink.size().width, ink.size().height};
        // This context is opaque, unlike those used for drawing, and takes the ink's own size so
        // that nothing is scaled.
        gfx::ImageContext flat(canvas.size, true, 1.0);
        flat.setFillColor(gfx::Color::white(1));
        flat.fillRect(canvas);
        flat.drawImage(ink, canvas);
        const auto jpeg = flat.makeImage().encodeJpeg(1.0);
        // The JPEG is decoded back into an image because the encoding function takes an image
        // object, not bytes.
        const auto decoded = jpeg ? gfx::Image::decode(*jpeg) : std::nullopt;
        if (decoded) {
            const fnd::Value text = TQMFunctionManager::sharedInstance().executeMethodNamedWithArgument(
                "encodeToBase64String", TQMImageObject::valueWithImage(*decoded));
            if (text.isString()) signature = text.string();
        }
    }
    const auto field = outlets_.textField.lock();
    // The block runs before the dismissal starts. A missing text field counts as an empty name,
    // and the sender may be null if the button is gone.
    if (doneBlock_) doneBlock_(sender, signature, field ? field->text() : std::string());
    dismiss(true);
}

}  // namespace tq
