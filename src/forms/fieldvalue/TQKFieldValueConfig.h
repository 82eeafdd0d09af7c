#pragma once
// The display record of one field: its name, label, display value, kind of
// value view and whether it may be edited. The field-value cell makes them;
// the field value view shows them and writes typed text into value.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "graphics/Color.h"

namespace tq {

class TQKFieldValueConfig {
  public:
    // Kinds of value view; any other number is treated as text.
    static constexpr std::uint64_t kTypeText = 0;    // an editable text view
    static constexpr std::uint64_t kTypePicker = 1;  // a button that opens a picker
    static constexpr std::uint64_t kTypeLabel = 2;   // no value view; takes no place

    static std::shared_ptr<TQKFieldValueConfig> fieldValueConfig() { return std::make_shared<TQKFieldValueConfig>(); }

    std::string field;
    std::string label;
    std::optional<std::string> value;
    std::string restrictDimensionLevel;
    std::string parentField;
    std::optional<gfx::Color> textColor;  // carried for the delegate; the view does not read it
    std::uint64_t type = kTypeText;
    bool editable = true;
};

}  // namespace tq
