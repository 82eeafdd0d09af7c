#include "graphics/PangoMeasurer.h"

#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>

#include "graphics/internal/PangoText.h"
#include "graphics/internal/Utf16.h"

namespace gfx {

namespace {

// Widths remembered across all faces before the memory starts over: enough
// for every piece a few screens of labels measure and draw.
constexpr std::size_t kMaxRememberedAdvances = 16384;

}  // namespace

struct PangoMeasurer::Impl {
    std::mutex mutex;  // a pango context is not safe to share between threads
    internal::PangoContextPtr context;
    internal::LayoutPtr layout;

    // What a face at a size always measures: screens ask for its metrics for
    // every label they lay out and draw, and measure the same pieces of text
    // (a label's words, then its line) again when drawing. Shaping is the
    // cost, so each face keeps its metrics and the widths of recent pieces.
    struct Face {
        double lineHeight = 0, ascent = 0, descent = 0;
        std::unordered_map<std::u16string, double> advances;
    };
    std::map<std::tuple<std::string, double, bool, bool>, Face> faces;
    std::size_t rememberedAdvances = 0;

    Impl() {
        PangoFontMap* map = pango_cairo_font_map_get_default();
        context.reset(pango_font_map_create_context(map));
        internal::applyFontOptions(context.get());
        layout.reset(pango_layout_new(context.get()));
    }

    // Logical extents of one line of text, in user units.
    PangoRectangle extents(const std::string& utf8, const Font& font) {
        auto desc = internal::describe(font);
        pango_layout_set_font_description(layout.get(), desc.get());
        pango_layout_set_text(layout.get(), utf8.c_str(), static_cast<int>(utf8.size()));
        PangoRectangle logical{};
        pango_layout_get_extents(layout.get(), nullptr, &logical);
        return logical;
    }

    Face& face(const Font& font) {
        const auto key = std::make_tuple(font.family(), font.pointSize(), font.isBold(), font.isItalic());
        if (auto known = faces.find(key); known != faces.end()) return known->second;
        Face f;
        f.lineHeight = extents("Ag", font).height / double(PANGO_SCALE);
        auto desc = internal::describe(font);
        PangoFontMetrics* m = pango_context_get_metrics(context.get(), desc.get(), nullptr);
        f.ascent = pango_font_metrics_get_ascent(m) / double(PANGO_SCALE);
        f.descent = pango_font_metrics_get_descent(m) / double(PANGO_SCALE);
        pango_font_metrics_unref(m);
        return faces.emplace(key, std::move(f)).first->second;
    }

    double advance(std::u16string_view text, const Font& font) {
        Face& f = face(font);
        std::u16string key(text);
        if (auto known = f.advances.find(key); known != f.advances.end()) return known->second;
        if (rememberedAdvances >= kMaxRememberedAdvances) {
            for (auto& [k, other] : faces) other.advances.clear();
            rememberedAdvances = 0;
        }
        const double width = extents(internal::toUtf8(text), font).width / double(PANGO_SCALE);
        f.advances.emplace(std::move(key), width);
        ++rememberedAdvances;
        return width;
    }
};

PangoMeasurer::PangoMeasurer() : impl_(std::make_unique<Impl>()) {}
PangoMeasurer::~PangoMeasurer() = default;

double PangoMeasurer::advance(std::u16string_view text, const Font& font) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->advance(text, font);
}

double PangoMeasurer::lineHeight(const Font& font) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->face(font).lineHeight;
}

double PangoMeasurer::ascender(const Font& font) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->face(font).ascent;
}

double PangoMeasurer::descender(const Font& font) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return -impl_->face(font).descent;
}

}  // namespace gfx
