#pragma once
// Reads codes from the camera's picture. Codes of the asked types reach the
// delegate on the queue it was set with, while the output's session runs.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/MachineReadableCode.h"
#include "foundation/Executor.h"

namespace dev {

class CaptureSession;

class MetadataOutputDelegate {
  public:
    virtual ~MetadataOutputDelegate() = default;
    virtual void didOutput(const std::vector<MachineReadableCode>& codes) = 0;
};

class MetadataOutput : public std::enable_shared_from_this<MetadataOutput> {
  public:
    static std::shared_ptr<MetadataOutput> make();

    void setDelegate(std::weak_ptr<MetadataOutputDelegate> delegate, fnd::ExecutorPtr queue);
    // QR and EAN-13 can be read.
    static std::vector<std::string> availableTypes();
    std::vector<std::string> metadataTypes() const;
    // Types that cannot be read are dropped.
    void setMetadataTypes(const std::vector<std::string>& types);

    // Used by the camera: hands the codes of the asked types to the delegate.
    void deliver(const std::vector<MachineReadableCode>& codes);
    // Used by the session it is added to.
    void attach(std::weak_ptr<CaptureSession> session);

  private:
    MetadataOutput() = default;

    mutable std::mutex mutex_;
    std::weak_ptr<MetadataOutputDelegate> delegate_;
    fnd::ExecutorPtr queue_;
    std::vector<std::string> types_;
    std::weak_ptr<CaptureSession> session_;
};

}  // namespace dev
