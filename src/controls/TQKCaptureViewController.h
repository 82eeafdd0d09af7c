#pragma once
// A full-screen camera code reader: the camera picture above a toolbar with
// Cancel. It reads QR and EAN-13 codes and reports each code the camera
// sees, with its type, to its delegate and then to its block, on its own
// serial queue "myQueue". Only the first code of a frame counts, and a code
// is reported again every frame until the caller stops or pauses reading.
//
// It never dismisses itself: its presenter does, after a capture or Cancel.
// Every appearance starts a new session; startReading while a session runs
// stops that one first, so no code is reported twice.
//
// Two class operations turn a scanned code into item filters for callers.
// Main thread only, except the reports and stopSession().
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controls/TQKCaptureViewControllerDelegate.h"
#include "datamodel/TQMItem.h"
#include "device/CaptureDevice.h"
#include "device/CaptureSession.h"
#include "device/MetadataOutput.h"
#include "foundation/DispatchQueue.h"
#include "foundation/ObserverToken.h"
#include "statements/TQMFilter.h"
#include "ui/CapturePreviewLayer.h"
#include "ui/controllers/Toolbar.h"
#include "ui/controllers/ViewController.h"

namespace fnd {
class Bundle;
class Timer;
}  // namespace fnd

namespace tq {

class TQKCaptureViewController : public ui::ViewController {
  public:
    using ValueHandler = std::function<void(const std::string& type, const std::string& value)>;
    using CancelHandler = std::function<void()>;

    static constexpr double kToolbarHeight = 44;
    static constexpr const char* kQueueLabel = "myQueue";

    // The base initializer (callers pass no interface name and the framework
    // bundle); captureTypes are QR, then EAN-13.
    explicit TQKCaptureViewController(std::string interfaceName = std::string(),
                                      std::shared_ptr<fnd::Bundle> bundle = nullptr);
    ~TQKCaptureViewController() override;

    // ---- Turning codes into filters
    // The type scan codes refer to for the item type: the cellDef's
    // "scannableItemType" when not empty, else the type the schema extends,
    // else the type itself.
    static std::string capturableItemType(const std::string& itemType);
    // "mainItemClientId" equals the code's "itemId" (only when the type
    // extends another), then "h_clientId" equals it.
    static std::vector<TQMFilter::Ptr> filtersForScanCode(const std::shared_ptr<TQMItem>& scanCode,
                                                          const std::string& itemType);

    // ---- Life cycle
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    // ---- Reading
    // False (with the reason logged) when there is no camera.
    bool startReading();
    void stopReading();
    // Stops the running session only; safe on any thread (the reader's
    // queue calls it as soon as a code arrives).
    void stopSession();
    // Ignores codes for that many seconds (a main-run-loop timer on the clock).
    void pauseReading(std::int32_t seconds);
    void stopTimer(fnd::Timer& timer);
    void cancelButtonPressed();
    void applyOrientation();

    // ---- Properties
    std::shared_ptr<TQKCaptureViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TQKCaptureViewControllerDelegate> d) { delegate_ = std::move(d); }
    const ValueHandler& didCaptureValueHandler() const { return valueHandler_; }
    void setDidCaptureValueHandler(ValueHandler h) { valueHandler_ = std::move(h); }
    const CancelHandler& didCancelHandler() const { return cancelHandler_; }
    void setDidCancelHandler(CancelHandler h) { cancelHandler_ = std::move(h); }
    const std::vector<std::string>& captureTypes() const { return captureTypes_; }
    void setCaptureTypes(std::vector<std::string> types) { captureTypes_ = std::move(types); }
    std::shared_ptr<ui::View> previewView() const { return previewView_.lock(); }
    std::shared_ptr<ui::Toolbar> toolbar() const { return toolbar_.lock(); }
    std::shared_ptr<dev::CaptureSession> captureSession() const;
    const std::shared_ptr<ui::CapturePreviewLayer>& videoPreviewLayer() const { return previewLayer_; }
    bool paused() const { return paused_.load(); }
    void setPaused(bool paused) { paused_.store(paused); }
    // The queue metadata reports arrive on (while reading).
    const std::shared_ptr<fnd::DispatchQueue>& metadataQueue() const { return queue_; }

  private:
    class MetadataReceiver;
    // On "myQueue": the first code of the frame to the delegate, then the block.
    void didOutput(const std::vector<dev::MachineReadableCode>& codes);

    std::weak_ptr<TQKCaptureViewControllerDelegate> delegate_;
    ValueHandler valueHandler_;
    CancelHandler cancelHandler_;
    std::vector<std::string> captureTypes_;
    std::weak_ptr<ui::View> previewView_;
    std::weak_ptr<ui::Toolbar> toolbar_;
    mutable std::mutex sessionMutex_;
    std::shared_ptr<dev::CaptureSession> captureSession_;
    std::shared_ptr<ui::CapturePreviewLayer> previewLayer_;
    std::shared_ptr<MetadataReceiver> receiver_;
    std::shared_ptr<fnd::DispatchQueue> queue_;
    fnd::ObserverToken orientationObserver_;
    bool observing_ = false;
    std::atomic<bool> paused_{false};
};

}  // namespace tq
