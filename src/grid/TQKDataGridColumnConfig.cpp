/*
 * Turns one column entry of a grid definition into a config object, filling gaps in the title and
 * width with fallbacks, and gives null-free access to the title.
 */
#include "grid/TQKDataGridColumnConfig.h"

#include "core/StringHelpers.h"
#include "foundation/Format.h"

namespace tq {

namespace {
// A value of another type counts as missing, so a number given as a label also leads to the
// fallbacks.
std::optional<std::string> columnConfigString(const fnd::Value& value) {
    if (!value.isString()) return std::nullopt;
    return value.string();
}
}  // namespace

TQKDataGridColumnConfig::TQKDataGridColumnConfig() : backgroundColor_(gfx::Color::white(1)) {}

std::shared_ptr<TQKDataGridColumnConfig> TQKDataGridColumnConfig::config() {
    return std::make_shared<TQKDataGridColumnConfig>();
}

std::shared_ptr<TQKDataGridColumnConfig> TQKDataGridColumnConfig::configFromItem(const fnd::Value& entry) {
    auto made = config();
    made->setLabel(columnConfigString(entry["label"]));
    made->setSuperColumnLabel(columnConfigString(entry["superColumnLabel"]));
    const float width = entry["width"].floatValue();
    // Comparing with > also sends not-a-number to the default, since comparisons with it are
    // false.
    made->setWidth(width > 0 ? width : kDefaultWidth);
    made->setSortDisabled(entry["sortDisabled"].boolValue());
    made->setNumericHighlighting(entry["numericHighlighting"].boolValue());
    made->setType(columnConfigString(entry["type"]));
    if (!made->label() || made->label()->empty()) made->setLabel(columnConfigString(entry["Label"]));
    if (!made->label() || made->label()->empty()) {
        if (auto field = columnConfigString(entry["field"])) made->setLabel(wordsFromCamelCase(*field));
    }
    return made;
}

const std::string& TQKDataGridColumnConfig::labelText() const {
    // Static, because the method returns a reference that has to outlive the call.
    static const std::string kNone;
    return label_ ? *label_ : kNone;
}

std::string TQKDataGridColumnConfig::description() const {
    return "<TQKDataGridColumnConfig label=" + labelText() + " width=" + fnd::formatPrintf("%f", {fnd::Value(double(width_))}) + ">";
}

}  // namespace tq
