/*
 * Shows a live camera preview above a toolbar and reports the machine-readable codes it sees. Once
 * the view has appeared, startReading() builds the session; codes then travel from the metadata
 * output through the receiver to didOutput(), which passes them to the delegate and the value
 * handler unless reading is paused. The mutex guards the session pointer, while the pause flag is
 * atomic because the capture queue and the main queue both use it. The reader must be owned by a
 * shared_ptr, since its callbacks take weak pointers from shared_from_this().
 */
#include "controls/TQKCaptureViewController.h"

#include "controls/ItemPickerSources.h"
#include "core/TQCLog.h"
#include "datamodel/TQMDefinition.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Bundle.h"
#include "foundation/Error.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/Timer.h"
#include "store/TQMDataManager.h"
#include "ui/Application.h"
#include "ui/Autoresizing.h"
#include "ui/Device.h"
#include "ui/Screen.h"
#include "uikit/ToolbarTQKExtensions.h"

namespace tq {

namespace {
constexpr unsigned kCaptureEqualsComparison = 8;
}

// The metadata output holds its delegate weakly; this small receiver passes
// the reports on to the reader while the reader lives.
class TQKCaptureViewController::MetadataReceiver : public dev::MetadataOutputDelegate {
  public:
    explicit MetadataReceiver(std::weak_ptr<TQKCaptureViewController> reader) : reader_(std::move(reader)) {}
    void didOutput(const std::vector<dev::MachineReadableCode>& codes) override {
        // The locked pointer keeps the reader alive until the report is handled; a report that
        // comes after the reader is gone is dropped.
        if (auto reader = reader_.lock()) reader->didOutput(codes);
    }

  private:
    std::weak_ptr<TQKCaptureViewController> reader_;
};

TQKCaptureViewController::TQKCaptureViewController(std::string interfaceName, std::shared_ptr<fnd::Bundle> bundle)
    : ui::ViewController(std::move(interfaceName), bundle ? std::move(bundle) : fnd::Bundle::framework()),
      captureTypes_{dev::MachineReadableCode::kTypeQR, dev::MachineReadableCode::kTypeEAN13} {}

TQKCaptureViewController::~TQKCaptureViewController() {
    // The observer is registered in viewDidLoad(), so a reader whose view never loaded has no
    // token to remove.
    if (observing_) fnd::NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
    if (auto session = captureSession()) session->stop();
}

// ---- Filters for callers

std::string TQKCaptureViewController::capturableItemType(const std::string& itemType) {
    // Tries the cell definition's scannable type first, then the type the schema extends, then
    // falls back to the given type. An empty value at one step counts as none and moves on to the
    // next.
    auto store = TQMDataManager::installedOrSharedInstance();
    if (!store) return itemType;
    if (auto cellDef = store->definitionOfType("cellDef", itemType)) {
        const std::string scannable = cellDef->valueForKey("scannableItemType").stringValue();
        if (!scannable.empty()) return scannable;
    }
    if (auto schema = store->itemSchemaByNameForItemType(itemType)) {
        const std::string extends = schema->extendsType();
        if (!extends.empty()) return extends;
    }
    return itemType;
}

// A type whose schema extends another gets two filters, mainItemClientId before h_clientId, both
// compared with the scan code's itemId; other types get only the second. Without a scan code the
// list is empty.
std::vector<TQMFilter::Ptr> TQKCaptureViewController::filtersForScanCode(const std::shared_ptr<TQMItem>& scanCode,
                                                                         const std::string& itemType) {
    std::vector<TQMFilter::Ptr> filters;
    if (!scanCode) return filters;
    const fnd::Value itemId = scanCode->valueForKey("itemId");
    auto store = TQMDataManager::installedOrSharedInstance();
    auto schema = store ? store->itemSchemaByNameForItemType(itemType) : nullptr;
    if (schema && !schema->extendsType().empty())
        filters.push_back(TQMFilter::filterWithField("mainItemClientId", itemId, kCaptureEqualsComparison));
    filters.push_back(TQMFilter::filterWithField("h_clientId", itemId, kCaptureEqualsComparison));
    return filters;
}

// ---- Life cycle

void TQKCaptureViewController::loadView() {
    ui::ViewController::loadView();
    // The base class may already have loaded a view; a plain one of the screen's size is made only
    // when it has not.
    if (!isViewLoaded()) setView(std::make_shared<ui::View>(ui::Screen::main().bounds()));
    const auto& root = view();
    const fnd::Rect bounds = root->bounds();
    const double width = bounds.size.width, height = bounds.size.height;
    // In a view shorter than the toolbar the preview gets height 0 rather than a negative one.
    auto preview = std::make_shared<ui::View>(fnd::Rect(0, 0, width, std::max(0.0, height - kToolbarHeight)));
    preview->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    auto bar = std::make_shared<ui::Toolbar>(fnd::Rect(0, height - kToolbarHeight, width, kToolbarHeight));
    // The flexible top margin keeps the bar at the bottom with its height unchanged while the
    // preview takes up the change in size.
    bar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    root->addSubview(preview);
    root->addSubview(bar);
    previewView_ = preview;
    toolbar_ = bar;
    paused_.store(false);
}

void TQKCaptureViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // The toolbar action and the orientation observer both hold the reader weakly, so neither
    // keeps it alive after its owner lets go.
    std::weak_ptr<TQKCaptureViewController> weak =
        std::static_pointer_cast<TQKCaptureViewController>(shared_from_this());
    if (auto bar = toolbar()) {
        ToolbarTQKExtensions::addSystemItem(*bar, ui::SystemItem::Cancel, [weak](ui::BarButtonItem&) {
            if (auto reader = weak.lock()) reader->cancelButtonPressed();
        });
    }
    {
        std::lock_guard lock(sessionMutex_);
        captureSession_.reset();
    }
    orientationObserver_ = fnd::NotificationCenter::defaultCenter().addObserver(
        ui::Device::kOrientationDidChangeNotification, fnd::Value(), nullptr, [weak](const fnd::Notification&) {
            if (auto reader = weak.lock()) reader->applyOrientation();
        });
    observing_ = true;
}

void TQKCaptureViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // Runs on every appearance, so coming back to this view replaces any earlier session with a
    // new one.
    startReading();
}

// ---- Reading

std::shared_ptr<dev::CaptureSession> TQKCaptureViewController::captureSession() const {
    // Hands out a shared copy, so a caller can go on using the session even if stopReading()
    // clears the member meanwhile.
    std::lock_guard lock(sessionMutex_);
    return captureSession_;
}

// Returns false only when there is no video device, and by then any earlier session has been
// stopped. A failure to set torch or flash still returns true.
bool TQKCaptureViewController::startReading() {
    // A session still running would report every code twice.
    if (captureSession()) stopReading();

    fnd::Error error;
    auto device = dev::CaptureDevice::defaultVideo(&error);
    if (!device) {
        TQLogWithFlag(kTQCLogFlagError, "%@", error.localizedDescription());
        return false;
    }
    auto session = dev::CaptureSession::make();
    session->setSessionPreset(dev::CaptureSession::kPresetPhoto);
    session->addInput(device);

    auto output = dev::MetadataOutput::make();
    session->addOutput(output);
    queue_ = fnd::DispatchQueue::serial(kQueueLabel);
    // The output holds its delegate weakly, so this member is what keeps the receiver alive.
    receiver_ = std::make_shared<MetadataReceiver>(
        std::static_pointer_cast<TQKCaptureViewController>(shared_from_this()));
    output->setDelegate(receiver_, queue_);
    output->setMetadataTypes(captureTypes_);
    {
        // The session is published only after its input and output are in place, so
        // captureSession() never hands out a half-built one.
        std::lock_guard lock(sessionMutex_);
        captureSession_ = session;
    }

    previewLayer_ = std::make_shared<ui::CapturePreviewLayer>(session);
    previewLayer_->setVideoGravity(ui::CapturePreviewLayer::kGravityResizeAspectFill);
    if (auto preview = previewView()) {
        previewLayer_->setFrame(preview->layer().bounds());
        preview->layer().addSublayer(previewLayer_);
    }
    // Orientation changes that came before there was a layer were ignored, so the new layer is
    // given the current orientation here.
    applyOrientation();
    session->start();

    fnd::Error lockError;
    // Automatic torch and flash are optional: if the device cannot be locked or lacks the mode,
    // reading goes on without them.
    if (device->lockForConfiguration(&lockError)) {
        if (device->isTorchModeSupported(dev::CaptureDevice::Mode::Auto)) device->setTorchMode(dev::CaptureDevice::Mode::Auto);
        if (device->isFlashModeSupported(dev::CaptureDevice::Mode::Auto)) device->setFlashMode(dev::CaptureDevice::Mode::Auto);
        device->unlockForConfiguration();
    }
    return true;
}

void TQKCaptureViewController::stopSession() {
    // Leaves the session pointer and the preview layer in place, unlike stopReading(); a later
    // startReading() still replaces both.
    if (auto session = captureSession()) session->stop();
}

void TQKCaptureViewController::stopReading() {
    std::shared_ptr<dev::CaptureSession> session;
    {
        std::lock_guard lock(sessionMutex_);
        // Takes the session out under the lock but stops it after the lock is released, so other
        // threads asking for the session do not wait for the shutdown. A second call finds no
        // session and stops nothing.
        session = std::move(captureSession_);
        captureSession_.reset();
    }
    if (session) session->stop();
    if (previewLayer_) previewLayer_->removeFromSuperlayer();
}

void TQKCaptureViewController::pauseReading(std::int32_t seconds) {
    // Takes effect at once on the calling thread, while the countdown starts only when the block
    // below reaches the main queue. The session and preview keep running; only the reports are
    // dropped.
    paused_.store(true);
    std::weak_ptr<TQKCaptureViewController> weak =
        std::static_pointer_cast<TQKCaptureViewController>(shared_from_this());
    fnd::DispatchQueue::global(fnd::DispatchQueue::Priority::High)->async([weak, seconds] {
        fnd::DispatchQueue::main()->async([weak, seconds] {
            auto timer = fnd::Timer::create(double(seconds), false, [weak](fnd::Timer& fired) {
                if (auto reader = weak.lock()) reader->stopTimer(fired);
                else fired.invalidate();
            });
            timer->schedule(fnd::RunLoop::main());
        });
    });
}

void TQKCaptureViewController::stopTimer(fnd::Timer& timer) {
    timer.invalidate();
    paused_.store(false);
}

void TQKCaptureViewController::cancelButtonPressed() {
    // Reading ends before anyone is told, so the delegate and then the handler find the session
    // already stopped and can dismiss the reader.
    stopReading();
    if (auto d = delegate()) d->captureViewControllerDidCancel(*this);
    if (cancelHandler_) cancelHandler_();
}

void TQKCaptureViewController::applyOrientation() {
    // The observer is in place from viewDidLoad(), before startReading() has made a layer.
    if (!previewLayer_) return;
    // The status bar orientation's number is passed on unchanged, so both sides must number the
    // orientations alike.
    previewLayer_->setVideoOrientation(static_cast<int>(ui::Application::shared().statusBarOrientation()));
}

void TQKCaptureViewController::didOutput(const std::vector<dev::MachineReadableCode>& codes) {
    // Reports arrive on the serial capture queue, not the main one, so the delegate and the
    // handler are called there and must switch queues before touching views. Of several codes in
    // one report only the first is passed on.
    if (codes.empty() || paused_.load()) return;
    const auto& first = codes.front();
    if (auto d = delegate()) d->captureViewController(*this, first.stringValue, first.type);
    // The handler takes the type first and then the text, the reverse of the delegate's order.
    if (valueHandler_) valueHandler_(first.type, first.stringValue);
}

}  // namespace tq
