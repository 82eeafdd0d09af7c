#pragma once
// The item class of "DataGridStyle" items: the colours, fonts and insets a
// data-bound grid draws with. Every value is read from the item's fields when
// asked and falls back to a fixed default when missing or unreadable, so a
// partial style applies as easily as a full one. Nothing is cached.
#include <memory>
#include <optional>
#include <string>

#include "datamodel/TQMItem.h"
#include "foundation/Geometry.h"
#include "graphics/Color.h"
#include "graphics/Font.h"

namespace tq {

class TQMDataGridStyle : public TQMItem {
  public:
    using TQMItem::TQMItem;
    TQMDataGridStyle() : TQMItem(nullptr) {}
    static constexpr const char* kType = "DataGridStyle";

    // Registers "TQMDataGridStyle" (superclass "TQMItem"), so that the store
    // makes "DataGridStyle" items of this class. Also done at library load;
    // hosts call it at start-up because the linker may drop this file.
    static void registerClasses();
    std::string className() const override { return "TQMDataGridStyle"; }

    // The first entry of "columnStyles" whose "dataGridColumnStyleId" is
    // exactly `styleId`; entries without a text id are passed over.
    TQMItemPtr findColumnStyle(const std::string& styleId) const;

    gfx::Color headerBackgroundColor() const;   // white
    gfx::Color headerTextColor() const;         // black
    gfx::Font headerTextFont() const;           // system 12
    gfx::Color rowHighlightBackgroundColor() const;  // black
    gfx::Color footerBackgroundColor() const;   // white
    gfx::Color footerTextColor() const;         // black
    gfx::Font footerTextFont() const;           // system 12
    gfx::Color navigationButtonColor() const;   // black
    gfx::Color rowBorderColor() const;          // light grey
    gfx::Color lockedRowBorderColor() const;    // light grey
    fnd::EdgeInsets gridInsets() const;         // 0, 0, 0, 0
    fnd::EdgeInsets valueInsets() const;        // 0, 10, 0, 10

  private:
    std::optional<gfx::Color> colorForKey(const std::string& field) const;
    // `base` + "Font" names the font, `base` + "FontSize" its size.
    std::optional<gfx::Font> fontForKey(const std::string& base) const;
    std::optional<fnd::EdgeInsets> insetsForKey(const std::string& field) const;
};

}  // namespace tq
