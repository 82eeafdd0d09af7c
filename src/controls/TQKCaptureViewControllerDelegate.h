#pragma once
// What the code reader tells its presenter. Both run on the reader's own
// serial queue "myQueue" for captures and on the main thread for Cancel;
// receivers move interface work to the main queue themselves.
#include <string>

namespace tq {

class TQKCaptureViewController;

class TQKCaptureViewControllerDelegate {
  public:
    virtual ~TQKCaptureViewControllerDelegate() = default;
    // The user tapped Cancel; reading has stopped.
    virtual void captureViewControllerDidCancel(TQKCaptureViewController& reader) = 0;
    // The camera reported a code (text may be empty for an unreadable one);
    // reading goes on until the receiver stops or pauses it.
    virtual void captureViewController(TQKCaptureViewController& reader, const std::string& value,
                                       const std::string& type) = 0;
};

}  // namespace tq
