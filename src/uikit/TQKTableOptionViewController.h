#pragma once
// A screen that asks the user to pick one option for an item: a header with
// an icon, a title and a subtitle above a table with one row per option.
// Picking a row tells the delegate which option was chosen for which item
// and closes the screen. Subclasses fill the header and the options after
// the view loaded; rows show the display text of enumeration values.
//
// Its interface, "TQKTableOptionViewController" in the framework bundle, is
// built in code: a root of the main screen's bounds, a header 80 high (icon
// 48 x 48 at 16, 16; title at 80, 16 and subtitle at 80, 44, each 24 high and
// reaching 16 points short of the right edge), and below it the options
// table filling the rest, with the screen as its data source and delegate.
//
// The delegate is held weakly: the opener keeps it alive. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "datamodel/TQMItem.h"
#include "foundation/Object.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKTableOptionDelegate {
  public:
    virtual ~TQKTableOptionDelegate() = default;
    virtual void optionSelected(const std::shared_ptr<fnd::Object>& option,
                                const std::shared_ptr<TQMItem>& item) = 0;
};

class TQKTableOptionViewController : public ui::ViewController {
  public:
    using Options = std::vector<std::shared_ptr<fnd::Object>>;

    static constexpr const char* kInterfaceName = "TQKTableOptionViewController";
    static constexpr double kHeaderHeight = 80;

    // Loads from the interface above (or a subclass's own interface).
    TQKTableOptionViewController();
    TQKTableOptionViewController(std::string interfaceName, std::shared_ptr<fnd::Bundle> bundle);
    // Registers the screen's and the cell's interfaces once.
    static void registerInterface();

    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    void setTitleLabel(std::shared_ptr<ui::Label> label) { titleLabel_ = std::move(label); }
    const std::shared_ptr<ui::Label>& subtitleLabel() const { return subtitleLabel_; }
    void setSubtitleLabel(std::shared_ptr<ui::Label> label) { subtitleLabel_ = std::move(label); }
    const std::shared_ptr<ui::ImageView>& icon() const { return icon_; }
    void setIcon(std::shared_ptr<ui::ImageView> icon) { icon_ = std::move(icon); }
    const std::shared_ptr<ui::TableView>& optionsTable() const { return optionsTable_; }
    void setOptionsTable(std::shared_ptr<ui::TableView> table) { optionsTable_ = std::move(table); }
    const std::optional<Options>& options() const { return options_; }
    void setOptions(std::optional<Options> options) { options_ = std::move(options); }
    std::shared_ptr<TQKTableOptionDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TQKTableOptionDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<TQMItem>& item() const { return item_; }
    void setItem(std::shared_ptr<TQMItem> item) { item_ = std::move(item); }

    // Drops options set earlier and registers the row cell under "TableCell".
    void viewDidLoad() override;

    // Tells the delegate (when there is one, the index lies within the
    // options and the item is set), then closes the screen in every case.
    virtual void handleOptionSelect(std::int64_t index);

    // --- the options table's data source and delegate (overridable)
    virtual int numberOfSections(ui::TableView& table);
    virtual int numberOfRows(ui::TableView& table, int section);
    virtual std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path);
    // Deselects at once, then handleOptionSelect.
    virtual void didSelectRow(ui::TableView& table, const fnd::IndexPath& path);
    // Registers the row cell with the table and makes the screen its data
    // source and delegate.
    void connectTable(ui::TableView& table);

  private:
    // The table asks its data source and its delegate which optional methods
    // they answer with two separate sets of flags; one object each keeps the
    // flags apart while the screen answers both.
    class TableSource;
    class TableActions;

    std::shared_ptr<TableSource> tableSource_;
    std::shared_ptr<TableActions> tableActions_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> subtitleLabel_;
    std::shared_ptr<ui::ImageView> icon_;
    std::shared_ptr<ui::TableView> optionsTable_;
    std::optional<Options> options_;
    std::weak_ptr<TQKTableOptionDelegate> delegate_;
    std::shared_ptr<TQMItem> item_;
};

}  // namespace tq
