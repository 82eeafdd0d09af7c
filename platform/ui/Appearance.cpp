/*
 * Keeps one process-wide set of looks and finds a cell's by class name, then the shared entry,
 * else null.
 */
#include "ui/Appearance.h"

namespace ui {

Appearance& Appearance::shared() {
    static Appearance appearance;
    return appearance;
}

const Appearance::CellLook* Appearance::cellLook(const std::string& className) const {
    auto it = tableCells.find(className);
    if (it == tableCells.end()) it = tableCells.find("");
    return it == tableCells.end() ? nullptr : &it->second;
}

}  // namespace ui
