#pragma once
// Measures with pango and the installed fonts, as the running program draws.
// Metrics are taken unhinted so they do not depend on a device resolution.
// Each face's metrics are taken once, and the widths of recently measured
// pieces are remembered (a bounded number), since shaping is the cost.
#include <memory>

#include "graphics/TextMeasurer.h"

namespace gfx {

class PangoMeasurer : public TextMeasurer {
  public:
    PangoMeasurer();
    ~PangoMeasurer() override;
    PangoMeasurer(const PangoMeasurer&) = delete;
    PangoMeasurer& operator=(const PangoMeasurer&) = delete;

    double advance(std::u16string_view text, const Font& font) const override;
    double lineHeight(const Font& font) const override;
    double ascender(const Font& font) const override;
    double descender(const Font& font) const override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace gfx
