/*
 * Draws small two-coloured pictures in an image context, sends them through encoding, decoding,
 * scaling, tinting, turning and name lookup, and reads single pixels back to see what happened.
 * Sizes are in points and pixel reads in pixels, and the scale links the two. Damaged or oversized
 * input must give no image. Buffer accounting is a process-wide total, so its test compares
 * against the figure it starts from. Lookup by name works on a bundle that a fixture fills with
 * files.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "foundation/Bundle.h"
#include "support/TempDir.h"
#include "graphics/ImageContext.h"
#include "graphics/PixelSupport.h"

namespace {

using gfx::Color;
using gfx::Image;
using gfx::ImageContext;

using gfxtest::Rgba;
using gfxtest::rgba;
const Rgba kImageClear{0, 0, 0, 0}, kImageRed{255, 0, 0, 255}, kImageBlue{0, 0, 255, 255};

// A picture whose left half is red and right half blue (or clear).
Image halves(fnd::Size size, bool rightClear = false, double scale = 1) {
    ImageContext ctx(size, false, scale);
    ctx.setFillColor(Color::rgba(1, 0, 0));
    ctx.fillRect(fnd::Rect(0, 0, size.width / 2, size.height));
    // When the right half is to be clear it is simply not painted, so it keeps the context's
    // initial transparent pixels.
    if (!rightClear) {
        ctx.setFillColor(Color::rgba(0, 0, 1));
        ctx.fillRect(fnd::Rect(size.width / 2, 0, size.width / 2, size.height));
    }
    return ctx.makeImage();
}

TEST(Image, PngRoundTripKeepsEveryPixelAndTheAlpha) {
    Image src = halves({8, 4}, true);
    auto png = src.encodePng();
    ASSERT_TRUE(png);
    auto back = Image::decode(*png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), (fnd::Size{8, 4}));
    // PNG loses nothing, so every pixel can be compared exactly, including the alpha of the clear
    // half.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(rgba(back->pixelAt(x, y)), rgba(src.pixelAt(x, y))) << x << "," << y;
    EXPECT_EQ(rgba(back->pixelAt(1, 1)), kImageRed);
    EXPECT_EQ(rgba(back->pixelAt(6, 1)), kImageClear);
}

TEST(Image, JpegRoundTripKeepsSizeAndColoursAndQualityTradesSize) {
    Image src = halves({32, 16});
    auto best = src.encodeJpeg(1.0);
    auto rough = src.encodeJpeg(0.1);
    ASSERT_TRUE(best && rough);
    EXPECT_LT(rough->size(), best->size());
    auto back = Image::decode(*best);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), (fnd::Size{32, 16}));
    // JPEG is lossy, so colours get limits instead of exact values. Both samples lie 12 pixels
    // from the colour change at x = 16, where blurring is strongest. JPEG stores no alpha, so
    // decoded pixels must be opaque.
    Rgba left = rgba(back->pixelAt(4, 8)), right = rgba(back->pixelAt(28, 8));
    EXPECT_GT(left.r, 240);
    EXPECT_LT(left.b, 15);
    EXPECT_GT(right.b, 240);
    EXPECT_EQ(left.a, 255);
}

TEST(Image, AnythingButAnImageDecodesToNone) {
    Image src = halves({4, 4});
    fnd::Data png = *src.encodePng();
    fnd::Data cutPng(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
    // A JPEG whose headers are whole and whose scan data ends halfway.
    fnd::Data jpeg = *halves({64, 64}).encodeJpeg(0.9);
    // The whole file has to decode first; otherwise the refusal of the cut copy below would prove
    // nothing about the cut.
    ASSERT_TRUE(Image::decode(jpeg));
    const std::uint8_t scanMarker[] = {0xFF, 0xDA};
    // FF DA is the marker that starts the scan. Cutting halfway between it and the end leaves all
    // headers in place and removes picture data only.
    const auto scan = std::search(jpeg.begin(), jpeg.end(), std::begin(scanMarker), std::end(scanMarker));
    ASSERT_NE(scan, jpeg.end());
    fnd::Data cutJpeg(jpeg.begin(), scan + (jpeg.end() - scan) / 2);
    const std::vector<fnd::Data> cases = {
        {},
        {'h', 'e', 'l', 'l', 'o'},
        {0x89, 'P', 'N', 'G'},                       // a PNG signature cut short
        cutPng,                                      // a PNG cut in half
        {0xFF, 0xD8, 0xFF, 0x00, 0x01, 0x02, 0x03},  // a JPEG start and then nonsense
        cutJpeg,                                     // a JPEG cut inside its picture
    };
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_FALSE(Image::decode(cases[i])) << "case " << i;
    EXPECT_FALSE(Image::fromFile("/nonexistent/picture.png"));
    // An empty image has no pixels to encode, so both encoders give none.
    EXPECT_FALSE(Image().encodePng());
    EXPECT_FALSE(Image().encodeJpeg(0.7));
}

TEST(Image, HeadersClaimingHugePicturesAreRefusedBeforeDecoding) {
    fnd::Data jpeg = *halves({8, 8}).encodeJpeg(0.7);
    // The frame header (FF C0): length, precision, then height and width.
    size_t sof = 0;
    // The last match wins. Zero can stand for "not found" because a JPEG begins with FF D8, so no
    // frame header can sit at offset 0.
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) sof = i;
    ASSERT_GT(sof, 0u);
    // Sizes are stored high byte first: 0x4E20 is 20000. After the two marker bytes come two for
    // the length and one for precision, which puts the height at offset 5 and the width at 7.
    jpeg[sof + 5] = 0x4E, jpeg[sof + 6] = 0x20;  // 20000 high
    jpeg[sof + 7] = 0x4E, jpeg[sof + 8] = 0x20;  // 20000 wide: 400 megapixels
    EXPECT_FALSE(Image::decode(jpeg));
    // The same bytes are patched again with a modest size and now decode, which shows that the
    // claimed size caused the refusal and not the patching.
    jpeg[sof + 5] = 0x00, jpeg[sof + 6] = 0x10;  // 16 by 16: small enough (missing data reads grey)
    jpeg[sof + 7] = 0x00, jpeg[sof + 8] = 0x10;
    EXPECT_TRUE(Image::decode(jpeg));
}

TEST(Image, ScaleTurnsPixelsIntoPoints) {
    // Ten by six pixels at scale 2 make 5 by 3 points. Pixel reads ignore the scale, so x = 10 is
    // the first column outside.
    auto img = Image::decode(*halves({10, 6}).encodePng(), 2.0);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->size(), (fnd::Size{5, 3}));
    EXPECT_EQ(img->pixelWidth(), 10);
    EXPECT_DOUBLE_EQ(img->scale(), 2.0);
    EXPECT_EQ(rgba(img->pixelAt(-1, 0)), kImageClear);  // outside the image
    EXPECT_EQ(rgba(img->pixelAt(10, 0)), kImageClear);
}

TEST(Image, FittingKeepsTheAspectRatioAndScalingStretches) {
    struct Case {
        fnd::Size source, box, fitted;
    } cases[] = {
        {{200, 100}, {100, 100}, {100, 50}},
        {{100, 200}, {100, 100}, {50, 100}},
        {{100, 100}, {100, 100}, {100, 100}},
        {{50, 25}, {200, 200}, {200, 100}},  // grows as well
    };
    // The smaller of the two side ratios is used for both sides. For 50 x 25 in 200 x 200 the
    // ratios are 4 and 8, so 4 wins and gives 200 x 100.
    for (const auto& c : cases) {
        Image img = halves(c.source);
        EXPECT_EQ(img.scaledToFit(c.box).size(), c.fitted) << c.source.width << "x" << c.source.height;
        EXPECT_DOUBLE_EQ(img.scaledToFit(c.box).scale(), 1.0);
    }
    // Width shrinks to a quarter and height to a half, so the colour change moves from x = 100 to
    // x = 25 and the samples at 5 and 45 lie well on either side.
    Image stretched = halves({200, 100}).scaledToSize({50, 50});
    EXPECT_EQ(stretched.size(), (fnd::Size{50, 50}));
    EXPECT_EQ(rgba(stretched.pixelAt(5, 25)), kImageRed);
    EXPECT_EQ(rgba(stretched.pixelAt(45, 25)), kImageBlue);
    // The size is in points: 10 points at scale 3 need 30 pixels.
    EXPECT_EQ(halves({200, 100}).scaledToSize({10, 10}, 3).pixelWidth(), 30);

    // The factor is 150 / 200 = 0.75, and the width follows it: 300 * 0.75 = 225.
    Image tall = halves({300, 200}).scaledToHeight(150);
    EXPECT_EQ(tall.size(), (fnd::Size{225, 150}));
    EXPECT_TRUE(Image().scaledToFit({10, 10}).isEmpty());
}

TEST(Image, TintCoversOnlyOpaquePixels) {
    Image src = halves({10, 10}, true);
    Image full = src.tinted(Color::rgba(0, 1, 0), 1.0);
    EXPECT_EQ(rgba(full.pixelAt(2, 2)), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(rgba(full.pixelAt(8, 2)), kImageClear);
    Image half = src.tinted(Color::rgba(0, 0, 1), 0.5);
    Rgba mixed = rgba(half.pixelAt(2, 2));
    // Half red and half blue is 127.5 per channel, so the tolerance allows for rounding either
    // way. Alpha stays full because the tint mixes colours within the existing shape.
    EXPECT_NEAR(mixed.r, 128, 2);
    EXPECT_NEAR(mixed.b, 128, 2);
    EXPECT_EQ(mixed.a, 255);
    EXPECT_EQ(half.size(), src.size());
}

TEST(Image, OrientationTurnsTheSizeAndTheDrawing) {
    // Stored 20 x 10: left half red. Shown "right" it is turned a quarter clockwise.
    Image stored = halves({20, 10});
    struct Case {
        int orientation;
        fnd::Size size;
        fnd::Point redAt, blueAt;
    } cases[] = {
        {0, {20, 10}, {2, 5}, {18, 5}}, {1, {20, 10}, {18, 5}, {2, 5}}, {2, {10, 20}, {5, 18}, {5, 2}},
        {3, {10, 20}, {5, 2}, {5, 18}}, {4, {20, 10}, {18, 5}, {2, 5}},
    };
    // Quarter turns swap width and height. For 2 the red left half ends up at the bottom, for 3 at
    // the top. Drawing into a context of exactly the turned size makes the expected points match
    // pixels one to one.
    for (const auto& c : cases) {
        Image turned = stored.withOrientation(c.orientation);
        EXPECT_EQ(turned.size(), c.size) << c.orientation;
        ImageContext ctx(c.size, false, 1);
        ctx.drawImage(turned, fnd::Rect(fnd::Point{0, 0}, c.size));
        EXPECT_EQ(rgba(ctx.pixelAt(int(c.redAt.x), int(c.redAt.y))), kImageRed) << c.orientation;
        EXPECT_EQ(rgba(ctx.pixelAt(int(c.blueAt.x), int(c.blueAt.y))), kImageBlue) << c.orientation;
    }
    // An orientation outside the known values falls back to 0.
    EXPECT_EQ(stored.withOrientation(9).orientation(), 0);
}

TEST(Image, ResizableRecordsItsCaps) {
    Image img = halves({10, 10}).resizable({1, 2, 3, 4});
    EXPECT_TRUE(img.isResizable());
    EXPECT_EQ(img.capInsets(), (fnd::EdgeInsets{1, 2, 3, 4}));
    EXPECT_FALSE(halves({10, 10}).isResizable());
}

// Pixel buffers are counted while an image or context holds them, copies of
// an image share theirs, and the peak holds the most live at once until reset.
TEST(Image, LiveImageBytesCountBuffersUntilTheLastImageGoes) {
    // Images held elsewhere in the process count too, so every figure below is relative to this
    // one.
    const std::size_t before = Image::liveImageBytes();
    Image::resetPeakImageBytes();
    EXPECT_EQ(Image::peakImageBytes(), before);
    {
        ImageContext ctx({100, 50}, false, 1);
        // Four bytes per pixel: 100 * 50 * 4 = 20000 for the context. The image made from it adds
        // another 20000, and the turned copy adds nothing because it shares that buffer.
        EXPECT_EQ(Image::liveImageBytes(), before + 100 * 50 * 4);
        Image img = ctx.makeImage();
        Image copy = img.withOrientation(2);
        EXPECT_EQ(Image::liveImageBytes(), before + 2 * 100 * 50 * 4);
        Image small = copy.scaledToSize({10, 10});
        EXPECT_EQ(Image::liveImageBytes(), before + 2 * 100 * 50 * 4 + 10 * 10 * 4);
        auto decoded = Image::decode(*small.encodePng());
        auto jpeg = Image::decode(*small.encodeJpeg(0.5));
        ASSERT_TRUE(decoded && jpeg);
        // The scaled image and both decoded ones hold 10 * 10 * 4 = 400 bytes each, the JPEG
        // included, although it has no alpha of its own.
        EXPECT_EQ(Image::liveImageBytes(), before + 2 * 100 * 50 * 4 + 3 * 10 * 10 * 4);
    }
    EXPECT_EQ(Image::liveImageBytes(), before);
    // The peak is a lower limit only, since scaling or coding may hold working buffers for a
    // moment.
    EXPECT_GE(Image::peakImageBytes(), before + 2 * 100 * 50 * 4 + 3 * 10 * 10 * 4);
    Image::resetPeakImageBytes();
    // Resetting brings the peak down to what is live now, not to zero.
    EXPECT_EQ(Image::peakImageBytes(), before);
}

// Gives each test its own folder with three pictures and a bundle opened on it. A failed assertion
// in SetUp keeps the test body from running, so tests may dereference the bundle without checking
// it.
class NamedImages : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        write("icon.png", *halves({4, 2}).encodePng());
        write("big@2x.png", *halves({8, 8}).encodePng());
        write("photo.jpg", *halves({6, 6}).encodeJpeg(0.7));
        bundle_ = fnd::Bundle::atPath(dir_.path());
        ASSERT_TRUE(bundle_);
    }
    void write(const std::string& name, const fnd::Data& data) {
        // The stream is a temporary, so the file is closed and complete when the statement ends.
        // It does not create folders; a name with a folder in it needs that folder made first.
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<long>(data.size()));
    }
    tqtest::TempDir dir_;
    std::shared_ptr<fnd::Bundle> bundle_;
};

TEST_F(NamedImages, FindsByNameWithOrWithoutExtensionAndScaleSuffix) {
    ASSERT_TRUE(Image::named("icon", *bundle_));
    EXPECT_EQ(Image::named("icon", *bundle_)->size(), (fnd::Size{4, 2}));
    EXPECT_TRUE(Image::named("icon.png", *bundle_));
    EXPECT_TRUE(Image::named("big.png", *bundle_));
    auto big = Image::named("big", *bundle_);
    ASSERT_TRUE(big);
    EXPECT_DOUBLE_EQ(big->scale(), 2.0);
    // The @2x in the file name sets the scale, so 8 pixels become 4 points, though the caller
    // never mentions the suffix.
    EXPECT_EQ(big->size(), (fnd::Size{4, 4}));
    EXPECT_TRUE(Image::named("photo", *bundle_));
    EXPECT_TRUE(Image::named("photo.jpg", *bundle_));
}

TEST_F(NamedImages, EmptyMissingAndPathLikeNamesGiveNone) {
    std::filesystem::create_directory(dir_ / "sub");
    // The picture really exists, so the lookup below fails because of the slash in the name and
    // not for want of a file.
    write("sub/inner.png", *halves({2, 2}).encodePng());
    for (const char* name : {"", "missing", "sub/inner", "../icon", "..", "."})
        EXPECT_FALSE(Image::named(name, *bundle_)) << '"' << name << '"';
}

TEST(ImageContextFiles, WritesAPngThatReadsBack) {
    tqtest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string path = dir / "out.png";
    ImageContext ctx({6, 3}, false, 2);
    ctx.setFillColor(Color::rgba(0, 0, 1));
    ctx.fillRect(fnd::Rect(0, 0, 6, 3));
    ASSERT_TRUE(ctx.writePng(path));
    auto back = Image::fromFile(path);
    ASSERT_TRUE(back);
    // The context is 6 x 3 points at scale 2, so the file holds 12 x 6 pixels and (11, 5) is the
    // last one painted.
    EXPECT_EQ(back->pixelWidth(), 12);
    EXPECT_EQ(back->pixelHeight(), 6);
    EXPECT_EQ(rgba(back->pixelAt(11, 5)), kImageBlue);
    EXPECT_FALSE(ctx.writePng(dir / "no/such/folder/out.png"));
}

}  // namespace
