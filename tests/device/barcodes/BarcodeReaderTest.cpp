/*
 * Checks the barcode reader on pictures from the fixtures folder: which codes it finds, how the
 * list of asked types limits them, and that a picture without a readable code gives an empty list.
 * The fixture helper loads the pictures, and the tests pass them on as they are or scaled.
 */
#include "device/BarcodeReader.h"

#include <gtest/gtest.h>

namespace {

using dev::MachineReadableCode;

// A picture that fails to load fails the test but lets it go on with an empty image.
gfx::Image fixture(const char* name) {
    auto image = gfx::Image::fromFile(std::string(TQ_FIXTURES_DIR) + "/device/" + name);
    EXPECT_TRUE(image.has_value()) << name;
    return image ? *image : gfx::Image();
}

TEST(BarcodeReaderTest, FixturesDecodeToTheirText) {
    struct Case {
        const char* file;
        std::vector<std::string> types;
        std::vector<MachineReadableCode> codes;
    } cases[] = {
        {"ean13.png", {}, {{MachineReadableCode::kTypeEAN13, "4006381333931"}}},
        {"qr.png", {}, {{MachineReadableCode::kTypeQR, "https://example.com/item?id=42"}}},
        {"qr.png", {MachineReadableCode::kTypeQR}, {{MachineReadableCode::kTypeQR, "https://example.com/item?id=42"}}},
        // Only the asked types are read.
        {"ean13.png", {MachineReadableCode::kTypeQR}, {}},
        {"qr.png", {MachineReadableCode::kTypeEAN13}, {}},
        {"qr.png", {"Code 128"}, {}},
    };
    // An empty list of types means no restriction, as the first two cases show.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(dev::BarcodeReader::decode(fixture(c.file), c.types), c.codes);
    }
}

TEST(BarcodeReaderTest, PicturesWithoutACodeGiveNone) {
    EXPECT_TRUE(dev::BarcodeReader::decode(gfx::Image()).empty());
    // The code cut down to a sliver no longer reads.
    auto sliver = fixture("qr.png").scaledToSize({12, 12});
    EXPECT_TRUE(dev::BarcodeReader::decode(sliver).empty());
}

TEST(BarcodeReaderTest, ReadsAScaledPicture) {
    // A camera frame is rarely the printed size.
    auto bigger = fixture("ean13.png").scaledToSize({380, 190});
    EXPECT_EQ(dev::BarcodeReader::decode(bigger),
              (std::vector<MachineReadableCode>{{MachineReadableCode::kTypeEAN13, "4006381333931"}}));
}

}  // namespace
