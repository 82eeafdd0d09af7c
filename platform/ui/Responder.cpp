/*
 * Hands each touch phase on to the next responder unchanged, so a touch climbs the chain until an
 * override keeps it or next() returns null, where it is dropped.
 */
#include "ui/Responder.h"

namespace ui {

void Responder::touchesBegan(const std::vector<Touch*>& touches, const Event& event) {
    if (auto* n = next()) n->touchesBegan(touches, event);
}
void Responder::touchesMoved(const std::vector<Touch*>& touches, const Event& event) {
    if (auto* n = next()) n->touchesMoved(touches, event);
}
void Responder::touchesEnded(const std::vector<Touch*>& touches, const Event& event) {
    if (auto* n = next()) n->touchesEnded(touches, event);
}
void Responder::touchesCancelled(const std::vector<Touch*>& touches, const Event& event) {
    if (auto* n = next()) n->touchesCancelled(touches, event);
}

}  // namespace ui
