#pragma once
// A scrolling list of sections of rows. The table asks its data source and
// delegate, and only asks an optional method that the object says it
// implements (implements() answers the bits of its optional methods).
//
// The order of questions:
// - reloadData: numberOfSections (when implemented, else 1); then per
//   section numberOfRows, titleForHeader, heightForHeader and heightForRow
//   for each row. Counts and heights are kept until the next reload or
//   update.
// - laying out: for each row that comes into the visible bounds, top to
//   bottom: cellForRow, then willDisplayCell; viewForHeader for a header
//   that comes into view. Cells that leave the bounds go back to the reuse
//   pool; only visible rows have cells.
// - Visible means inside the bounds and, from top to bottom, inside what
//   every ancestor that clips to its bounds (a scroll view) and the window
//   the table is in let be seen. Only heights cut: a table beside the screen
//   (the next page of a paged grid, ready to slide in) keeps its rows. A table sized to all its rows inside a scrolling form keeps
//   cells only for the rows on screen; when an ancestor scrolls, moves or
//   is resized, the next layout pass brings the rows in and out (see
//   View::visibleAreaChanged). With no clipping ancestor, the bounds alone.
// - tapRow: the cell is highlighted, willSelectRow may redirect or refuse,
//   the previous selection is cleared, the row is selected, the highlight
//   goes, didSelectRow.
//
// Heights: rows take heightForRow, else rowHeight (44). A section header
// takes heightForHeader, else sectionHeaderHeight (22) when the section has a
// title, else 0. The header view, sections and footer view stack from the
// top; contentSize is their sum.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/IndexPath.h"
#include "foundation/IndexSet.h"
#include "ui/ScrollView.h"
#include "ui/TableViewCell.h"

namespace ui {

class TableView;
using fnd::IndexPath;

enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2 };
enum class TableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };
enum class TableViewRowAnimation {
    Fade = 0,
    Right = 1,
    Left = 2,
    Top = 3,
    Bottom = 4,
    None = 5,
    Middle = 6,
    Automatic = 100
};
enum class TableViewSeparatorStyle { None = 0, SingleLine = 1 };

// An action shown when a row is swiped.
struct TableRowAction {
    enum class Style { Default = 0, Normal = 1 };  // default is destructive
    Style style = Style::Default;
    std::string title;
    std::optional<gfx::Color> backgroundColor;
    std::function<void(const IndexPath&)> handler;
};

class TableViewDataSource {
  public:
    enum Optional : std::uint64_t {
        NumberOfSections = 1u << 0,
        TitleForHeader = 1u << 1,
        SectionIndexTitles = 1u << 2,
        SectionForSectionIndexTitle = 1u << 3,
        CanEditRow = 1u << 4,
        CommitEditingStyle = 1u << 5,
        CanMoveRow = 1u << 6,
        MoveRow = 1u << 7,
    };
    virtual ~TableViewDataSource() = default;
    virtual std::uint64_t implements() const { return 0; }

    virtual int numberOfRows(TableView& table, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRow(TableView& table, const IndexPath& path) = 0;
    virtual int numberOfSections(TableView&) { return 1; }
    virtual std::optional<std::string> titleForHeader(TableView&, int) { return std::nullopt; }
    virtual std::vector<std::string> sectionIndexTitles(TableView&) { return {}; }
    virtual int sectionForSectionIndexTitle(TableView&, const std::string&, int index) { return index; }
    virtual bool canEditRow(TableView&, const IndexPath&) { return true; }
    virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, const IndexPath&) {}
    virtual bool canMoveRow(TableView&, const IndexPath&) { return false; }
    virtual void moveRow(TableView&, const IndexPath&, const IndexPath&) {}
};

class TableViewDelegate : public ScrollViewDelegate {
  public:
    enum Optional : std::uint64_t {
        HeightForRow = 1u << 0,
        HeightForHeader = 1u << 1,
        ViewForHeader = 1u << 2,
        WillDisplayCell = 1u << 3,
        WillSelectRow = 1u << 4,
        DidSelectRow = 1u << 5,
        EditingStyleForRow = 1u << 6,
        ShouldIndentWhileEditing = 1u << 7,
        TitleForDeleteConfirmationButton = 1u << 8,
        EditActionsForRow = 1u << 9,
        ShouldShowMenu = 1u << 10,
        CanPerformAction = 1u << 11,
        PerformAction = 1u << 12,
    };
    virtual std::uint64_t implements() const { return 0; }

    virtual double heightForRow(TableView&, const IndexPath&) { return 44; }
    virtual double heightForHeader(TableView&, int) { return 0; }
    virtual std::shared_ptr<View> viewForHeader(TableView&, int) { return nullptr; }
    virtual void willDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual std::optional<IndexPath> willSelectRow(TableView&, const IndexPath& path) { return path; }
    virtual void didSelectRow(TableView&, const IndexPath&) {}
    virtual TableViewCellEditingStyle editingStyleForRow(TableView&, const IndexPath&) {
        return TableViewCellEditingStyle::Delete;
    }
    virtual bool shouldIndentWhileEditing(TableView&, const IndexPath&) { return true; }
    virtual std::string titleForDeleteConfirmationButton(TableView&, const IndexPath&) { return "Delete"; }
    virtual std::vector<TableRowAction> editActionsForRow(TableView&, const IndexPath&) { return {}; }
    virtual bool shouldShowMenu(TableView&, const IndexPath&) { return false; }
    virtual bool canPerformAction(TableView&, const std::string&, const IndexPath&) { return false; }
    virtual void performAction(TableView&, const std::string&, const IndexPath&) {}
};

class TableView : public ScrollView {
  public:
    using CellFactory = std::function<std::shared_ptr<TableViewCell>()>;

    explicit TableView(const fnd::Rect& frame, TableViewStyle style = TableViewStyle::Plain);

    TableViewStyle style() const { return style_; }
    void setDataSource(std::weak_ptr<TableViewDataSource> ds) { dataSource_ = std::move(ds), reloadData(); }
    void setDelegate(std::weak_ptr<TableViewDelegate> d);

    // --- data
    void reloadData();
    int numberOfSections() const { return int(sections_.size()); }
    // As counted at the last reload or update; 0 for a section out of range.
    int numberOfRows(int section) const;

    // --- geometry
    fnd::Rect rectForRow(const IndexPath& path) const;
    fnd::Rect rectForSection(int section) const;
    fnd::Rect rectForHeader(int section) const;
    std::optional<IndexPath> indexPathForRowAt(fnd::Point point) const;
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h) { rowHeight_ = h; }
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double h) { sectionHeaderHeight_ = h; }

    // --- cells
    void registerCell(const std::string& identifier, CellFactory factory);
    // A pooled or newly made cell; none when nothing is registered and the
    // pool is empty (the caller then makes the cell).
    std::shared_ptr<TableViewCell> dequeue(const std::string& identifier);
    // Requires registration: none (and an error on the console) otherwise.
    std::shared_ptr<TableViewCell> dequeue(const std::string& identifier, const IndexPath& path);
    // The cell of a visible row; none for a row off screen.
    TableViewCell* cellForRow(const IndexPath& path) const;
    std::vector<TableViewCell*> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    // None when the cell is not one of the visible cells.
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    // Cells made by registered factories since the table was made.
    std::size_t cellsMadeForTesting() const { return cellsMade_; }

    // --- updates
    void beginUpdates();
    // Counts and heights are asked again; unbalanced counts are reported on
    // the console and the table reloads instead.
    void endUpdates();
    void insertRows(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void deleteRows(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void reloadRows(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void reloadSections(const fnd::IndexSet& sections, TableViewRowAnimation animation);
    void moveRow(const IndexPath& from, const IndexPath& to);

    // --- selection and editing
    void selectRow(const std::optional<IndexPath>& path, bool animated, TableViewScrollPosition position);
    void deselectRow(const IndexPath& path, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool v) { allowsSelection_ = v; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool v) { allowsSelectionDuringEditing_ = v; }
    void scrollToRow(const IndexPath& path, TableViewScrollPosition position, bool animated);
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated = false);
    // The row whose delete confirmation shows, and its button title.
    std::optional<IndexPath> deleteConfirmationRow() const { return confirmRow_; }
    const std::string& deleteConfirmationTitle() const { return confirmTitle_; }
    const std::vector<TableRowAction>& shownEditActions() const { return editActions_; }

    // --- look
    const std::shared_ptr<View>& tableHeaderView() const { return headerView_; }
    void setTableHeaderView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableFooterView() const { return footerView_; }
    void setTableFooterView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);
    TableViewSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewSeparatorStyle s) { separatorStyle_ = s, setNeedsLayout(); }
    gfx::Color separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const gfx::Color& c) { separatorColor_ = c, setNeedsLayout(); }
    const fnd::EdgeInsets& separatorInset() const { return separatorInset_; }
    void setSeparatorInset(const fnd::EdgeInsets& e) { separatorInset_ = e, setNeedsLayout(); }
    bool cellLayoutMarginsFollowReadableWidth() const { return followReadableWidth_; }
    void setCellLayoutMarginsFollowReadableWidth(bool v) { followReadableWidth_ = v; }
    std::vector<std::string> sectionIndexTitles();

    // --- test hooks
    void tapRow(const IndexPath& path);
    // Shows the row's edit actions, or else its delete confirmation.
    void swipeRow(const IndexPath& path);
    void commitDelete(const IndexPath& path);
    void scrollTo(fnd::Point offset) { setContentOffset(offset); }
    // Offers "copy:" through the menu questions; true when it was performed.
    bool copyRow(const IndexPath& path);

    void layoutSubviews() override;

  protected:
    void offsetChanged() override;
    void boundsSizeChanged() override;
    void visibleAreaChanged() override;

  private:
    // Hands the separator style, colour and inset to a row's cell.
    void showSeparator(TableViewCell& cell) const;
    struct Section {
        double top = 0;
        double headerHeight = 0;
        std::optional<std::string> title;
        std::vector<double> rowTops;  // relative to the section's rows start
        std::vector<double> rowHeights;
        double height() const;
    };
    bool dsImplements(std::uint64_t bit) const;
    bool dgImplements(std::uint64_t bit) const;
    void measure();
    void measureSection(int s, Section& section);
    void stack();
    // A row as (section, row): compared without reading a path's indexes.
    using RowKey = std::pair<std::uint64_t, std::uint64_t>;
    // A visible row's cell.
    struct Placed {
        RowKey key;
        std::shared_ptr<TableViewCell> cell;
        IndexPath path() const { return IndexPath::forRow(key.second, key.first); }
    };
    std::vector<Placed>::iterator placedAt(const RowKey& key);
    std::vector<Placed>::const_iterator placedAt(const RowKey& key) const;
    // The part of the bounds that can be seen, in the table's coordinates.
    fnd::Rect visibleRect() const;
    void updateVisible();
    // Takes the cell out of the table into its reuse pool.
    void recycle(const std::shared_ptr<TableViewCell>& cell);
    void recycleAll();
    bool checkCounts(const std::map<int, int>& expected);

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    std::vector<Section> sections_;
    std::vector<Placed> visible_;  // in row order
    // Lists a layout pass fills, kept between passes so a scroll step
    // allocates nothing for them.
    std::vector<RowKey> wantedScratch_;
    std::vector<RowKey> comingScratch_;
    std::vector<std::shared_ptr<TableViewCell>> goneScratch_;
    std::map<int, std::shared_ptr<View>> headerViews_;
    std::map<std::string, CellFactory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
    std::size_t cellsMade_ = 0;
    double rowHeight_ = 44;
    double sectionHeaderHeight_ = 22;
    std::optional<IndexPath> selected_;
    bool allowsSelection_ = true;
    bool allowsSelectionDuringEditing_ = false;
    bool editing_ = false;
    std::optional<IndexPath> confirmRow_;
    std::string confirmTitle_;
    std::vector<TableRowAction> editActions_;
    std::shared_ptr<View> headerView_;
    std::shared_ptr<View> footerView_;
    std::shared_ptr<View> backgroundView_;
    TableViewSeparatorStyle separatorStyle_ = TableViewSeparatorStyle::SingleLine;
    gfx::Color separatorColor_ = gfx::Color::white(0.8);
    fnd::EdgeInsets separatorInset_{0, 15, 0, 0};
    bool followReadableWidth_ = false;
    int updateDepth_ = 0;
    std::map<int, int> expectedRows_;  // per section, during updates
    bool updating_ = false;
};

}  // namespace ui
