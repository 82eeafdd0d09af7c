/*
 * Declares the session that joins one camera device to a set of metadata outputs. Sessions exist
 * only behind shared pointers, because outputs are attached with a weak pointer back to their
 * session.
 */
#pragma once
// A camera session: one input (the camera), outputs, a preset, running or not.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/CaptureDevice.h"
#include "device/MetadataOutput.h"

namespace dev {

class CaptureSession : public std::enable_shared_from_this<CaptureSession> {
  public:
    static constexpr const char* kPresetPhoto = "photo";

    // The only way to get a session; it also enters it in the camera state's list.
    static std::shared_ptr<CaptureSession> make();

    const std::string& sessionPreset() const { return preset_; }
    void setSessionPreset(std::string preset) { preset_ = std::move(preset); }

    bool canAddInput(const std::shared_ptr<CaptureDevice>& device) const;
    bool addInput(std::shared_ptr<CaptureDevice> device);
    std::shared_ptr<CaptureDevice> input() const;
    // False for null and for an output that was already added.
    bool canAddOutput(const std::shared_ptr<MetadataOutput>& output) const;
    bool addOutput(std::shared_ptr<MetadataOutput> output);
    std::vector<std::shared_ptr<MetadataOutput>> outputs() const;

    void start();
    void stop();
    bool isRunning() const;

  private:
    CaptureSession() = default;

    std::string preset_;
    mutable std::mutex mutex_;
    // Null until addInput succeeds; a second input is refused, and nothing takes the first one
    // out.
    std::shared_ptr<CaptureDevice> input_;
    std::vector<std::shared_ptr<MetadataOutput>> outputs_;
    bool running_ = false;
};

}  // namespace dev
