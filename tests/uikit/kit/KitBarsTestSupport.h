#pragma once
// The bars' and search suites' main bundle: the fixture style sheet and
// small drawn images in a temporary bundle for one test, with the fixed
// text measurer; all removed afterwards.
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/Bundle.h"
#include "graphics/FixedMeasurer.h"
#include "graphics/Image.h"
#include "graphics/TextMeasurer.h"
#include "support/TempDir.h"
#include "uikit/ImageTQKExtensions.h"
#include "uikit/TQKStyleManager.h"

namespace kitbarstest {

class ScopedImageBundle {
public:
    ScopedImageBundle() {
        gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>());
        std::filesystem::copy_file(std::string(TQ_FIXTURES_DIR) + "/uikit/StyleManager.json",
                                   dir_ / "StyleManager.json");
        fnd::Bundle::setMain(fnd::Bundle::make(dir_.path(), {}));
        tq::TQKStyleManager::resetForTesting();
    }
    ~ScopedImageBundle() {
        fnd::Bundle::resetForTesting();
        tq::TQKStyleManager::resetForTesting();
        gfx::TextMeasurer::resetForTesting();
    }
    ScopedImageBundle(const ScopedImageBundle&) = delete;
    ScopedImageBundle& operator=(const ScopedImageBundle&) = delete;

    // A PNG of one colour, `size` points, under "<name>.png".
    void addImage(const std::string& name, fnd::Size size, const gfx::Color& color = gfx::Color::rgba(1, 0, 0)) const {
        const auto image =
            tq::ImageTQKExtensions::imageScaledToSize(tq::ImageTQKExtensions::imageWithColor(color), size);
        const auto bytes = image.encodePng();
        std::ofstream out(dir_ / (name + ".png"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }
    std::filesystem::path path() const { return dir_.path(); }

private:
    tqtest::TempDir dir_{"kitbars"};
};

// A plain image of the size, not from any bundle.
inline gfx::Image kitbarsImage(fnd::Size size) {
    return tq::ImageTQKExtensions::imageScaledToSize(tq::ImageTQKExtensions::imageWithColor(gfx::Color::white(0.5)),
                                                     size);
}

}  // namespace kitbarstest
