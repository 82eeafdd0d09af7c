/*
 * Builds equality constraints and solves them for one holder by passing known values along until
 * no more can be derived. Each view gets four optional values per axis. The holder and the
 * subviews that still translate their mask start fully known, and the other subviews start empty.
 * solve fills the empty values through the constraints, lets each axis work out the rest, and
 * writes frames only once propagation has stopped.
 */
#include "ui/LayoutConstraint.h"

#include <array>
#include <cmath>
#include <map>
#include <optional>

#include "ui/View.h"

namespace ui {
namespace {

using A = LayoutAttribute;

// Per view and axis: the known values among start, end, length and centre.
// Any two of them decide the other two.
struct Axis {
    std::optional<double> start, end, length, centre;

    // Fills only empty values, so what is already known is not overwritten. The second pass is
    // needed when a late rule feeds an earlier one: centre 50 and end 80 give length 60 in the
    // first pass, and start 20 only in the second.
    void complete() {
        for (int pass = 0; pass < 2; ++pass) {
            if (start && end && !length) length = *end - *start;
            if (start && length && !end) end = *start + *length;
            if (end && length && !start) start = *end - *length;
            if (centre && length && !start) start = *centre - *length / 2;
            if (centre && start && !length) length = 2 * (*centre - *start);
            if (centre && end && !length) length = 2 * (*end - *centre);
            if (start && length && !centre) centre = *start + *length / 2;
        }
    }
    // A frame needs just these two; complete() has already turned any other known pair into them.
    bool decided() const { return start && length; }
};

struct Vars {
    Axis h, v;
};

bool horizontal(A a) {
    return a == A::Left || a == A::Right || a == A::Leading || a == A::Trailing || a == A::Width ||
           a == A::CenterX;
}

// Returns a reference so that solve can both read a value and fill it in through the same call.
std::optional<double>& slot(Vars& vars, A a) {
    switch (a) {
        case A::Left:
        case A::Leading:
            return vars.h.start;
        case A::Right:
        case A::Trailing:
            return vars.h.end;
        case A::Width:
            return vars.h.length;
        case A::CenterX:
            return vars.h.centre;
        case A::Top:
            return vars.v.start;
        case A::Bottom:
            return vars.v.end;
        case A::Height:
            return vars.v.length;
        case A::CenterY:
            return vars.v.centre;
    }
    return vars.h.start;
}

Vars fixedVars(const fnd::Rect& r) {
    Vars v;
    v.h = {r.minX(), r.maxX(), r.width(), r.midX()};
    v.v = {r.minY(), r.maxY(), r.height(), r.midY()};
    return v;
}

}  // namespace

LayoutConstraint::LayoutConstraint(View* item, LayoutAttribute attribute, View* other,
                                   LayoutAttribute otherAttribute, double multiplier, double constant)
    : item_(item),
      attribute_(attribute),
      other_(other),
      otherAttribute_(otherAttribute),
      multiplier_(multiplier),
      constant_(constant) {}

// solve recognises this form by the null other item and then takes the constant alone, without
// reading the multiplier.
LayoutConstraint::LayoutConstraint(View* item, LayoutAttribute attribute, double constant)
    : item_(item),
      attribute_(attribute),
      other_(nullptr),
      otherAttribute_(attribute),
      multiplier_(0),
      constant_(constant) {}

std::vector<std::shared_ptr<LayoutConstraint>> LayoutConstraint::pinToEdges(View& view) {
    auto h = withVisualFormat("H:|[view]|", view);
    auto v = withVisualFormat("V:|[view]|", view);
    // Both calls have already added their constraints to the superview; joining the lists only
    // serves the return value.
    h.insert(h.end(), v.begin(), v.end());
    return h;
}

std::vector<std::shared_ptr<LayoutConstraint>> LayoutConstraint::withVisualFormat(std::string_view format,
                                                                                  View& view) {
    View* super = view.superview();
    if (!super) return {};
    A first, second;
    if (format == "H:|[view]|") {
        first = A::Left, second = A::Right;
    } else if (format == "V:|[view]|") {
        first = A::Top, second = A::Bottom;
    } else {
        return {};
    }
    std::vector<std::shared_ptr<LayoutConstraint>> made{
        std::make_shared<LayoutConstraint>(&view, first, super, first),
        std::make_shared<LayoutConstraint>(&view, second, super, second)};
    // Otherwise solve would take the view's current frame as fixed and the pins would not move it.
    view.setTranslatesAutoresizingMaskIntoConstraints(false);
    for (auto& c : made) super->addConstraint(c);
    return made;
}

void LayoutConstraint::solve(View& holder) {
    const auto& constraints = holder.constraints();
    if (constraints.empty()) return;

    // The holder in its own bounds; subviews in the holder's coordinates.
    std::map<const View*, Vars> vars;
    // Gives a view's values, creating them on first use, or null for a view that is neither the
    // holder nor its direct subview; constraints naming such a view are skipped. The returned
    // pointers stay valid as more views are added, because std::map does not move its entries.
    auto varsOf = [&](View* v) -> Vars* {
        if (!v) return nullptr;
        auto it = vars.find(v);
        if (it != vars.end()) return &it->second;
        if (v == &holder) {
            // The origin is (0, 0) whatever the origin of the holder's bounds. In a holder 320
            // wide, a left pin with constant 10 and a right pin with constant -10 give start 10,
            // end 310 and length 300.
            return &(vars[v] = fixedVars(fnd::Rect({0, 0}, holder.bounds().size)));
        }
        if (v->superview() != &holder) return nullptr;
        if (v->translatesAutoresizingMaskIntoConstraints()) return &(vars[v] = fixedVars(v->frame()));
        return &vars[v];
    };

    // Propagate known values through the equalities until nothing changes.
    bool changed = true;
    // A constraint may be listed before the one that supplies its input, so one round may not be
    // enough. Each change fills an empty value, and the cap limits how long a chain is followed.
    for (int round = 0; changed && round < 64; ++round) {
        changed = false;
        for (const auto& c : constraints) {
            Vars* a = varsOf(c->item());
            if (!a) continue;
            Vars* b = c->otherItem() ? varsOf(c->otherItem()) : nullptr;
            if (c->otherItem() && !b) continue;
            auto& left = slot(*a, c->attribute());
            std::optional<double> right;
            if (!c->otherItem()) {
                right = c->constant();
            } else if (auto known = slot(*b, c->otherAttribute())) {
                right = *known * c->multiplier() + c->constant();
            }
            // Only an empty value is set, so when constraints conflict the one reached first wins.
            if (right && !left) {
                left = right;
                changed = true;
            } else if (left && c->otherItem() && !slot(*b, c->otherAttribute()) && c->multiplier() != 0) {
                // Solves the equality backwards. If width = other width × 2 + 10 and the width is
                // 110, the other width is (110 - 10) / 2 = 50. A zero multiplier is excluded
                // above, as it would divide by zero and says nothing about the other view.
                slot(*b, c->otherAttribute()) = (*left - c->constant()) / c->multiplier();
                changed = true;
            }
            (horizontal(c->attribute()) ? a->h : a->v).complete();
            if (b) (horizontal(c->otherAttribute()) ? b->h : b->v).complete();
        }
    }

    for (auto& [view, v] : vars) {
        // These views were inputs with fixed values, so their frames are left alone.
        if (view == &holder || view->translatesAutoresizingMaskIntoConstraints()) continue;
        fnd::Rect f = view->frame();
        if (v.h.decided()) f.origin.x = *v.h.start, f.size.width = *v.h.length;
        if (v.v.decided()) f.origin.y = *v.v.start, f.size.height = *v.v.length;
        // The map's key is const only for lookup; the pointers came from the constraints as
        // non-const views.
        const_cast<View*>(view)->setFrame(f);
    }
}

}  // namespace ui
