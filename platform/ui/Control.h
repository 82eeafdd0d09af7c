#pragma once
// A view that turns touches into actions: states (enabled, selected,
// highlighted) and target-actions per event.
//
// A touch that begins in an enabled control highlights it and sends touch
// down; when it ends the highlight goes and touch up inside (or outside, when
// the touch left the bounds) is sent. Targets are held weakly: an action whose
// target is gone is skipped and dropped.
#include <functional>
#include <memory>
#include <vector>

#include "ui/View.h"

namespace ui {

enum ControlEvent : unsigned {
    ControlEventTouchDown = 1,
    ControlEventTouchUpInside = 64,
    ControlEventTouchUpOutside = 128,
    ControlEventValueChanged = 4096,
    ControlEventAllEvents = 0xFFFFFFFFu,
};

enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1,
    ControlStateDisabled = 2,
    ControlStateSelected = 4,
};

enum class ContentHorizontalAlignment { Center = 0, Left = 1, Right = 2, Fill = 3 };
enum class ContentVerticalAlignment { Center = 0, Top = 1, Bottom = 2, Fill = 3 };

class Control : public View {
  public:
    using Action = std::function<void(Control& sender)>;
    using Token = std::uint64_t;

    using View::View;

    // --- states
    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    // The state bits: highlighted 1, disabled 2, selected 4.
    unsigned state() const;
    ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment a) { hAlign_ = a; }
    ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(ContentVerticalAlignment a) { vAlign_ = a; }

    // --- target-actions
    Token addTarget(std::weak_ptr<void> target, Action action, unsigned events);
    Token addHandler(unsigned events, Action action);
    // Drops every action for any of the events.
    void removeHandlers(unsigned events);
    void removeHandler(Token token);
    // The live targets, each once.
    std::vector<std::shared_ptr<void>> allTargets() const;
    // Calls the actions registered for any of the events, in the order added.
    void sendActions(unsigned events);

    // --- touches
    void touchesBegan(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesMoved(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesEnded(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesCancelled(const std::vector<Touch*>& touches, const Event& event) override;

  private:
    struct Entry {
        Token token;
        unsigned events;
        bool weak;
        std::weak_ptr<void> target;
        Action action;
    };
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::Center;
    ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::Center;
    std::vector<Entry> actions_;
    Token nextToken_ = 1;
};

}  // namespace ui
