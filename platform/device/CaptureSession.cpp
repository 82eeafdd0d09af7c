/*
 * Wires a camera device to metadata outputs and tracks whether the session runs. make enters each
 * session in the shared camera state, through which the running ones are found later. Input and
 * outputs are added first, then start is called, since a session without an input does not run.
 */
#include "device/CaptureSession.h"

#include <algorithm>

#include "device/detail/CameraState.h"

namespace dev {

using detail::camera;

std::shared_ptr<CaptureSession> CaptureSession::make() {
    // The constructor is private, so std::make_shared cannot reach it.
    std::shared_ptr<CaptureSession> session(new CaptureSession());
    auto& c = camera();
    std::lock_guard lock(c.mutex);
    // The list holds weak pointers, so being listed does not keep a session alive.
    c.sessions.push_back(session);
    return session;
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureDevice>& device) const {
    std::lock_guard lock(mutex_);
    return device && !input_;
}

bool CaptureSession::addInput(std::shared_ptr<CaptureDevice> device) {
    if (!canAddInput(device)) return false;
    std::lock_guard lock(mutex_);
    input_ = std::move(device);
    return true;
}

std::shared_ptr<CaptureDevice> CaptureSession::input() const {
    std::lock_guard lock(mutex_);
    return input_;
}

bool CaptureSession::canAddOutput(const std::shared_ptr<MetadataOutput>& output) const {
    std::lock_guard lock(mutex_);
    return output && std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end();
}

bool CaptureSession::addOutput(std::shared_ptr<MetadataOutput> output) {
    if (!canAddOutput(output)) return false;
    // weak_from_this yields a usable pointer only because make puts each session under a
    // shared_ptr.
    output->attach(weak_from_this());
    std::lock_guard lock(mutex_);
    outputs_.push_back(std::move(output));
    return true;
}

std::vector<std::shared_ptr<MetadataOutput>> CaptureSession::outputs() const {
    std::lock_guard lock(mutex_);
    return outputs_;
}

void CaptureSession::start() {
    std::lock_guard lock(mutex_);
    // Without a camera behind it the session has nothing to run.
    running_ = input_ != nullptr;
}

void CaptureSession::stop() {
    std::lock_guard lock(mutex_);
    running_ = false;
}

bool CaptureSession::isRunning() const {
    // Reached from detail::runningSessions while the camera state's mutex is held, so code holding
    // mutex_ must not take that one.
    std::lock_guard lock(mutex_);
    return running_;
}

}  // namespace dev
