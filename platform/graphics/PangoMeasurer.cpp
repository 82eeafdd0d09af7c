#include "graphics/PangoMeasurer.h"

#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "graphics/internal/PangoText.h"
#include "graphics/internal/Utf16.h"

namespace gfx {

struct PangoMeasurer::Impl {
    std::mutex mutex;  // a pango context is not safe to share between threads
    internal::PangoContextPtr context;
    internal::LayoutPtr layout;
    // A face's line height never changes, and screens ask for it for every
    // label they lay out: shape the sample line once per face and size.
    std::map<std::tuple<std::string, double, bool, bool>, double> lineHeights;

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

    struct Metrics {
        double ascent, descent;
    };
    Metrics metrics(const Font& font) {
        auto desc = internal::describe(font);
        PangoFontMetrics* m = pango_context_get_metrics(context.get(), desc.get(), nullptr);
        Metrics out{pango_font_metrics_get_ascent(m) / double(PANGO_SCALE),
                    pango_font_metrics_get_descent(m) / double(PANGO_SCALE)};
        pango_font_metrics_unref(m);
        return out;
    }
};

PangoMeasurer::PangoMeasurer() : impl_(std::make_unique<Impl>()) {}
PangoMeasurer::~PangoMeasurer() = default;

double PangoMeasurer::advance(std::u16string_view text, const Font& font) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->extents(internal::toUtf8(text), font).width / double(PANGO_SCALE);
}

double PangoMeasurer::lineHeight(const Font& font) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const auto key = std::make_tuple(font.family(), font.pointSize(), font.isBold(), font.isItalic());
    if (auto known = impl_->lineHeights.find(key); known != impl_->lineHeights.end()) return known->second;
    const double height = impl_->extents("Ag", font).height / double(PANGO_SCALE);
    impl_->lineHeights.emplace(key, height);
    return height;
}

double PangoMeasurer::ascender(const Font& font) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->metrics(font).ascent;
}

double PangoMeasurer::descender(const Font& font) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return -impl_->metrics(font).descent;
}

}  // namespace gfx
