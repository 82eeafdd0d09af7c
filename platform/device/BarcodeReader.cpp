/*
 * Turns a picture into one byte of grey per pixel and lets ZXing look for codes in that buffer.
 * The requested type names first become a set of ZXing formats, and each valid result is then
 * turned back into a type name with its text. An empty image, a list without a supported type and
 * a decoder exception all end in an empty list.
 */
#include "device/BarcodeReader.h"

#include <cstdint>
#include <exception>

// Results answer their text as UTF-8.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace dev {
namespace {

std::uint8_t luminance(const gfx::Color& color) {
    // The weights add up to 1, so white stays 1.0. Half-transparent black gives 0 * 0.5 + 0.5 =
    // 0.5, and 0.5 * 255 + 0.5 = 128.
    double grey = 0.299 * color.red() + 0.587 * color.green() + 0.114 * color.blue();
    // Laid over white, as the code would be printed on paper.
    double over = grey * color.alpha() + (1.0 - color.alpha());
    return static_cast<std::uint8_t>(over * 255.0 + 0.5);
}

}  // namespace

std::vector<MachineReadableCode> BarcodeReader::decode(const gfx::Image& image, const std::vector<std::string>& types) {
    std::vector<MachineReadableCode> codes;
    const int width = image.pixelWidth(), height = image.pixelHeight();
    if (image.isEmpty() || width <= 0 || height <= 0) return codes;

    ZXing::BarcodeFormats formats;
    // Remembered apart from formats, which is also empty when only unsupported types were asked
    // for; that case must find nothing rather than search for both.
    bool all = types.empty();
    for (const auto& type : types) {
        if (type == MachineReadableCode::kTypeQR) formats |= ZXing::BarcodeFormat::QRCode;
        if (type == MachineReadableCode::kTypeEAN13) formats |= ZXing::BarcodeFormat::EAN13;
    }
    if (all) formats = ZXing::BarcodeFormat::QRCode | ZXing::BarcodeFormat::EAN13;
    if (formats.empty()) return codes;

    // Widened before multiplying, so the product is not computed in int.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) pixels[static_cast<std::size_t>(y) * width + x] = luminance(image.pixelAt(x, y));
    }
    try {
        ZXing::DecodeHints hints;
        hints.setFormats(formats);
        hints.setTryHarder(true);
        hints.setTryRotate(true);
        auto results = ZXing::ReadBarcodes(ZXing::ImageView(pixels.data(), width, height, ZXing::ImageFormat::Lum), hints);
        for (const auto& result : results) {
            if (!result.isValid()) continue;
            // Only two formats are ever requested, so a result that is not QR is EAN-13.
            const char* type = result.format() == ZXing::BarcodeFormat::QRCode ? MachineReadableCode::kTypeQR
                                                                                : MachineReadableCode::kTypeEAN13;
            codes.push_back({type, result.text()});
        }
    } catch (const std::exception&) {
        // A decoder failure reads as no code.
        codes.clear();
    }
    return codes;
}

}  // namespace dev
