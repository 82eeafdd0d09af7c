// The help screen drawing a "helpDef" layout read from the store, with the
// ring and arrow images of the main bundle.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "ShellStoreFixture.h"
#include "foundation/Bundle.h"
#include "graphics/Image.h"
#include "shell/TQCHelpViewController.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Renderer.h"
#include "uikit/ImageTQKExtensions.h"

namespace shelltest {
namespace {

// Draws help layouts from a stored definition and checks which ring, arrow and text views come
// out, where they sit, and that malformed content still leaves a screen that renders. The helpers
// build element dictionaries, and the fixture writes the images to a temporary bundle and stores
// the layouts "orders" and "customers". A test then makes a controller, picks a layout by its id
// and counts the views by class. Definition and bundle have to be in place before the layout is
// picked. The images are told apart by pixel size alone, so no two may share one.
fnd::Value helpPair(double a, double b) { return fnd::Value(fnd::Array{fnd::Value(a), fnd::Value(b)}); }

// Points are stored as x before y and sizes as width before height. The direction goes in as
// given, so a test can mix cases such as "sw" and "NE".
fnd::Value helpElement(fnd::Point circle, fnd::Size size, fnd::Point arrow, const char* direction, const char* key) {
    return fnd::Value(fnd::Dictionary{{"circlePoint", helpPair(circle.x, circle.y)},
                                      {"circleSize", helpPair(size.width, size.height)},
                                      {"arrowPoint", helpPair(arrow.x, arrow.y)},
                                      {"arrowDirection", fnd::Value(direction)},
                                      {"helpKey", fnd::Value(key)}});
}

class HelpLayoutTest : public ShellStoreFixture {
  protected:
    void SetUp() override {
        ShellStoreFixture::SetUp();
        // A fatal failure leaves only the function it occurs in, so without this check the set-up
        // would go on after the base class had failed.
        if (HasFatalFailure()) return;
        // Each image has a size of its own, so a drawn one tells which it is.
        ASSERT_NO_FATAL_FAILURE(writeImage("Cart-Tooltips-circle.png", {120, 100}));
        // writeImage asserts inside itself, which returns from writeImage only; the wrapper makes
        // SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(writeImage("Cart-Tooltips-Circle-Small2.png", {50, 50}));
        ASSERT_NO_FATAL_FAILURE(writeImage("Cart-Tooltips-Arrow-SW.png", {31, 21}));
        ASSERT_NO_FATAL_FAILURE(writeImage("Cart-Tooltips-Arrow-NE.png", {33, 23}));
        ASSERT_NO_FATAL_FAILURE(writeImage("Cart-Tooltips-Arrow-NW.png", {35, 25}));
        // This changes state shared by the whole process, so TearDown has to undo it.
        fnd::Bundle::setMain(fnd::Bundle::make(bundle.path(), {}));
        // The two elements lie on either side of the ring choice: 200 x 150 covers the standard
        // ring's 120 x 100, and 30 x 30 does not.
        const fnd::Array orders{
            helpElement({10, 20}, {200, 150}, {300, 100}, "sw", "Orders live here"),
            helpElement({400, 20}, {30, 30}, {500, 100}, "NE", "Search")};
        // The width of 120 equals that of the standard ring, so this element sits on the edge of
        // the choice: equal still takes the large ring.
        const fnd::Array customers{helpElement({5, 5}, {120, 120}, {50, 300}, "nw", "Customers")};
        definition("helpDef", "help",
                   {{"layouts", fnd::Value(fnd::Array{
                                    fnd::Value(fnd::Dictionary{{"layoutId", fnd::Value("orders")},
                                                               {"helpElements", fnd::Value(orders)}}),
                                    fnd::Value(fnd::Dictionary{{"layoutId", fnd::Value("customers")},
                                                               {"helpElements", fnd::Value(customers)}})})}});
    }
    void TearDown() override {
        // The main bundle is reset while the temporary directory still exists, since the member
        // below lasts until the fixture object is destroyed.
        fnd::Bundle::resetForTesting();
        ShellStoreFixture::TearDown();
    }
    // Scales a one-colour picture to the wanted size and writes it as PNG; only the size matters
    // to the tests. It has to return void, because ASSERT_TRUE leaves the function without a
    // value.
    void writeImage(const std::string& name, fnd::Size size) {
        const auto image = tq::ImageTQKExtensions::imageScaledToSize(
            tq::ImageTQKExtensions::imageWithColor(gfx::Color::white(1)), size);
        const auto bytes = image.encodePng();
        ASSERT_TRUE(bytes);
        // Binary mode keeps the platform from translating line ends inside the PNG bytes.
        std::ofstream out(bundle / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }
    // The drawn image views, in order, as their image's size at their frame.
    static std::vector<std::pair<fnd::Size, fnd::Rect>> drawnImages(const tq::TQCHelpViewController& help) {
        std::vector<std::pair<fnd::Size, fnd::Rect>> images;
        // A view without a picture stays in the list as 0 x 0 and is not skipped. Tests rely on
        // this, because they find rings and arrows by their position.
        for (const auto& view : help.views())
            if (auto* imageView = dynamic_cast<ui::ImageView*>(view.get()))
                images.emplace_back(imageView->image() ? imageView->image()->size() : fnd::Size{0, 0},
                                    imageView->frame());
        return images;
    }
    static std::size_t drawnTexts(const tq::TQCHelpViewController& help) {
        std::size_t texts = 0;
        // The comparison adds 1 for a label and 0 for another view.
        for (const auto& view : help.views()) texts += dynamic_cast<ui::Label*>(view.get()) != nullptr;
        return texts;
    }

    tqtest::TempDir bundle{"helpbundle"};
};

TEST_F(HelpLayoutTest, ALayoutDrawsARingAndAnArrowPerElementAndAnotherLayoutReplacesIt) {
    auto help = std::make_shared<tq::TQCHelpViewController>();
    help->setCurrentLayout(std::string("orders"));
    const auto images = drawnImages(*help);
    // Two elements give ring, arrow, ring, arrow, so even positions are rings and odd ones arrows.
    ASSERT_EQ(images.size(), 4u);
    // A circle as large as the standard ring takes it; a smaller one the small ring.
    EXPECT_EQ(images[0].first, (fnd::Size{120, 100}));
    // The frame comes from the element's circlePoint and circleSize, not from the picture, which
    // is still 120 x 100.
    EXPECT_EQ(images[0].second, (fnd::Rect{10, 20, 200, 150}));
    // "sw" is the south-west arrow, at the arrow point in its own size.
    EXPECT_EQ(images[1].first, (fnd::Size{31, 21}));
    EXPECT_EQ(images[1].second, (fnd::Rect{300, 100, 31, 21}));
    EXPECT_EQ(images[2].first, (fnd::Size{50, 50}));
    EXPECT_EQ(images[2].second, (fnd::Rect{400, 20, 30, 30}));
    EXPECT_EQ(images[3].first, (fnd::Size{33, 23}));
    EXPECT_EQ(drawnTexts(*help), 2u);
    // The copied pointers keep the old views alive after the controller drops them, so they can be
    // asked for their superview below.
    std::vector<std::shared_ptr<ui::View>> first = help->views();

    help->setCurrentLayout(std::string("customers"));
    // The old views must be detached from their parent and not just dropped from the list, or they
    // would still be drawn under the new layout.
    for (const auto& view : first) EXPECT_EQ(view->superview(), nullptr);
    const auto replaced = drawnImages(*help);
    ASSERT_EQ(replaced.size(), 2u);
    EXPECT_EQ(replaced[0].first, (fnd::Size{120, 100}));
    EXPECT_EQ(replaced[1].first, (fnd::Size{35, 25}));
    EXPECT_EQ(drawnTexts(*help), 1u);

    // The same id again draws once, and an unknown id draws nothing.
    help->setCurrentLayout(std::string("customers"));
    // One ring, one arrow and one text make 3; a second set from the repeated call would make 6.
    EXPECT_EQ(help->views().size(), 3u);
    help->setCurrentLayout(std::string("no such layout"));
    // The unknown id also removes what "customers" had drawn.
    EXPECT_TRUE(help->views().empty());
}

TEST_F(HelpLayoutTest, HostileLayoutsDrawWhatIsSoundAndNothingElse) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One word of 16 KiB: hundreds of times a line's width and, wrapped,
    // several times the height text is measured to and the screen's. No
    // bound on a text's length is under test, and the screen measures such
    // a word at full length once, so a megabyte cost seconds under the
    // sanitizers and proved no more.
    const std::string longText(16 * 1024, 'H');
    fnd::Array manyElements;
    // The elements share one spot because only their number matters: 2000 rings and 2000 arrows
    // make the 4000 images expected below.
    for (int i = 0; i < 2000; ++i) manyElements.push_back(helpElement({10, 10}, {60, 60}, {100, 100}, "NE", "k"));
    struct Row {
        const char* why;
        fnd::Value layout;         // the layout's "helpElements"
        // A fully drawn element counts 2 images and 1 text.
        std::size_t images, texts;  // what is drawn
    };
    // An entry of a list adds a text even if nothing in it can be read: the number and the null
    // give 0 images and 2 texts. Numbers that make no sense as sizes do not suppress a view, so
    // the three elements with not-a-number, infinite, huge or negative values still give 6 images.
    // A value that is no list draws nothing.
    const std::vector<Row> rows = {
        {"no elements", fnd::Value(fnd::Array{}), 0, 0},
        {"elements that are an object", fnd::Value(fnd::Dictionary{{"a", fnd::Value(1)}}), 0, 0},
        {"elements that are text", fnd::Value("circle"), 0, 0},
        {"elements that are numbers and nulls", fnd::Value(fnd::Array{fnd::Value(1), fnd::Value()}), 0, 2},
        {"points and sizes of the wrong types",
         fnd::Value(fnd::Array{fnd::Value(fnd::Dictionary{{"circlePoint", fnd::Value("10,20")},
                                                          {"circleSize", fnd::Value(fnd::Array{fnd::Value("abc"),
                                                                                               fnd::Value(true)})},
                                                          {"arrowPoint", fnd::Value(fnd::Dictionary{})},
                                                          {"arrowDirection", fnd::Value(5)},
                                                          {"helpKey", fnd::Value(fnd::Array{})}})}),
         0, 1},
        {"not-a-number, infinite and enormous sizes",
         fnd::Value(fnd::Array{helpElement({nan, nan}, {nan, 100}, {inf, -inf}, "SW", "a"),
                               helpElement({-1e30, 1e30}, {1e30, 1e30}, {1e9, 1e9}, "NW", "b"),
                               helpElement({0, 0}, {-50, -50}, {0, 0}, "NE", "c")}),
         6, 3},
        {"16 KiB of help text in one word", fnd::Value(fnd::Array{helpElement({10, 10}, {200, 150}, {300, 100},
                                                                              "SW", longText.c_str())}),
         2, 1},
        {"two thousand elements", fnd::Value(manyElements), 4000, 2000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        definition("helpDef", "help",
                   {{"layouts", fnd::Value(fnd::Array{fnd::Value(fnd::Dictionary{
                                    {"layoutId", fnd::Value("hostile")}, {"helpElements", row.layout}})})}});
        // A new controller for each row, made after the definition is stored, cannot carry over
        // views from the row before.
        auto help = std::make_shared<tq::TQCHelpViewController>();
        help->setCurrentLayout(std::string("hostile"));
        EXPECT_EQ(drawnImages(*help).size(), row.images);
        EXPECT_EQ(drawnTexts(*help), row.texts);
        // Drawn at the window's size, whatever the frames hold.
        const gfx::Image shown = ui::Renderer::imageOf(*help->view(), 1.0);
        EXPECT_EQ(shown.size(), (fnd::Size{1024, 768}));
    }
    // Layouts that are not a list of layouts draw nothing.
    for (const fnd::Value& layouts : {fnd::Value("help"), fnd::Value(fnd::Dictionary{{"layoutId", fnd::Value("x")}}),
                                      fnd::Value(fnd::Array{fnd::Value(3), fnd::Value()})}) {
        // The object among these cases carries the id "x" that is asked for, so it would match if
        // it were taken for a layout or a list of one.
        definition("helpDef", "help", {{"layouts", layouts}});
        auto help = std::make_shared<tq::TQCHelpViewController>();
        help->setCurrentLayout(std::string("x"));
        EXPECT_TRUE(help->views().empty());
    }
}

TEST_F(HelpLayoutTest, EmptyCorruptAndEnormousRingPicturesDrawNoRing) {
    // The lengths are passed explicitly because the headers contain zero bytes, at which a string
    // built from the bare literal would end.
    const std::vector<std::pair<const char*, std::string>> pictures = {
        {"an empty file", std::string()},
        {"corrupt bytes", std::string("\x89PNG\r\n\x1a\ngarbage", 15)},
        // PNG headers (with sound checksums) that claim 100000 x 100000 and
        // 0 x 0 pixels and hold none.
        {"a header claiming 100000 x 100000",
         std::string("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x01\x86\xa0\x00\x01\x86\xa0\x08\x06\x00\x00"
                     "\x00\xa8\x52\x0b\xc8",
                     33)},
        {"a header claiming 0 x 0",
         std::string("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x00\x00\x00\x00\x00\x08\x06\x00\x00"
                     "\x00\x3b\x8b\x7c\x12",
                     33)},
    };
    for (const auto& [why, bytes] : pictures) {
        SCOPED_TRACE(why);
        // Both files are replaced because "orders" uses each once: the standard ring for its first
        // element, the small one for its second. The arrow files stay as SetUp wrote them.
        for (const char* name : {"Cart-Tooltips-circle.png", "Cart-Tooltips-Circle-Small2.png"}) {
            // The old picture is cut off first; the empty case depends on that, as it writes no
            // bytes. The stream closes at the end of each pass, so the content is on disk before
            // the layout is drawn.
            std::ofstream out(bundle / name, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        // A fresh bundle object for each case keeps anything held by the previous one from
        // standing in for the new files.
        fnd::Bundle::setMain(fnd::Bundle::make(bundle.path(), {}));
        auto help = std::make_shared<tq::TQCHelpViewController>();
        help->setCurrentLayout(std::string("orders"));
        const auto images = drawnImages(*help);
        // A ring without a picture still has its view, so the count and the positions hold.
        ASSERT_EQ(images.size(), 4u);
        // The rings have no picture; the arrows keep theirs.
        EXPECT_EQ(images[0].first, (fnd::Size{0, 0}));
        EXPECT_EQ(images[2].first, (fnd::Size{0, 0}));
        EXPECT_EQ(images[1].first, (fnd::Size{31, 21}));
        // The screen must still render with two views that have no picture.
        const gfx::Image shown = ui::Renderer::imageOf(*help->view(), 1.0);
        EXPECT_EQ(shown.size(), (fnd::Size{1024, 768}));
    }
}

}  // namespace
}  // namespace shelltest
