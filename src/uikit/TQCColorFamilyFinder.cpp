/*
 * Finds a colour family's rows in the shared store and hands their colours to a handler, falling
 * back to a clear colour. A decimal value is compared with the range of each row, while for other
 * values the query is narrowed and the first row's colour is reported before the ranges are tried.
 * Text becomes a colour through colorForString, which screens it, and colorFromHexString, which
 * reads the digits. The gradient helpers are independent of the store and pair a colour with a
 * lighter one.
 */
#include "uikit/TQCColorFamilyFinder.h"

#include "datamodel/TQMItem.h"
#include "foundation/CharacterSet.h"
#include "foundation/Scanner.h"
#include "datamodel/TQMSearchResultsStatic.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"
#include "uikit/ColorTQKExtensions.h"

namespace tq {

namespace {

constexpr unsigned kColorFamilyEquals = 8;

std::optional<std::string> colorFamilyText(const fnd::Value& value) {
    if (value.isString()) return value.string();
    return std::nullopt;
}

}  // namespace

void TQCColorFamilyFinder::colorForFamilyName(const std::string& familyName, const fnd::Value& value,
                                              ColorHandler handler) {
    if (!handler) return;
    if (familyName.empty()) handler(defaultColor());

    const bool rangeMode = value.isDecimal();
    std::vector<TQMFilter::Ptr> filters = {TQMFilter::filterWithField("familyName", fnd::Value(familyName),
                                                                      kColorFamilyEquals)};
    if (!rangeMode) filters.push_back(TQMFilter::filterWithField("toValue", fnd::Value("0"), kColorFamilyEquals));
    auto queryFilter = TQMQueryFilter::queryFilterAndFilters(filters);

    // Worked out before the read starts, because the callback keeps copies of the number and the
    // mode and does not touch the value reference, which may be gone by the time it runs.
    const double number = value.doubleValue();
    TQMDataManager::sharedInstance()->allItemsOfType(
        "ColorFamily", queryFilter, {}, false,
        [handler, rangeMode, number](const std::shared_ptr<TQMSearchResultsStatic>& results) {
            std::vector<std::shared_ptr<TQMItem>> items;
            if (results)
                for (const auto& value : results->allItems())
                    if (auto item = value.objectAs<TQMItem>()) items.push_back(item);
            // Missing results and results holding no TQMItem both end here, so items.front() below
            // has a row to read.
            if (items.empty()) {
                handler(defaultColor());
                return;
            }
            if (!rangeMode) handler(colorForString(colorFamilyText(items.front()->valueForKey("color"))));
            for (const auto& row : items) {
                double from = row->valueForKey("fromValue").doubleValue();
                double to = row->valueForKey("toValue").doubleValue();
                // Both ends are inclusive and the loop does not stop at a match: with rows 0 to 10
                // and 10 to 20, the number 10 calls the handler twice, in result order.
                if (from <= number && to >= number) handler(colorForString(colorFamilyText(row->valueForKey("color"))));
            }
        });
}

gfx::Color TQCColorFamilyFinder::colorForString(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->find('#') == std::string::npos) return defaultColor();
    return colorFromHexString(*text);
}

gfx::Color TQCColorFamilyFinder::colorFromHexString(const std::string& text) {
    fnd::Scanner scanner(text);
    // Steps over the leading "#", so "#FF8000" is read as the number 0xFF8000.
    scanner.setLocation(1);
    scanner.setCharactersToBeSkipped(std::nullopt);
    return ColorTQKExtensions::colorForHexValue(scanner.scanHex().value_or(0));
}

gfx::Color TQCColorFamilyFinder::defaultColor() { return gfx::Color::white(0, 0); }

// Covers the given fraction of the distance to 1, so a component in 0 to 1 stays there: 0.2 with
// 0.5 gives 0.2 + 0.8 * 0.5 = 0.6, and 1 stays 1.
double TQCColorFamilyFinder::addGradientPercent(double percent, double component) {
    return component + (1.0 - component) * percent;
}

std::optional<std::pair<gfx::Color, gfx::Color>> TQCColorFamilyFinder::gradientColorsForColor(
    const gfx::Color& color) {
    // Four components mean red, green, blue and alpha; the channel reads below rely on that.
    if (color.componentCount() != 4) return std::nullopt;
    auto lighter = gfx::Color::rgba(addGradientPercent(0.5, color.red()), addGradientPercent(0.5, color.green()),
                                    addGradientPercent(0.5, color.blue()), color.alpha());
    return std::make_pair(lighter, color);
}

std::optional<std::pair<gfx::Color, gfx::Color>> TQCColorFamilyFinder::gradientColorsForString(
    const std::optional<std::string>& text) {
    return gradientColorsForColor(colorForString(text));
}

}  // namespace tq
