/*
 * Signs on the signature screen with a simulated finger and checks the base64 text that comes
 * back, and feeds stored texts in to see how they are shown. The fixture's open helper presents a
 * screen whose done block collects reports; a test then draws, taps the done button and answers
 * the alert, and only "Continue" leads to a report and the dismissal. Pad coordinates are
 * converted to window coordinates before they are touched, and pictures are judged by the pixels
 * near the expected stroke. A screen opened with a stored text is read-only, so there the tests
 * dismiss it themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/TQKSignatureCaptureViewController.h"
#include "foundation/Base64.h"
#include "foundation/Locale.h"
#include "foundation/TimeZone.h"
#include "foundation/testing/RunLoopTesting.h"
#include "graphics/Image.h"
#include "graphics/ImageContext.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/Renderer.h"
#include "ui/Window.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "ui/testing/Finger.h"

using tq::TQKSignatureCaptureViewController;

namespace {

using Step = ui::testing::Finger::Step;

// One call of the done block. The signature is absent when the pad was empty, which differs from
// an empty text; fromDone tells whether the sender was the done button.
struct SignatureReport {
    std::optional<std::string> signature;
    std::string name;
    bool fromDone = false;
};

// Alpha is tested first because a transparent pixel may have colour channels of 0 and would
// otherwise pass for black ink.
bool signatureIsDark(const gfx::Color& c) { return c.alpha() > 0.5 && c.red() < 0.5 && c.green() < 0.5 && c.blue() < 0.5; }

// Dark anywhere within one pixel of (x, y): the stroke is 1.5 points wide and anti-aliased.
bool signatureDarkNear(const gfx::Image& image, int x, int y) {
    // Looks at nine pixels, which also takes up the rounding when a fractional stroke position is
    // turned into whole pixel numbers.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (signatureIsDark(image.pixelAt(x + dx, y + dy))) return true;
    return false;
}

class SignatureCaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::testing::resetControllersForTesting();
        // The zone and the locale are process-wide and decide how the date label reads. The
        // earlier values are kept so that TearDown can put them back for other tests.
        previousZone = fnd::TimeZone::setDefault(fnd::TimeZone::withIdentifier("America/New_York"));
        previousLocale = fnd::Locale::setCurrent(fnd::Locale("en_US"));
        window->makeKeyAndVisible();
        ui::setRootViewController(*window, root);
    }
    void TearDown() override {
        ui::testing::resetControllersForTesting();
        ui::Application::shared().resetForTesting();
        fnd::testing::drainMainQueue();
        fnd::TimeZone::setDefault(previousZone);
        fnd::Locale::setCurrent(previousLocale);
    }
    // Runs queued blocks and the animations they start, twice: Continue
    // finishes on the main queue and then starts the dismissal.
    void settle() {
        for (int round = 0; round < 2; ++round) {
            ui::Animator::finishAllAnimations();
            fnd::testing::drainMainQueue();
        }
    }
    // Without arguments this gives an empty pad ready to sign; a non-empty text, even one that
    // does not decode, gives a read-only screen. The name always starts as "Mira".
    std::shared_ptr<TQKSignatureCaptureViewController> open(const std::string& base64 = {},
                                                            std::optional<fnd::Date> date = std::nullopt) {
        auto screen = std::make_shared<TQKSignatureCaptureViewController>();
        screen->setSignatureName("Mira");
        screen->setBase64EncodedImage(base64);
        screen->setCaptureDate(date);
        screen->setDoneBlock([this](const std::shared_ptr<ui::View>& sender, const std::optional<std::string>& text,
                                    const std::string& name) {
            // The block compares with the screen_ member and does not capture the local pointer: a
            // screen that owned a block owning the screen would never be freed.
            reports.push_back({text, name, sender && sender == screen_->outlets().doneButton.lock()});
        });
        screen_ = screen;
        screen->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
        root->present(screen, true);
        settle();
        return screen;
    }
    // A point of the pad in window coordinates.
    fnd::Point onPad(double x, double y) {
        // A null target view means the window's coordinates, which is what the finger works in.
        // The screen must be open, because its outlets are weak references and are used here
        // without a check.
        return screen_->outlets().mainView.lock()->convertPointTo({x, y}, nullptr);
    }
    // A diagonal stroke from (50, 50) to (450, 200) of the pad.
    void drawDiagonal() {
        // The eight moves go in steps of 50 across and 18.75 down, from (100, 68.75) to (450,
        // 200). The fourth lands on (250, 125), the point where the tests look for ink.
        std::vector<Step> steps{{onPad(50, 50), ui::TouchPhase::Began}};
        for (int i = 1; i <= 8; ++i) steps.push_back({onPad(50 + 50 * i, 50 + 18.75 * i), ui::TouchPhase::Moved});
        steps.push_back({onPad(450, 200), ui::TouchPhase::Ended});
        finger.touches(steps);
    }
    // Only raises the warning; nothing is reported until the alert is answered.
    void pressDone() { finger.tap(*screen_->outlets().doneButton.lock()); }
    std::optional<gfx::Image> mainImage() { return screen_->outlets().mainImage.lock()->image(); }

    std::optional<fnd::TimeZone> previousZone;
    std::optional<fnd::Locale> previousLocale;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 1024, 768});
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
    // Built from the window, so it has to be declared after it: members are initialized in the
    // order of their declaration.
    ui::testing::Finger finger{*window};
    std::shared_ptr<TQKSignatureCaptureViewController> screen_;
    std::vector<SignatureReport> reports;
};

TEST_F(SignatureCaptureTest, AFingerSignatureComesBackAsOpaqueBase64PngWithTheName) {
    auto screen = open();
    drawDiagonal();
    auto field = screen->outlets().textField.lock();
    // The field starts with "Mira", so it is emptied before typing; the typed text would otherwise
    // join the name already there.
    field->setText("");
    finger.typeText(*field, "Mira Holt");

    // The screen as a person sees it before Continue: ink on the white pad.
    const gfx::Image picture = ui::Renderer::imageOf(*window);
    EXPECT_EQ(picture.size().width, window->bounds().size.width);
    const fnd::Point onStroke = onPad(250, 125);
    // At x = 250 the stroke runs at y = 125, so a point at y = 60 is well clear of it and must
    // show the bare pad.
    const fnd::Point offStroke = onPad(250, 60);
    EXPECT_TRUE(signatureDarkNear(picture, int(onStroke.x), int(onStroke.y)));
    const gfx::Color background = picture.pixelAt(int(offStroke.x), int(offStroke.y));
    EXPECT_GT(background.red(), 0.95);
    EXPECT_GT(background.blue(), 0.95);

    pressDone();
    const auto alert = ui::testing::lastAlert();
    ASSERT_TRUE(alert.has_value());
    EXPECT_EQ(alert->title, "Warning");
    EXPECT_EQ(alert->message, "You will not be able to modify the signature afterwards.");
    ASSERT_TRUE(ui::testing::answerAlert("Continue"));
    settle();

    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].name, "Mira Holt");
    EXPECT_TRUE(reports[0].fromDone);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    ASSERT_TRUE(reports[0].signature.has_value());
    const std::string& text = *reports[0].signature;
    std::size_t start = 0;
    // Walks the text line by line: each stretch up to a CR LF pair may hold at most 76 characters
    // and no stray CR or LF. A text of 200 characters in such lines would give 76, 76 and 48. The
    // last line has no break after it and ends the loop.
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        const std::size_t length = (end == std::string::npos ? text.size() : end) - start;
        EXPECT_LE(length, 76u);
        EXPECT_EQ(text.substr(start, length).find_first_of("\r\n"), std::string::npos);
        if (end == std::string::npos) break;
        start = end + 2;
    }
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    const auto png = fnd::base64Decode(text);
    ASSERT_TRUE(png.has_value());
    ASSERT_GT(png->size(), 8u);
    // The second byte of a PNG file is the letter P.
    EXPECT_EQ((*png)[1], 'P');
    const auto decoded = gfx::Image::decode(gfx::Bytes(png->begin(), png->end()));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->size().width, 500);
    // These points lie away from the stroke. While drawing, the pad's image is transparent there,
    // so full alpha and a light colour show that the result was laid on a light background.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{10, 10}, {250, 60}, {480, 230}, {100, 200}}) {
        const gfx::Color c = decoded->pixelAt(x, y);
        EXPECT_DOUBLE_EQ(c.alpha(), 1.0);
        EXPECT_GT(c.red(), 0.9) << x << "," << y;
    }
    // Points on the line from (50, 50) with a slope of 0.375, rounded: at x = 150 it runs at 87.5,
    // at x = 350 at 162.5.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{150, 88}, {250, 125}, {350, 163}})
        EXPECT_TRUE(signatureDarkNear(*decoded, x, y)) << x << "," << y;
}

TEST_F(SignatureCaptureTest, ATapLeavesADotAboutTheBrushWide) {
    auto screen = open();
    finger.tap(onPad(100, 100));
    const auto image = mainImage();
    ASSERT_TRUE(image.has_value());
    double ink = 0;
    // The tap falls on the corner shared by these four pixels, so a dot 1.5 points wide is spread
    // over them and none need be fully covered. That is why only the strongest one is tested, and
    // against 0.3.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{99, 99}, {100, 99}, {99, 100}, {100, 100}}) {
        const gfx::Color c = image->pixelAt(x, y);
        ink = std::max(ink, c.alpha());
        if (c.alpha() > 0) { EXPECT_LT(c.red(), 0.2); }
    }
    EXPECT_GT(ink, 0.3);
    // Pixel 103 begins 3 points after the tap and pixel 96 ends 3 points before it, so the four
    // lie equally far out, beyond the dot.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{103, 100}, {96, 100}, {100, 103}, {100, 96}})
        EXPECT_LT(image->pixelAt(x, y).alpha(), 0.05) << x << "," << y;
    // A touch without movement does not count as a swipe.
    EXPECT_FALSE(screen->mouseSwiped());
}

TEST_F(SignatureCaptureTest, ClearReportsNoSignatureWithTheNameAndCancelChangesNothing) {
    auto screen = open();
    drawDiagonal();
    pressDone();
    ASSERT_TRUE(ui::testing::answerAlert("Cancel"));
    settle();
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(root->presentedViewController(), screen.get());
    // Cancelling the warning leaves the drawing and the screen as they were, so the user can go on
    // signing.
    EXPECT_TRUE(mainImage().has_value());

    finger.tap(*screen->outlets().clearButton.lock());
    EXPECT_FALSE(mainImage().has_value());
    // Clearing removes the ink but not the name.
    EXPECT_EQ(screen->outlets().textField.lock()->text(), "Mira");
    pressDone();
    ASSERT_TRUE(ui::testing::answerAlert("Continue"));
    settle();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].signature.has_value());
    EXPECT_EQ(reports[0].name, "Mira");
}

TEST_F(SignatureCaptureTest, AnEarlierSignatureIsShownReadOnlyWithItsDate) {
    auto first = open();
    drawDiagonal();
    pressDone();
    ASSERT_TRUE(ui::testing::answerAlert("Continue"));
    settle();
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports[0].signature.has_value());
    const std::string earlier = *reports[0].signature;

    // 2026-03-05 19:07:09 UTC is 02:07:09 PM in New York.
    auto screen = open(earlier, fnd::Date(1772737629));
    // On 5 March New York is still on standard time, five hours behind UTC.
    EXPECT_EQ(screen->outlets().dateLabel.lock()->text(), "Last Updated: Mar 05 2026 02:07:09 PM");
    const auto shown = mainImage();
    ASSERT_TRUE(shown.has_value());
    EXPECT_TRUE(signatureDarkNear(*shown, 250, 125));
    EXPECT_TRUE(screen->outlets().clearButton.lock()->isHidden());
    EXPECT_TRUE(screen->outlets().doneButton.lock()->isHidden());
    EXPECT_FALSE(screen->outlets().textField.lock()->isUserInteractionEnabled());

    const gfx::Color before = shown->pixelAt(100, 200);
    // Neither a tap nor a drag may leave ink on a read-only pad. Both are made away from the old
    // stroke, so new ink could not be mistaken for it.
    finger.tap(onPad(100, 200));
    finger.drag({onPad(60, 220), onPad(200, 220)});
    EXPECT_EQ(mainImage()->pixelAt(100, 200), before);
    EXPECT_FALSE(signatureDarkNear(*mainImage(), 130, 220));

    // Text that does not decode leaves the pad empty, still read-only.
    root->dismiss(false);
    // The buttons are hidden on a read-only screen, so it is dismissed from the root, and this has
    // to finish before the next one is presented.
    settle();
    auto broken = open("not base64 !!", std::nullopt);
    EXPECT_FALSE(mainImage().has_value());
    EXPECT_TRUE(broken->disable());
    EXPECT_EQ(broken->outlets().dateLabel.lock()->text(), "");
}

// A PNG that is only its signature and header chunk, claiming the size.
std::string signaturePngHeader(std::uint32_t width, std::uint32_t height) {
    // The length is given because the bytes contain zeros, at which a plain C string would end: 8
    // bytes of signature, 4 of chunk length and 4 of chunk name. The length 13 covers the two
    // sides of 4 bytes each and the 5 bytes added after them.
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // PNG stores numbers with the highest byte first, so 100000 is written as 00 01 86 a0.
    for (const std::uint32_t side : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(char((side >> shift) & 0xff));
    bytes += std::string("\x08\x06\0\0\0", 5);
    bytes += std::string(4, '\0');  // the chunk's checksum, left wrong
    return bytes;
}

// Stored signatures are outside input: whatever the text holds, the screen
// comes up read-only with its buttons hidden, draws, and shows either the
// picture or an empty pad.
TEST_F(SignatureCaptureTest, HostileStoredSignaturesShowAnEmptyPadOrThePicture) {
    gfx::ImageContext tiny({3, 2}, true, 1);
    tiny.setFillColor(gfx::Color::rgba(0, 0, 0));
    tiny.fillRect({0, 0, 3, 2});
    const auto tinyPng = tiny.makeImage().encodePng();
    ASSERT_TRUE(tinyPng.has_value());
    struct Case {
        std::string name;
        std::string text;
        bool shown;
    };
    // A header claiming 100000 x 100000 asks for ten billion pixels and must be turned down before
    // memory is set aside for them. The letter A stands for six zero bits in base64, so the
    // megabyte of text decodes well, to 786,432 zero bytes, and fails only as a picture. The tiny
    // picture is wrapped at 76 characters, like the screen's own output.
    const std::vector<Case> cases = {
        {"corrupt bytes", fnd::base64Encode(std::string("\x01\x02garbage\xff\xfe", 12)), false},
        {"png claiming 100000 x 100000", fnd::base64Encode(signaturePngHeader(100000, 100000)), false},
        {"png of 0 x 0", fnd::base64Encode(signaturePngHeader(0, 0)), false},
        {"truncated jpeg", fnd::base64Encode(std::string("\xff\xd8\xff\xe0\0\x10JFIF", 10)), false},
        {"a megabyte of zeros", std::string(std::size_t(1) << 20, 'A'), false},
        {"a tiny picture", fnd::base64Encode(std::string(tinyPng->begin(), tinyPng->end()), 76), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = open(c.text);
        EXPECT_EQ(mainImage().has_value(), c.shown);
        if (c.shown) {
            EXPECT_EQ(mainImage()->size().width, 3);
            EXPECT_EQ(mainImage()->size().height, 2);
        }
        EXPECT_TRUE(screen->disable());
        EXPECT_TRUE(screen->outlets().clearButton.lock()->isHidden());
        EXPECT_TRUE(screen->outlets().doneButton.lock()->isHidden());
        // Drawing the whole window makes sure that the screen can also be rendered with whatever
        // the text left on the pad.
        const gfx::Image picture = ui::Renderer::imageOf(*window);
        EXPECT_EQ(picture.size().width, window->bounds().size.width);
        root->dismiss(false);
        settle();
    }
}

}  // namespace
