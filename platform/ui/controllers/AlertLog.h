#pragma once
// Every alert shown, as it was when shown, for tests to read
// (ui::testing::alerts()). Weak references only.
#include <memory>
#include <string>
#include <vector>

#include "foundation/Geometry.h"
#include "ui/controllers/Alert.h"

namespace ui {

struct AlertRecord {
    std::weak_ptr<Alert> alert;
    AlertKind kind = AlertKind::AlertView;
    std::string title;
    std::string message;
    std::vector<std::string> buttonTitles;
    std::vector<AlertActionStyle> buttonStyles;
    std::weak_ptr<View> anchorView;
    fnd::Rect anchorRect;
    std::weak_ptr<BarButtonItem> anchorItem;
};

class AlertLog {
  public:
    static void record(AlertRecord record);
    static const std::vector<AlertRecord>& records();
    static void clear();
};

}  // namespace ui
