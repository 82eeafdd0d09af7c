/*
 * Builds row looks in two ways: an empty one, and one filled through the public setters on top of
 * it. Both therefore start from the member defaults, and each call returns a new shared object.
 */
#include "controls/TQKMultiLineSelectConfig.h"

namespace tq {

std::shared_ptr<TQKMultiLineSelectConfig> TQKMultiLineSelectConfig::config() {
    return std::make_shared<TQKMultiLineSelectConfig>();
}

std::shared_ptr<TQKMultiLineSelectConfig> TQKMultiLineSelectConfig::configWithLines(std::vector<std::string> lines,
                                                                                   std::optional<gfx::Image> image,
                                                                                   bool disableDelete) {
    auto made = config();
    made->setLines(std::move(lines));
    made->setImage(std::move(image));
    made->setDisableDelete(disableDelete);
    return made;
}

}  // namespace tq
