/*
 * Decodes PNG and JPEG bytes into cairo ARGB32 surfaces, encodes them again and makes tinted and
 * scaled variants. The size a picture claims is checked before its pixels are allocated;
 * internal::share then owns the surface, counts its bytes and turns a failed one into null.
 * Image::fromSurface adds the scale, and copies of an image share the surface. Orientation stays a
 * number until paintImage turns it into a transform, so redrawn variants are upright with
 * orientation 0.
 */
#include "graphics/Image.h"

#include <jpeglib.h>
#include <jerror.h>

#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "foundation/Bundle.h"
#include "foundation/Files.h"
#include "graphics/internal/Cairo.h"

namespace gfx {

namespace {

// Every pixel buffer the module makes passes through internal::share, which
// counts its bytes in and, when the last owner lets go, out again.
std::atomic<std::size_t> liveImageBytesNow{0};
std::atomic<std::size_t> peakImageBytesSeen{0};

std::size_t imageBufferBytes(cairo_surface_t* s) {
    if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return 0;
    return static_cast<std::size_t>(cairo_image_surface_get_stride(s)) *
           static_cast<std::size_t>(cairo_image_surface_get_height(s));
}

void countImageBytesIn(std::size_t bytes) {
    const std::size_t now = liveImageBytesNow.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    std::size_t peak = peakImageBytesSeen.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once the peak is at least now. With now 500
    // and peak 400, another thread storing 600 first leaves nothing to write.
    while (now > peak && !peakImageBytesSeen.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

}  // namespace

namespace internal {

// Takes over the caller's reference in every case: a surface in an error state is destroyed here,
// so callers test for null and must not destroy owned themselves.
std::shared_ptr<cairo_surface_t> share(cairo_surface_t* owned) {
    if (!owned) return nullptr;
    if (cairo_surface_status(owned) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(owned);
        return nullptr;
    }
    const std::size_t bytes = imageBufferBytes(owned);
    countImageBytesIn(bytes);
    // The size is captured because the surface is gone by the time the bytes are subtracted; the
    // number that leaves the counter must equal the one that entered.
    return std::shared_ptr<cairo_surface_t>(owned, [bytes](cairo_surface_t* s) {
        cairo_surface_destroy(s);
        liveImageBytesNow.fetch_sub(bytes, std::memory_order_relaxed);
    });
}

std::shared_ptr<cairo_surface_t> newSurface(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    return share(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
}

void setSourceColor(cairo_t* cr, const Color& c, double alpha) {
    cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha() * alpha);
}

// Draws the stored pixels upright, stretched to rect. Cairo applies the transform added last
// first, so the calls read backwards: rotation, then mirror, then the scale and move into rect.
void paintImage(cairo_t* cr, const Image& image, const fnd::Rect& rect, double alpha) {
    if (image.isEmpty() || rect.isEmpty()) return;
    const double pw = image.pixelWidth(), ph = image.pixelHeight();
    const int o = image.orientation();
    // A quarter turn swaps the sides: 40 x 20 stored pixels with orientation 2 make an upright
    // picture of ow 20 and oh 40.
    const bool swapped = o == 2 || o == 3 || o == 6 || o == 7;
    const double ow = swapped ? ph : pw, oh = swapped ? pw : ph;
    const double pi = std::numbers::pi;

    cairo_save(cr);
    cairo_translate(cr, rect.origin.x, rect.origin.y);
    cairo_scale(cr, rect.size.width / ow, rect.size.height / oh);
    if (o >= 4) {  // mirrored: flip across the upright picture's vertical axis
        // Orientation 5 is a half turn and then a mirror, which equals one vertical flip: (x, y)
        // goes to (ow - x, oh - y), then (x, oh - y). The switch below therefore has no case for
        // it.
        if (o == 5) {
            cairo_translate(cr, 0, oh);
            cairo_scale(cr, 1, -1);
        } else {
            cairo_translate(cr, ow, 0);
            cairo_scale(cr, -1, 1);
        }
    }
    // Each translation brings the turned picture back into the box. For 40 x 20 pixels,
    // orientation 2 sends (x, y) to (y, 40 - x), so the stored top left corner lands at the bottom
    // left; orientation 3 sends it to the top right.
    switch (o) {
        case 1:
            cairo_translate(cr, ow, oh);
            cairo_rotate(cr, pi);
            break;
        case 2:
        case 6:
            cairo_translate(cr, 0, oh);
            cairo_rotate(cr, -pi / 2);
            break;
        case 3:
        case 7:
            cairo_translate(cr, ow, 0);
            cairo_rotate(cr, pi / 2);
            break;
        default:
            break;
    }
    // The clip bounds the paint, because the padded pattern goes on past the picture. Padding
    // repeats the edge pixels, so a scaled edge does not blend with transparent surroundings.
    cairo_rectangle(cr, 0, 0, pw, ph);
    cairo_clip(cr);
    cairo_set_source_surface(cr, image.surface(), 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

}  // namespace internal

namespace {

// Pictures larger than this are refused before any pixel memory is taken: a
// header can claim any size, and a few bytes must not cost gigabytes.
constexpr unsigned long long kMaxPixels = 1ULL << 26;  // 64 megapixels

// The sides are tested before the product, so the multiplication cannot overflow. 8192 x 8192 is
// exactly kMaxPixels and passes; 32767 x 2049 passes the side test but not the pixel one.
bool acceptableSize(unsigned long long width, unsigned long long height) {
    return width > 0 && height > 0 && width <= 32767 && height <= 32767 && width * height <= kMaxPixels;
}

// A new bitmap for a size in points at a scale, or none when the size is not
// finite or its pixels pass the limits a decoded picture keeps: a size read
// from outside (a camera box, say) must not become gigabytes, nor overflow
// the int the pixels are counted in.
std::shared_ptr<cairo_surface_t> surfaceForPoints(fnd::Size points, double scale) {
    const double w = std::ceil(points.width * scale), h = std::ceil(points.height * scale);
    // Checked while the values are still doubles, since converting one that does not fit an
    // integer type is undefined. A width of 100.2 points at scale 2 becomes 201 pixels.
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0 || w > 32767 || h > 32767) return nullptr;
    if (!acceptableSize(static_cast<unsigned long long>(w), static_cast<unsigned long long>(h))) return nullptr;
    return internal::newSurface(static_cast<int>(w), static_cast<int>(h));
}

// Width and height from a PNG's header chunk, which always comes first.
bool pngSizeAcceptable(const Bytes& data) {
    // The signature takes 8 bytes and the chunk's length and type 8 more, so the width starts at
    // byte 16, the height at 20, and both end at 24.
    if (data.size() < 24) return false;
    auto be32 = [&](size_t at) {
        return (static_cast<unsigned long long>(data[at]) << 24) | (data[at + 1] << 16) |
               (data[at + 2] << 8) | data[at + 3];
    };
    return acceptableSize(be32(16), be32(20));
}

// Reads PNG bytes from memory for cairo.
struct PngReader {
    const Bytes* data;
    size_t offset = 0;
    static cairo_status_t read(void* closure, unsigned char* out, unsigned int length) {
        auto* r = static_cast<PngReader*>(closure);
        if (r->data->size() - r->offset < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(out, r->data->data() + r->offset, length);
        r->offset += length;
        return CAIRO_STATUS_SUCCESS;
    }
};

cairo_status_t writeToData(void* closure, const unsigned char* in, unsigned int length) {
    auto* out = static_cast<Bytes*>(closure);
    out->insert(out->end(), in, in + length);
    return CAIRO_STATUS_SUCCESS;
}

// Every image keeps ARGB pixels so pixel reads and drawing need one format.
std::shared_ptr<cairo_surface_t> toArgb(cairo_surface_t* owned) {
    auto s = internal::share(owned);
    if (!s) return nullptr;
    if (cairo_image_surface_get_format(s.get()) == CAIRO_FORMAT_ARGB32) return s;
    auto argb =
        internal::newSurface(cairo_image_surface_get_width(s.get()), cairo_image_surface_get_height(s.get()));
    if (!argb) return nullptr;
    internal::CairoPtr cr(cairo_create(argb.get()));
    cairo_set_source_surface(cr.get(), s.get(), 0, 0);
    cairo_paint(cr.get());
    cairo_surface_flush(argb.get());
    return argb;
}

// mgr must stay the first member: libjpeg keeps a pointer to it, and jpegFail casts that pointer
// back to the whole struct to reach jump.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg requires error_exit not to return, so this jumps to the setjmp of the running decode or
// encode, which must still be on the stack.
void jpegFail(j_common_ptr info) {
    auto* err = reinterpret_cast<JpegError*>(info->err);
    std::longjmp(err->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}

// libjpeg decodes a picture whose data ends early (or breaks off at a marker
// inside its scan) with a warning, filling the rest grey: such a picture is
// not whole, so it fails as a corrupt one does. Other warnings stay quiet.
void jpegFailWhenCut(j_common_ptr info, int level) {
    if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER))
        jpegFail(info);
}

// Decodes into a surface; no C++ objects with destructors live across the
// jump, so a failure only releases the decoder.
cairo_surface_t* decodeJpeg(const unsigned char* bytes, unsigned long size) {
    jpeg_decompress_struct info;
    JpegError err;
    // Volatile because it is set after setjmp and read after the jump; without it, its value there
    // would be indeterminate.
    cairo_surface_t* volatile surface = nullptr;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.emit_message = jpegFailWhenCut;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        if (surface) cairo_surface_destroy(surface);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, size);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRA;  // cairo's ARGB32 byte order on little-endian machines
    if (!acceptableSize(info.image_width, info.image_height)) jpegFail(reinterpret_cast<j_common_ptr>(&info));
    jpeg_start_decompress(&info);
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(info.output_width),
                                         static_cast<int>(info.output_height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        jpegFail(reinterpret_cast<j_common_ptr>(&info));
    cairo_surface_flush(surface);
    unsigned char* base = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = base + static_cast<ptrdiff_t>(info.output_scanline) * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    // Finishing reads on to the end marker, so data cut after the last row can still jump to the
    // failure block from here; the surface must not be handed out before this succeeds.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    cairo_surface_mark_dirty(surface);
    return surface;
}

bool encodeJpegInto(cairo_surface_t* surface, int quality, unsigned char** out, unsigned long* outSize) {
    jpeg_compress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.emit_message = jpegQuiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, outSize);
    info.image_width = static_cast<JDIMENSION>(cairo_image_surface_get_width(surface));
    info.image_height = static_cast<JDIMENSION>(cairo_image_surface_get_height(surface));
    info.input_components = 4;
    // The fourth byte is ignored, so the premultiplied colour is written as it is: white at alpha
    // 128 is stored as 128, 128, 128 and comes out mid grey.
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    unsigned char* base = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = base + static_cast<ptrdiff_t>(info.next_scanline) * stride;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

bool usableScale(double s) {
    return std::isfinite(s) && s > 0;
}

}  // namespace

std::size_t Image::liveImageBytes() {
    return liveImageBytesNow.load(std::memory_order_relaxed);
}

std::size_t Image::peakImageBytes() {
    return peakImageBytesSeen.load(std::memory_order_relaxed);
}

void Image::resetPeakImageBytes() {
    peakImageBytesSeen.store(liveImageBytesNow.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

// A null surface gives an empty image. An unusable scale becomes 1, so scale_ stays finite and
// positive and size() can divide by it.
Image Image::fromSurface(std::shared_ptr<_cairo_surface> surface, double scale) {
    Image img;
    img.surface_ = std::move(surface);
    img.scale_ = usableScale(scale) ? scale : 1.0;
    return img;
}

std::optional<Image> Image::decode(const Bytes& data, double scale) {
    static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::shared_ptr<cairo_surface_t> surface;
    if (data.size() >= sizeof kPng && std::memcmp(data.data(), kPng, sizeof kPng) == 0) {
        if (!pngSizeAcceptable(data)) return std::nullopt;
        PngReader reader{&data};
        surface = toArgb(cairo_image_surface_create_from_png_stream(&PngReader::read, &reader));
    } else if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        surface = internal::share(decodeJpeg(data.data(), data.size()));
    }
    if (!surface) return std::nullopt;
    return fromSurface(std::move(surface), scale);
}

std::optional<Image> Image::fromFile(const std::string& path, double scale) {
    auto data = fnd::Files::readAll(path);
    if (!data) return std::nullopt;
    return decode(*data, scale);
}

std::optional<Image> Image::named(const std::string& name, const fnd::Bundle& bundle) {
    if (name.empty()) return std::nullopt;
    auto load = [&](const std::string& base, const std::string& ext, double scale) -> std::optional<Image> {
        if (auto path = bundle.pathForResource(base, ext)) return fromFile(*path, scale);
        return std::nullopt;
    };
    if (name.ends_with(".png") || name.ends_with(".jpg")) {
        if (auto img = load(name, "", 1.0)) return img;
        std::string base = name.substr(0, name.size() - 4);
        if (name.ends_with(".png")) return load(base + "@2x", "png", 2.0);
        return std::nullopt;
    }
    if (auto img = load(name, "png", 1.0)) return img;
    if (auto img = load(name + "@2x", "png", 2.0)) return img;
    return load(name, "jpg", 1.0);
}

std::optional<Bytes> Image::encodePng() const {
    if (!surface_) return std::nullopt;
    Bytes out;
    if (cairo_surface_write_to_png_stream(surface_.get(), writeToData, &out) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    return out;
}

std::optional<Bytes> Image::encodeJpeg(double quality) const {
    if (!surface_) return std::nullopt;
    if (!std::isfinite(quality)) quality = 1.0;
    int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    cairo_surface_flush(surface_.get());
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool ok = encodeJpegInto(surface_.get(), q, &buffer, &size);
    std::optional<Bytes> out;
    if (ok && buffer) out = Bytes(buffer, buffer + size);
    std::free(buffer);
    return out;
}

int Image::pixelWidth() const {
    return surface_ ? cairo_image_surface_get_width(surface_.get()) : 0;
}
int Image::pixelHeight() const {
    return surface_ ? cairo_image_surface_get_height(surface_.get()) : 0;
}

// Stored pixels over scale, with the sides swapped for a quarter turn: 40 x 20 pixels at scale 2
// with orientation 2 give 10 x 20 points.
fnd::Size Image::size() const {
    double w = pixelWidth() / scale_, h = pixelHeight() / scale_;
    bool swapped = orientation_ == 2 || orientation_ == 3 || orientation_ == 6 || orientation_ == 7;
    return swapped ? fnd::Size{h, w} : fnd::Size{w, h};
}

Color Image::pixelAt(int x, int y) const {
    if (!surface_ || x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return Color::white(0, 0);
    cairo_surface_flush(surface_.get());
    const unsigned char* row = cairo_image_surface_get_data(surface_.get()) +
                               static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(surface_.get());
    std::uint32_t p;
    std::memcpy(&p, row + 4 * x, 4);
    double a = (p >> 24) & 0xff;
    if (a == 0) return Color::rgba(0, 0, 0, 0);
    auto channel = [&](int shift) {
        // Undoes the premultiplication: a stored 64 at alpha 128 gives 127.5, rounded to 128, then
        // 128 / 255. The minimum caps a channel larger than its alpha.
        return std::min(255.0, std::round(((p >> shift) & 0xff) * 255.0 / a)) / 255.0;
    };
    return Color::rgba(channel(16), channel(8), channel(0), a / 255.0);
}

Image Image::withOrientation(int orientation) const {
    Image img = *this;
    img.orientation_ = (orientation >= 0 && orientation <= 7) ? orientation : 0;
    return img;
}

Image Image::resizable(const fnd::EdgeInsets& capInsets) const {
    Image img = *this;
    img.resizable_ = true;
    img.capInsets_ = capInsets;
    return img;
}

// Draws the picture upright, then lays the colour over it. The result comes from fromSurface, so
// it has orientation 0 and no resizable flag or caps.
Image Image::tinted(const Color& color, double opacity) const {
    if (!surface_) return {};
    fnd::Size pts = size();
    auto out = surfaceForPoints(pts, scale_);
    if (!out) return {};
    Image upright = fromSurface(out, scale_);
    {
        internal::CairoPtr cr(cairo_create(out.get()));
        cairo_scale(cr.get(), scale_, scale_);
        fnd::Rect all(0, 0, pts.width, pts.height);
        internal::paintImage(cr.get(), *this, all, 1.0);
        cairo_surface_flush(out.get());
        // The tint goes only where the picture is opaque: the picture is its own mask.
        auto copy = internal::newSurface(cairo_image_surface_get_width(out.get()),
                                         cairo_image_surface_get_height(out.get()));
        if (!copy) return {};
        internal::CairoPtr cc(cairo_create(copy.get()));
        cairo_set_source_surface(cc.get(), out.get(), 0, 0);
        cairo_paint(cc.get());
        // copy is measured in pixels, so the scale to points is dropped; at scale 2 the mask would
        // otherwise be drawn twice as large.
        cairo_identity_matrix(cr.get());
        internal::setSourceColor(cr.get(), color,
                                 std::clamp(std::isfinite(opacity) ? opacity : 0.0, 0.0, 1.0));
        // ATOP leaves the alpha of out unchanged. Where that alpha is 0.5 and the tint is fully
        // opaque, the mask halves the tint, so half of the picture's colour remains.
        cairo_set_operator(cr.get(), CAIRO_OPERATOR_ATOP);
        cairo_mask_surface(cr.get(), copy.get(), 0, 0);
    }
    cairo_surface_flush(out.get());
    return upright;
}

// A fractional size is rounded up to whole pixels: 10.3 points at scale 1 make a bitmap 11 wide,
// its last column covered only in part.
Image Image::scaledToSize(fnd::Size target, double scale) const {
    if (!usableScale(scale)) scale = 1.0;
    auto out = surfaceForPoints(target, scale);
    if (!out || !surface_) return {};
    {
        internal::CairoPtr cr(cairo_create(out.get()));
        cairo_scale(cr.get(), scale, scale);
        internal::paintImage(cr.get(), *this, fnd::Rect(0, 0, target.width, target.height), 1.0);
    }
    cairo_surface_flush(out.get());
    return fromSurface(out, scale);
}

Image Image::scaledToFit(fnd::Size target, double scale) const {
    fnd::Size s = size();
    if (s.width <= 0 || s.height <= 0) return {};
    double aspect = s.width / s.height;
    double h = target.width / aspect;
    // 200 x 100 into 50 x 50 has aspect 2, so h is 25 and the full width is used; 100 x 200 gives
    // h 100, too tall, so the result is 25 x 50.
    fnd::Size fitted =
        h > target.height ? fnd::Size{target.height * aspect, target.height} : fnd::Size{target.width, h};
    return scaledToSize(fitted, scale);
}

Image Image::scaledToHeight(float height) const {
    fnd::Size s = size();
    if (s.height <= 0) return {};
    // 300 x 200 to height 50 gives the factor 0.25 and a size of 75 x 50.
    float factor = height / static_cast<float>(s.height);
    float w = static_cast<float>(s.width) * factor;
    float h = static_cast<float>(s.height) * factor;
    return scaledToSize(fnd::Size{w, h}, 1.0);
}

}  // namespace gfx
