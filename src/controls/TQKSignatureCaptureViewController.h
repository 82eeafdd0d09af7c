#pragma once
// A screen on which a person signs with a finger and types their name. The
// strokes are drawn into an image; Done warns that the signature cannot be
// changed afterwards, and Continue hands the signature (PNG as Base64 text in
// 76-character CR LF lines) and the typed name to the done block, then the
// screen dismisses itself. Opened with an earlier signature it only shows it,
// with the name and the capture date, and takes no input.
//
// Rules a caller keeps:
// - Set base64EncodedImage, captureDate and signatureName before the view
//   loads; present the screen modally.
// - Nothing drawn (or cleared) reports no signature text, with the name.
// - The reported picture is opaque: dark strokes on white, since JPEG (which
//   the picture passes through) has no transparency.
//
// Its interface, "TQKSignatureCaptureViewController" in the framework bundle,
// is built in code (a host may register its own under that name in the main
// bundle, which is found first): a 540 x 420 root; Close (10, 10, 70, 30),
// the title (90, 10, 290, 30), Clear (390, 10, 70, 30) and Done
// (460, 10, 70, 30); the white pad `mainView` (20, 50, 500, 240) holding
// `mainImage` and `tempDrawImage` over its whole bounds and the "X" label at
// (10, 190, 20, 30); the name field (20, 300, 500, 31) and the date label
// (20, 340, 500, 21). Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Date.h"
#include "foundation/Geometry.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TextField.h"
#include "ui/controllers/Alert.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKSignatureCaptureViewController : public ui::ViewController {
  public:
    // (sender of Done, the signature as Base64 text or none, the name).
    using DoneBlock = std::function<void(const std::shared_ptr<ui::View>& sender,
                                         const std::optional<std::string>& signature, const std::string& name)>;

    static constexpr const char* kInterfaceName = "TQKSignatureCaptureViewController";

    TQKSignatureCaptureViewController();
    ~TQKSignatureCaptureViewController() override;
    // Registers the interface with the framework bundle once.
    static void registerInterface();

    void viewDidLoad() override;
    void touchesBegan(const std::vector<ui::Touch*>& touches, const ui::Event& event) override;
    void touchesMoved(const std::vector<ui::Touch*>& touches, const ui::Event& event) override;
    void touchesEnded(const std::vector<ui::Touch*>& touches, const ui::Event& event) override;

    void closeButtonPressed();
    void cancelPressed();
    // Empties both image views; the name stays.
    void clearButtonPressed();
    // Shows the "Warning" alert; Continue finishes on the main queue.
    void doneButtonPressed(const std::shared_ptr<ui::View>& sender);

    const DoneBlock& doneBlock() const { return doneBlock_; }
    void setDoneBlock(DoneBlock block) { doneBlock_ = std::move(block); }
    const std::string& base64EncodedImage() const { return base64EncodedImage_; }
    void setBase64EncodedImage(std::string text) { base64EncodedImage_ = std::move(text); }
    const std::optional<fnd::Date>& captureDate() const { return captureDate_; }
    void setCaptureDate(std::optional<fnd::Date> date) { captureDate_ = date; }
    const std::string& signatureName() const { return signatureName_; }
    void setSignatureName(std::string name) { signatureName_ = std::move(name); }
    double red() const { return red_; }
    void setRed(double v) { red_ = v; }
    double green() const { return green_; }
    void setGreen(double v) { green_ = v; }
    double blue() const { return blue_; }
    void setBlue(double v) { blue_ = v; }
    double brush() const { return brush_; }
    void setBrush(double v) { brush_ = v; }
    double opacity() const { return opacity_; }
    void setOpacity(double v) { opacity_ = v; }
    fnd::Point lastPoint() const { return lastPoint_; }
    bool mouseSwiped() const { return mouseSwiped_; }
    bool disable() const { return disable_; }
    void setDisable(bool disable) { disable_ = disable; }

    // Outlets, connected by the interface.
    struct Outlets {
        std::weak_ptr<ui::Label> dateLabel, titleLabel, xLabel;
        std::weak_ptr<ui::View> groupView, mainView;
        std::weak_ptr<ui::ImageView> mainImage, tempDrawImage;
        std::weak_ptr<ui::TextField> textField;
        std::weak_ptr<ui::Button> closeButton, clearButton, doneButton;
    };
    const Outlets& outlets() const { return outlets_; }
    void setOutlets(Outlets outlets) { outlets_ = std::move(outlets); }

  private:
    class WarningDelegate;
    // A context the size of the view's frame with its current image drawn in.
    void strokeInTempImage(fnd::Point from, fnd::Point to, double strokeAlpha);
    void mergeStroke();
    void finish(const std::shared_ptr<ui::View>& sender);

    DoneBlock doneBlock_;
    std::string base64EncodedImage_;
    std::optional<fnd::Date> captureDate_;
    std::string signatureName_;
    double red_ = 0, green_ = 0, blue_ = 0;
    double brush_ = 1.5;
    double opacity_ = 1.0;
    fnd::Point lastPoint_;
    bool mouseSwiped_ = false;
    bool disable_ = false;
    Outlets outlets_;
    std::shared_ptr<WarningDelegate> warningDelegate_;
};

}  // namespace tq
