#include "grid/TQKDataGridColumnConfig.h"

#include "core/StringHelpers.h"

namespace tq {

namespace {
std::optional<std::string> columnConfigString(const fnd::Value& value) {
    if (!value.isString()) return std::nullopt;
    return value.string();
}
}  // namespace

TQKDataGridColumnConfig::TQKDataGridColumnConfig() : backgroundColor(gfx::Color::white(1)) {}

std::shared_ptr<TQKDataGridColumnConfig> TQKDataGridColumnConfig::config() {
    return std::make_shared<TQKDataGridColumnConfig>();
}

std::shared_ptr<TQKDataGridColumnConfig> TQKDataGridColumnConfig::configFromItem(const fnd::Value& entry) {
    auto made = config();
    made->label = columnConfigString(entry["label"]);
    made->superColumnLabel = columnConfigString(entry["superColumnLabel"]);
    made->width = entry["width"].floatValue();
    made->sortDisabled = entry["sortDisabled"].boolValue();
    made->numericHighlighting = entry["numericHighlighting"].boolValue();
    made->type = columnConfigString(entry["type"]);
    if (!made->label || made->label->empty()) made->label = columnConfigString(entry["Label"]);
    if (!made->label || made->label->empty()) {
        if (auto field = columnConfigString(entry["field"])) made->label = wordsFromCamelCase(*field);
    }
    return made;
}

const std::string& TQKDataGridColumnConfig::labelText() const {
    static const std::string kNone;
    return label ? *label : kNone;
}

std::string TQKDataGridColumnConfig::description() const {
    return "<TQKDataGridColumnConfig label=" + labelText() + " width=" + std::to_string(width) + ">";
}

}  // namespace tq
