#pragma once
// What a table accordion asks of its host and tells it. Every method is
// optional: the accordion calls one only when implements() holds its bit.
#include <cstdint>
#include <memory>

namespace ui {
class View;
}

namespace tq {

class TQKAccordionViewController;

class TQKAccordionViewControllerDataSource {
  public:
    enum Method : std::uint64_t {
        NumberOfRows = 1u << 0,
        TitleView = 1u << 1,
        ExpandedView = 1u << 2,
        CollapsedHeight = 1u << 3,
        ExpandedHeight = 1u << 4,
    };
    virtual ~TQKAccordionViewControllerDataSource() = default;
    virtual std::uint64_t implements() const { return 0; }
    virtual long numberOfRowsInAccordion(TQKAccordionViewController&) { return 0; }
    virtual std::shared_ptr<ui::View> titleViewForRow(TQKAccordionViewController&, long) { return nullptr; }
    virtual std::shared_ptr<ui::View> expandedViewForRow(TQKAccordionViewController&, long) { return nullptr; }
    // Table row 0: the title cell, or the only cell of a row without title.
    virtual float collapsedHeightForViewForRow(TQKAccordionViewController&, long) { return 0; }
    // The content cell while the row is expanded.
    virtual float expandedHeightForViewForRow(TQKAccordionViewController&, long) { return 0; }
};

class TQKAccordionViewControllerDelegate {
  public:
    enum Method : std::uint64_t {
        ShouldExpand = 1u << 0,
        WillExpand = 1u << 1,
        DidExpand = 1u << 2,
        WillCollapse = 1u << 3,
        DidCollapse = 1u << 4,
        DidSelect = 1u << 5,
        ShouldShowChevron = 1u << 6,
        WillChangeHeight = 1u << 7,
        DidChangeHeight = 1u << 8,
        DidFinishAnimating = 1u << 9,
    };
    virtual ~TQKAccordionViewControllerDelegate() = default;
    virtual std::uint64_t implements() const { return 0; }
    virtual bool shouldExpandRow(TQKAccordionViewController&, long) { return true; }
    virtual void willExpandRow(TQKAccordionViewController&, long) {}
    virtual void didExpandRow(TQKAccordionViewController&, long) {}
    virtual void willCollapseRow(TQKAccordionViewController&, long) {}
    virtual void didCollapseRow(TQKAccordionViewController&, long) {}
    virtual void didSelectRow(TQKAccordionViewController&, long) {}
    virtual bool shouldShowChevron(TQKAccordionViewController&, long) { return true; }
    virtual void willChangeHeightNeeded(TQKAccordionViewController&, float) {}
    virtual void didChangeHeightNeeded(TQKAccordionViewController&, float) {}
    virtual void accordionViewControllerDidFinishAnimating(TQKAccordionViewController&) {}
};

}  // namespace tq
