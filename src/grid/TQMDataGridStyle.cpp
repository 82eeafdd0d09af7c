/*
 * Turns the loosely typed fields of a grid style item into drawing values. Each public getter
 * passes its field name to a private reader, which looks the value up through valueForKey, checks
 * its type and yields an empty optional on a mismatch; the getter then supplies its own default.
 * Column styles are nested items, found by a linear search. Registration with the class registry
 * runs during static initialisation and may be requested again by a host.
 */
#include "grid/TQMDataGridStyle.h"

#include <mutex>

#include "foundation/ClassRegistry.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

void TQMDataGridStyle::registerClasses() {
    // Being local to the function, the flag is usable during static initialisation, whichever
    // source file is initialised first.
    static std::once_flag once;
    std::call_once(once, [] {
        // Goes first because the next line names TQMItem as the superclass.
        TQMItem::registerArchivableClasses();
        fnd::ClassRegistry<fnd::Object>::shared().add<TQMDataGridStyle>("TQMDataGridStyle", "TQMItem");
    });
}

namespace {
// The comma expression discards the void call and yields true, giving the constant an initialiser
// that runs the registration.
const bool kDataGridStyleRegistered = (TQMDataGridStyle::registerClasses(), true);

// The operands must stay floating point: integer 2 / 3 would be 0, which is black.
gfx::Color dataGridStyleLightGray() { return gfx::Color::white(2.0 / 3.0); }
}  // namespace

TQMItemPtr TQMDataGridStyle::findColumnStyle(const std::string& styleId) const {
    const fnd::Value styles = valueForKey("columnStyles");
    if (!styles.isArray()) return nullptr;
    for (const auto& entry : styles.array()) {
        auto item = entry.objectAs<TQMItem>();
        if (!item) continue;
        const fnd::Value id = item->valueForKey("dataGridColumnStyleId");
        if (id.isString() && id.string() == styleId) return item;
    }
    return nullptr;
}

std::optional<gfx::Color> TQMDataGridStyle::colorForKey(const std::string& field) const {
    const fnd::Value value = valueForKey(field);
    if (!value.isString()) return std::nullopt;
    return TQKStyleManager::colorFromString(value.string());
}

std::optional<gfx::Font> TQMDataGridStyle::fontForKey(const std::string& base) const {
    const fnd::Value name = valueForKey(base + "Font");
    const fnd::Value size = valueForKey(base + "FontSize");
    // Name and size count only as a pair: with "headerTextFontSize" set but no "headerTextFont",
    // the header uses system 12, not the requested size.
    if (!name.isString() || !size.isNumber()) return std::nullopt;
    return gfx::Font::named(name.string(), size.floatValue());
}

std::optional<fnd::EdgeInsets> TQMDataGridStyle::insetsForKey(const std::string& field) const {
    const fnd::Value value = valueForKey(field);
    if (!value.isArray()) return std::nullopt;
    // Positions that are absent or of another type stay 0 and do not take the getter's default:
    // "valueInsets" of [4] gives 4, 0, 0, 0. Entries past the fourth are ignored.
    double parts[4] = {0, 0, 0, 0};
    const auto& list = value.array();
    for (std::size_t i = 0; i < 4 && i < list.size(); ++i) {
        if (list[i].isNumber() || list[i].isString()) parts[i] = list[i].doubleValue();
    }
    return fnd::EdgeInsets{parts[0], parts[1], parts[2], parts[3]};
}

gfx::Color TQMDataGridStyle::headerBackgroundColor() const {
    return colorForKey("headerBackgroundColor").value_or(gfx::Color::white(1));
}
gfx::Color TQMDataGridStyle::headerTextColor() const {
    return colorForKey("headerTextColor").value_or(gfx::Color::white(0));
}
gfx::Font TQMDataGridStyle::headerTextFont() const {
    return fontForKey("headerText").value_or(gfx::Font::system(12));
}
gfx::Color TQMDataGridStyle::rowHighlightBackgroundColor() const {
    return colorForKey("rowHighlightBackgroundColor").value_or(gfx::Color::white(0));
}
gfx::Color TQMDataGridStyle::footerBackgroundColor() const {
    return colorForKey("footerBackgroundColor").value_or(gfx::Color::white(1));
}
gfx::Color TQMDataGridStyle::footerTextColor() const {
    return colorForKey("footerTextColor").value_or(gfx::Color::white(0));
}
gfx::Font TQMDataGridStyle::footerTextFont() const {
    return fontForKey("footerText").value_or(gfx::Font::system(12));
}
gfx::Color TQMDataGridStyle::navigationButtonColor() const {
    return colorForKey("navigationButtonColor").value_or(gfx::Color::white(0));
}
gfx::Color TQMDataGridStyle::rowBorderColor() const {
    return colorForKey("rowBorderColor").value_or(dataGridStyleLightGray());
}
gfx::Color TQMDataGridStyle::lockedRowBorderColor() const {
    // Independent of rowBorderColor: setting only that field leaves locked rows light grey.
    return colorForKey("lockedRowBorderColor").value_or(dataGridStyleLightGray());
}
fnd::EdgeInsets TQMDataGridStyle::gridInsets() const {
    return insetsForKey("gridInsets").value_or(fnd::EdgeInsets{0, 0, 0, 0});
}
fnd::EdgeInsets TQMDataGridStyle::valueInsets() const {
    return insetsForKey("valueInsets").value_or(fnd::EdgeInsets{0, 10, 0, 10});
}

}  // namespace tq
