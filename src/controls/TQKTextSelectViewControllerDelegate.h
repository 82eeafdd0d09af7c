#pragma once
// What a text list tells its delegate; both methods optional (implements()).
#include <cstdint>
#include <string>

namespace tq {

class TQKTextSelectViewController;

class TQKTextSelectViewControllerDelegate {
  public:
    enum Optional : std::uint64_t {
        DidCalculateHeightNeeded = 1u << 0,
        DidSelectValue = 1u << 1,
    };
    virtual ~TQKTextSelectViewControllerDelegate() = default;
    virtual std::uint64_t implements() const { return 0; }
    // The height the list needs for at most maxHeight rows.
    virtual void textSelectViewControllerDidCalculateHeightNeeded(TQKTextSelectViewController& list, float height) {
        (void)list, (void)height;
    }
    // The chosen row's plain text.
    virtual void textSelectViewControllerDidSelectValue(TQKTextSelectViewController& list, const std::string& value) {
        (void)list, (void)value;
    }
};

}  // namespace tq
