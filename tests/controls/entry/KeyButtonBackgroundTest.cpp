// The image backgrounds of the key pad's keys and the text-field button, read
// from a framework bundle that holds their images.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "controls/TQCKeyPadBlueButton.h"
#include "controls/TQCKeyPadButton.h"
#include "controls/TQCKeyPadGreenButton.h"
#include "controls/TQCKeyPadGreyButton.h"
#include "controls/TQCTextFieldButton.h"
#include "foundation/Bundle.h"
#include "graphics/Color.h"
#include "support/TempDir.h"
#include "uikit/ImageTQKExtensions.h"

namespace {

// Points the framework bundle at a temporary directory of the test's own, so a button finds an
// image only after writeImage has put one there. `dir` is a member and therefore exists before
// SetUp runs.
class KeyButtonBackgroundTest : public ::testing::Test {
  protected:
    void SetUp() override { fnd::Bundle::setFramework(fnd::Bundle::make(dir.path(), {})); }
    void TearDown() override { fnd::Bundle::resetForTesting(); }
    // Writes a white 60 by 40 PNG under the given name. The stream closes when the method ends, so
    // the file is complete before a button is made from it. A failed ASSERT leaves only this
    // method, which is why the caller wraps it in ASSERT_NO_FATAL_FAILURE.
    void writeImage(const std::string& name) {
        const auto image = tq::ImageTQKExtensions::imageScaledToSize(
            tq::ImageTQKExtensions::imageWithColor(gfx::Color::white(1)), fnd::Size{60, 40});
        const auto bytes = image.encodePng();
        ASSERT_TRUE(bytes);
        std::ofstream out(dir.file(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }
    tqtest::TempDir dir{"key-buttons"};
};

TEST_F(KeyButtonBackgroundTest, EachButtonShowsItsOwnImageAndDarkensWhenPressedOnlyWhereItShould) {
    struct Case {
        const char* imageName;
        std::function<std::shared_ptr<tq::TQCButton>()> make;
        bool darkensWhenPressed;
    };
    // `make` is a function because each case builds its button twice, before and after its image
    // is on disk.
    const Case cases[] = {
        {tq::TQCKeyPadButton::kImageName, [] { return std::make_shared<tq::TQCKeyPadButton>(); }, true},
        {tq::TQCKeyPadBlueButton::kImageName, [] { return std::make_shared<tq::TQCKeyPadBlueButton>(); }, true},
        {tq::TQCKeyPadGreyButton::kImageName, [] { return std::make_shared<tq::TQCKeyPadGreyButton>(); }, true},
        {tq::TQCKeyPadGreenButton::kImageName, [] { return std::make_shared<tq::TQCKeyPadGreenButton>(); }, false},
        {tq::TQCTextFieldButton::kImageName, [] { return std::make_shared<tq::TQCTextFieldButton>(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.imageName);
        const auto plain = c.make();
        // The base's per-state getter is named in full, as some of these classes have a
        // backgroundImage of their own that takes no state.
        EXPECT_FALSE(plain->ui::Button::backgroundImage(ui::ControlStateNormal)) << "no image yet: a plain button";
        ASSERT_NO_FATAL_FAILURE(writeImage(c.imageName));
        const auto button = c.make();
        const auto normal = button->ui::Button::backgroundImage(ui::ControlStateNormal);
        const auto pressed = button->ui::Button::backgroundImage(ui::ControlStateHighlighted);
        ASSERT_TRUE(normal && pressed);
        // The encoded bytes are compared: equal PNGs mean that the pressed key shows the same
        // picture as the normal one.
        EXPECT_EQ(normal->encodePng() != pressed->encodePng(), c.darkensWhenPressed);
    }
    // The green key and the text-field button keep the image for their callers.
    EXPECT_EQ(tq::TQCKeyPadGreenButton().backgroundImage()->size(), (fnd::Size{60, 40}));
    EXPECT_EQ(tq::TQCTextFieldButton().backgroundImage()->size(), (fnd::Size{60, 40}));
}

}  // namespace
