#pragma once
// A receipt printer and the listener of its status. The base does nothing;
// TQKPrinterFactory makes the concrete printer of a profile.
//
// Status codes: 0 offline, 1 connecting, 2 online and ready, 3 printing,
// 6 error. The delegate hears every change on the main queue, in order.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Value.h"

namespace tq {

class TQMItem;

class TQKPrinterStatusUpdateDelegate {
  public:
    virtual ~TQKPrinterStatusUpdateDelegate() = default;
    virtual void printerDidUpdateStatus(int status, const std::string& message) = 0;
};

class TQKPrinter {
  public:
    static constexpr int kStatusOffline = 0;
    static constexpr int kStatusConnecting = 1;
    static constexpr int kStatusOnline = 2;
    static constexpr int kStatusPrinting = 3;
    static constexpr int kStatusError = 6;

    // success, and the message that says how the job ended.
    using Completion = std::function<void(bool success, const std::string& message)>;

    TQKPrinter() = default;
    virtual ~TQKPrinter() = default;
    TQKPrinter(const TQKPrinter&) = delete;
    TQKPrinter& operator=(const TQKPrinter&) = delete;

    void setDelegate(std::weak_ptr<TQKPrinterStatusUpdateDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<TQKPrinterStatusUpdateDelegate> delegate() const { return delegate_.lock(); }
    int status() const { return status_; }
    int currentPrinterStatus() const { return currentPrinterStatus_; }

    virtual std::string aboutDescription() const { return {}; }
    virtual bool supportsImages() const { return false; }
    virtual void bindToPrinterWithSerialNumber(const std::string& serialNumber) { (void)serialNumber; }
    virtual void unbind() {}
    virtual void updatePrinterStatus(int status, const std::string& message) {
        (void)status;
        (void)message;
    }
    virtual void printReceiptForItem(const std::shared_ptr<TQMItem>& cart, const std::shared_ptr<TQMItem>& config,
                                     Completion completion) {
        (void)cart;
        (void)config;
        (void)completion;
    }
    virtual void printData(const fnd::Data& data, Completion completion) {
        (void)data;
        (void)completion;
    }

  protected:
    std::weak_ptr<TQKPrinterStatusUpdateDelegate> delegate_;
    std::atomic<int> status_{0};
    int currentPrinterStatus_ = 0;
};

}  // namespace tq
