#pragma once
// Places a phone call to a number from a form field, through the first
// calling application the device can open.
#include <optional>
#include <string>

namespace tq {

class TQCCallManager {
  public:
    static TQCCallManager& sharedInstance();

    // Does nothing for a number that is not "\+?[0-9() .-]+" as a whole, or
    // when no calling application can be opened.
    void directCallWithNumber(const std::optional<std::string>& number);

  private:
    TQCCallManager() = default;
};

}  // namespace tq
