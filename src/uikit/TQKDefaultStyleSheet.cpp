/*
 * Holds a style sheet as JSON text inside the program and parses it on request. Fonts are given as
 * a name and a size under separate keys, colours as #RRGGBB strings. sheet passes the text to
 * dictionaryFromJson on each call and keeps no parsed copy.
 */
#include "uikit/TQKDefaultStyleSheet.h"

#include "core/ArrayHelpers.h"

namespace tq {

// Returns a string literal, which stays valid for the whole run and must not be freed.
const char* TQKDefaultStyleSheet::json() {
    // The raw string ends only at its json delimiter, so the quotes and brackets inside need no
    // escaping.
    return R"json(/* The kit's own style sheet: fonts and colours for a host that gives none. */
{
    "defaultFontName": "HelveticaNeue",
    "defaultFontSize": 15,
    /* standard fonts (TQKStyleManager::standardFontForKey 0 and 1) */
    "TQKStandardFontLight": "HelveticaNeue-Light",
    "TQKStandardFontLightSize": 15,
    "TQKStandardFontHeavy": "HelveticaNeue-Bold",
    "TQKStandardFontHeavySize": 15,
    /* standard colours (TQKStyleManager::standardColorForKey 0 to 9) */
    "TQKStandardColorRed": "#D0312D",
    "TQKStandardColorOrange": "#F8993C",
    "TQKStandardColorBlack": "#000000",
    "TQKStandardColorWhite": "#FFFFFF",
    "TQKStandardColorDarkGray": "#555555",
    "TQKStandardColorLightGray": "#CCCCCC",
    "TQKStandardColorGreen": "#2E8B57",
    "TQKStandardColorLightGreen": "#90EE90",
    "TQKStandardColorBlue": "#1F5FA8",
    "TQKStandardColorLightBlue": "#99CCFF",
    /* modal and full-screen headers: their labels are white */
    "defaultModalHeaderColor": "#2B5F8A",
    "DataGridFontColor": "#FFFFFF",
    /* header bar and breadcrumbs */
    "headerButtonFont": "HelveticaNeue-Medium",
    "headerButtonFontSize": 17,
    "finderViewButtonFont": "HelveticaNeue-Medium",
    "finderViewButtonFontSize": 15,
    "BreadcrumbFont": "HelveticaNeue",
    "BreadcrumbFontSize": 15,
    "BreadCrumbActiveFontColor": "#1F5FA8",
    "BreadCrumbInactiveFontColor": "#777777",
    /* text cells of data grids */
    "SubDataGridFont": "HelveticaNeue",
    "SubDataGridFontSize": 15
})json";
}

// The parser has to accept block comments, as they are part of the text.
fnd::Value TQKDefaultStyleSheet::sheet() { return dictionaryFromJson(json()); }

}  // namespace tq
