#pragma once
// What the local store holds: one row per item type and per block type with
// the type's name, the time its newest record was updated and its number of
// records, then the item, block and grand totals. The figures come from the
// data source, one asynchronous request per type; a row shows a spinner until
// its own answer arrives and the totals read "Calculating..." until every
// answer is in. Showing the screen and the refresh button start a new pass; a
// refresh during a pass is ignored.
//
// Its interface "TQCDeviceManifestViewController" in the framework bundle is
// built in code, 525 x 480 (points):
//   refresh button   (10, 8, 120, 32)
//   header strip     (0, 48, 525, 30)
//   table            (0, 78, 525, 402)
// Main thread only; the data source answers on the main thread.
//
// A pass ends when every type it asked about has answered once, whatever the
// answer holds: an answer without "loaded" still counts (and its row stops
// loading), a pass over no types ends at once with totals of 0, and the end is
// found by counting the answers, so a store of many types costs one step per
// answer, not a scan of every type. An answer changes only the cells on
// screen, in place, so it costs the same however many rows the table has. A
// date that is no text shows as empty.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "login/TQCColumnCell.h"
#include "ui/TableView.h"
#include "ui/controllers/ViewController.h"

namespace ui {
class Button;
}

namespace tq {

class TQCDeviceManifestViewController;
class TQCMultiColumnHeaderView;

class TQCDeviceManifestViewControllerDataSource {
  public:
    // {"count": number, "updatedAt": text, "loaded": Boolean}
    using InfoBlock = std::function<void(const fnd::Dictionary& info)>;
    virtual ~TQCDeviceManifestViewControllerDataSource() = default;
    virtual std::vector<std::string> itemTypesForDeviceManifestViewController(TQCDeviceManifestViewController&) = 0;
    virtual std::vector<std::string> blockTypesForDeviceManifestViewController(TQCDeviceManifestViewController&) = 0;
    // Calls the block once, on the main thread.
    virtual void deviceManifestViewControllerInfoDictForItemType(TQCDeviceManifestViewController& screen,
                                                                 const std::string& type, InfoBlock block) = 0;
    virtual void deviceManifestViewControllerViewWillAppear(TQCDeviceManifestViewController&, bool) {}
    virtual void deviceManifestViewControllerViewWillDisappear(TQCDeviceManifestViewController&, bool) {}
};

class TQCDeviceManifestViewController : public ui::ViewController,
                                        public ui::TableViewDataSource,
                                        public ui::TableViewDelegate,
                                        public TQCColumnCellDataSource {
  public:
    static constexpr const char* kInterfaceName = "TQCDeviceManifestViewController";
    static constexpr const char* kResultCellIdentifier = "ResultCell";
    static constexpr const char* kTotalCellIdentifier = "totalCell";

    TQCDeviceManifestViewController();
    static void registerInterface();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Starts a pass unless one runs (or another caller is starting one).
    void refresh();
    void refreshButtonPressed();
    // Marks every type as loading again and zeroes the totals.
    void reset();
    void fetchData();
    void calculateTotal();
    void calculateItemTotal();
    void calculateBlockTotal();
    void addItemTotal(const fnd::Dictionary& info);
    void addBlockTotal(const fnd::Dictionary& info);

    // ---- Table
    std::uint64_t implements() const override { return NumberOfSections | TitleForHeader | WillDisplayCell; }
    int numberOfSections(ui::TableView& table) override;
    int numberOfRows(ui::TableView& table, int section) override;
    std::optional<std::string> titleForHeader(ui::TableView& table, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override;
    void willDisplayCell(ui::TableView& table, ui::TableViewCell& cell, const fnd::IndexPath& path) override;

    // ---- Columns: 45 %, 33 % and 22 % of the row.
    int columnCellNumberOfColumns(TQCColumnCell& cell, const fnd::IndexPath& path) override;
    float columnCellWidthForColumn(TQCColumnCell& cell, int column) override;
    void columnCellConfigure(TQCColumnCell& cell, const fnd::IndexPath& path, int column,
                             const ConfigureBlock& configure) override;

    std::shared_ptr<TQCDeviceManifestViewControllerDataSource> datasource() const { return datasource_.lock(); }
    void setDatasource(std::weak_ptr<TQCDeviceManifestViewControllerDataSource> d) { datasource_ = std::move(d); }
    bool isLoading() const { return isLoading_; }
    bool isItemCountLoaded() const { return isItemCountLoaded_; }
    bool isBlockCountLoaded() const { return isBlockCountLoaded_; }
    std::uint32_t totalItemCount() const { return totalItemCount_; }
    std::uint32_t totalBlockCount() const { return totalBlockCount_; }
    double lastRefreshTime() const { return lastRefreshTime_; }
    void setLastRefreshTime(double t) { lastRefreshTime_ = t; }
    const std::vector<std::string>& itemTypes() const { return itemTypes_; }
    const std::vector<std::string>& blockTypes() const { return blockTypes_; }
    const std::map<std::string, fnd::Dictionary>& infoByType() const { return infoByType_; }
    std::shared_ptr<ui::TableView> tableView() const { return tableView_.lock(); }
    std::shared_ptr<ui::Button> refreshButton() const { return refreshButton_.lock(); }
    std::shared_ptr<TQCMultiColumnHeaderView> headerView() const { return headerView_.lock(); }

  private:
    void answered(int section, std::size_t row, const std::string& type, const fnd::Dictionary& info);
    void passEnded();
    void reloadRow(int section, int row);
    bool isTotalRow(const fnd::IndexPath& path) const;
    // Shows the row's figures in the cell, a new one or the one on screen.
    void fillCell(ui::TableViewCell& cell, const fnd::IndexPath& path);
    const std::string* typeAt(const fnd::IndexPath& path) const;

    std::atomic<bool> isLoading_{false};
    bool isItemCountLoaded_ = false, isBlockCountLoaded_ = false;
    std::uint32_t totalItemCount_ = 0, totalBlockCount_ = 0;
    std::weak_ptr<ui::TableView> tableView_;
    std::map<std::string, fnd::Dictionary> infoByType_;
    std::weak_ptr<ui::Button> refreshButton_;
    std::weak_ptr<TQCDeviceManifestViewControllerDataSource> datasource_;
    double lastRefreshTime_ = 0;
    std::vector<std::string> itemTypes_, blockTypes_;
    // Answers the running pass still waits for.
    std::size_t awaitedAnswers_ = 0;
    std::mutex refreshLock_;
    std::weak_ptr<TQCMultiColumnHeaderView> headerView_;
};

}  // namespace tq
