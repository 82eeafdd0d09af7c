#pragma once
// The look of one row of the statement list: its text lines, an optional
// image, and whether the row may be removed.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/Image.h"

namespace tq {

class TQKMultiLineSelectConfig {
  public:
    // No lines, no image, removal allowed.
    static std::shared_ptr<TQKMultiLineSelectConfig> config();
    static std::shared_ptr<TQKMultiLineSelectConfig> configWithLines(std::vector<std::string> lines,
                                                                     std::optional<gfx::Image> image,
                                                                     bool disableDelete);

    const std::vector<std::string>& lines() const { return lines_; }
    void setLines(std::vector<std::string> lines) { lines_ = std::move(lines); }
    const std::optional<gfx::Image>& image() const { return image_; }
    void setImage(std::optional<gfx::Image> image) { image_ = std::move(image); }
    bool disableDelete() const { return disableDelete_; }
    void setDisableDelete(bool disable) { disableDelete_ = disable; }

  private:
    std::vector<std::string> lines_;
    std::optional<gfx::Image> image_;
    bool disableDelete_ = false;
};

}  // namespace tq
