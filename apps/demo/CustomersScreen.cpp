/*
 * Shows the store's customers as a searchable table grouped by city, and turns that screen into a
 * PNG picture. renderCustomersScreen first fills the bundle folder with images and the style
 * sheet, then has make build the views and load the rows, and draws the window. That order
 * matters, because build looks up the filter icons in the main bundle. reload turns store items
 * into sections_, the list behind the row counts, cells and headers, and a search leads back to
 * reload. The file-writing helpers answer an empty string on success, while renderCustomersScreen
 * answers one on failure.
 */
#include "CustomersScreen.h"

#include <fstream>
#include <system_error>

#include "datamodel/TQMItem.h"
#include "foundation/Bundle.h"
#include "graphics/Image.h"
#include "graphics/ImageContext.h"
#include "graphics/Path.h"
#include "store/TQMDataManager.h"
#include "ui/Renderer.h"
#include "uikit/ImageTQKExtensions.h"
#include "uikit/TQKBlueSectionHeaderView.h"
#include "uikit/TQKBorderedCell.h"
#include "uikit/TQKStyleManager.h"

namespace demo {

namespace {

constexpr const char* kCustomerType = "Customer";
constexpr const char* kRowIdentifier = "CustomerRow";
constexpr double kBarHeight = 50;
constexpr double kTrailHeight = 40;
constexpr double kSearchHeight = 44;
constexpr double kHeaderHeight = 28;

gfx::Color screenColor(const std::string& key, const gfx::Color& fallback) {
    return tq::TQKStyleManager::colorForKey(key, fallback);
}

}  // namespace

// Encoding comes first, so an image that cannot be encoded leaves a file already at the path
// untouched. The stream is tested only after close, because buffered bytes may be written that
// late; a failed open or write still shows in its state by then.
std::string writePng(const gfx::Image& image, const std::filesystem::path& path) {
    const auto bytes = image.encodePng();
    if (!bytes) return "the image " + path.filename().string() + " could not be encoded";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    out.close();
    return out ? std::string() : "the image " + path.string() + " could not be written";
}

// The table's delegate: the section headers.
class CustomersScreen::Headers : public ui::TableViewDelegate {
public:
    // The screen owns this object through headers_, so the pointer back is weak; a shared one
    // would form a cycle and neither object would be freed.
    explicit Headers(std::weak_ptr<CustomersScreen> screen) : screen_(std::move(screen)) {}
    // The mask names the optional delegate methods answered here; it has to stay in step with the
    // overrides below.
    std::uint64_t implements() const override { return HeightForHeader | ViewForHeader; }
    double heightForHeader(ui::TableView&, int) override { return kHeaderHeight; }
    std::shared_ptr<ui::View> viewForHeader(ui::TableView& table, int section) override {
        auto screen = screen_.lock();
        // Once the screen is gone there is no header to give, so the answer is null.
        return screen ? screen->headerForSection(table, section) : nullptr;
    }

private:
    std::weak_ptr<CustomersScreen> screen_;
};

std::string CustomersScreen::writeImages(const std::filesystem::path& folder) {
    std::error_code ec;
    // A folder that already exists is no error, so a second run into the same folder passes;
    // missing parent folders are made as well.
    std::filesystem::create_directories(folder, ec);
    if (ec) return "the folder " + folder.string() + " could not be made: " + ec.message();
    const gfx::Color grey = gfx::Color::white(0.55);
    // Colour parts run from 0 to 1, so the 8-bit values are divided by 255.0: 248 becomes about
    // 0.97 and 153 becomes 0.6. With the integer 255 each division would give 0.
    const gfx::Color orange = gfx::Color::rgba(248 / 255.0, 153 / 255.0, 60 / 255.0);
    const gfx::Color blue = gfx::Color::rgba(0.0, 0.4, 0.8);
    const struct {
        const char* name;
        gfx::Image image;
    } images[] = {
        // The trail draws each arrow right where its text ends: the arrow's
        // picture carries the room on its left (and on its right before the
        // next crumb), the chevron in its middle.
        {"breadcrumb-arrow", tq::ImageTQKExtensions::arrowAccessoryImageOfType(0, fnd::Size{24, 14}, grey)},
        {"filter-inactive", tq::ImageTQKExtensions::arrowAccessoryImageOfType(3, fnd::Size{24, 24}, grey)},
        {"filter-active", tq::ImageTQKExtensions::arrowAccessoryImageOfType(3, fnd::Size{24, 24}, blue)},
        {tq::TQCHorizontalButtonBarView::kUnderlineImageName,
         tq::ImageTQKExtensions::imageScaledToSize(tq::ImageTQKExtensions::imageWithColor(orange),
                                                   fnd::Size{6, 4})},
    };
    // The first failure ends the loop; images written before it stay in the folder.
    for (const auto& entry : images) {
        // The file name is the entry's name plus ".png". build asks for "filter-active" and
        // "filter-inactive" without the ending, so a name changed here must be changed there too.
        auto error = writePng(entry.image, folder / (std::string(entry.name) + ".png"));
        if (!error.empty()) return error;
    }
    return "";
}

// Construction takes two steps because build calls weak_from_this and shared_from_this, which work
// only once a shared_ptr owns the object; inside a constructor the second would throw. reload
// comes last, as it reads the search bar that build makes.
std::shared_ptr<CustomersScreen> CustomersScreen::make(std::shared_ptr<tq::TQMDataManager> store) {
    auto screen = std::make_shared<CustomersScreen>();
    screen->store_ = std::move(store);
    screen->build();
    screen->reload();
    return screen;
}

void CustomersScreen::build() {
    window_ = std::make_shared<ui::Window>(fnd::Rect(0, 0, kWidth, kHeight));
    window_->setBackgroundColor(gfx::Color::white(1));

    buttonBar_ = std::make_shared<tq::TQCHorizontalButtonBarView>(fnd::Rect(0, 0, kWidth, kBarHeight));
    buttonBar_->setBackgroundColor(screenColor("demoHeaderColor", gfx::Color::rgba(0.17, 0.23, 0.29)));
    for (const char* title : {"Orders", "Customers", "Visits"})
        buttonBar_->addButtonWithTitle(std::string(title), {}, title);
    // This string has to stay equal to one of the titles above, which are also passed as the last
    // argument for each button.
    buttonBar_->setHighlightedKey(std::string("Customers"));
    window_->addSubview(buttonBar_);

    breadcrumbs_ = std::make_shared<tq::TQKBreadcrumsView>(fnd::Rect(0, kBarHeight, kWidth, kTrailHeight));
    breadcrumbs_->setBackgroundColor(gfx::Color::white(0.97));
    breadcrumbs_->setBorderSides(2);
    breadcrumbs_->setBorderFullWidth(true);
    breadcrumbs_->setBorderColor(gfx::Color::white(0.85));
    breadcrumbs_->addBreadcrumbText(std::string("Acme"), std::nullopt);
    breadcrumbs_->addBreadcrumbText(std::string("Customers"), std::nullopt);
    window_->addSubview(breadcrumbs_);

    searchBar_ = std::make_shared<tq::TQKSearchBar>(fnd::Rect(0, kBarHeight + kTrailHeight, kWidth, kSearchHeight));
    searchBar_->setBackgroundColor(gfx::Color::white(0.92));
    searchBar_->searchField().setBackgroundColor(gfx::Color::white(1));
    // Without a main bundle both images stay empty, and the filter button is still added.
    std::optional<gfx::Image> active, inactive;
    if (auto bundle = fnd::Bundle::main()) {
        active = gfx::Image::named("filter-active", *bundle);
        inactive = gfx::Image::named("filter-inactive", *bundle);
    }
    searchBar_->setRightInset(6);
    searchBar_->addButtonWithActiveFilterImage(active, inactive, kFilterButtonName);
    searchController_ = std::make_shared<tq::TQCSearchBarController>();
    searchController_->setDelegate(weak_from_this());
    // A search goes from the bar to the controller, and from there to
    // searchBarControllerPerformSearchWithText on this screen, which is the controller's delegate.
    searchBar_->setDelegate(searchController_);
    window_->addSubview(searchBar_);

    // The table takes what the three strips above it leave: 50 + 40 + 44 = 134, so it starts at
    // 134 and is 1024 - 134 = 890 high.
    const double tableTop = kBarHeight + kTrailHeight + kSearchHeight;
    table_ = std::make_shared<ui::TableView>(fnd::Rect(0, tableTop, kWidth, kHeight - tableTop));
    // cellForRow dequeues with this same identifier, so the two must stay equal. The factory
    // captures nothing and therefore does not keep the screen alive.
    table_->registerCell(kRowIdentifier, [] { return makeDemoRowCell(kRowIdentifier); });
    headers_ = std::make_shared<Headers>(weak_from_this());
    table_->setDelegate(headers_);
    table_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(shared_from_this()));
    window_->addSubview(table_);
}

void CustomersScreen::reload() {
    sections_.clear();
    // A null store gives an empty list, and the screen then has no sections. Otherwise the search
    // bar supplies the filter, so it must exist by now.
    const fnd::Array items = store_ ? store_->allItemsOfType(kCustomerType,
                                                             searchBar_->searchQueryFilterForItemType(kCustomerType),
                                                             {"city", "name"})
                                    : fnd::Array();
    for (const auto& value : items) {
        auto item = value.objectAs<tq::TQMItem>();
        // Values that are not a TQMItem are passed over and count in no section.
        if (!item) continue;
        const std::string city = item->valueForKey("city").stringValue();
        // Only the last section is compared, so items of one city must arrive next to each other.
        // Bonn, Bonn, Ulm gives two sections, with 2 and 1 rows; Bonn, Ulm, Bonn would give three,
        // with Bonn twice.
        if (sections_.empty() || sections_.back().city != city) sections_.push_back(Section{city, {}});
        sections_.back().rows.push_back(
            Row{item->valueForKey("name").stringValue(), item->valueForKey("customerNo").stringValue()});
    }
    // The table is told only after sections_ is complete, because its callbacks read their counts
    // and texts from there.
    if (table_) table_->reloadData();
}

std::size_t CustomersScreen::rowCount() const {
    std::size_t count = 0;
    for (const auto& section : sections_) count += section.rows.size();
    return count;
}

// The text passed in is not used: reload asks the search bar itself for the filter, so a search
// and a direct call of reload select customers the same way.
void CustomersScreen::searchBarControllerPerformSearchWithText(tq::TQCSearchBarController&, const std::string&) {
    reload();
}

std::uint64_t CustomersScreen::implements() const { return NumberOfSections; }

int CustomersScreen::numberOfSections(ui::TableView&) { return static_cast<int>(sections_.size()); }

int CustomersScreen::numberOfRows(ui::TableView&, int section) {
    // A section outside the list has no rows; cellForRow is stricter and throws for such a path.
    if (section < 0 || static_cast<std::size_t>(section) >= sections_.size()) return 0;
    return static_cast<int>(sections_[static_cast<std::size_t>(section)].rows.size());
}

std::shared_ptr<ui::TableViewCell> CustomersScreen::cellForRow(ui::TableView& table, const fnd::IndexPath& path) {
    auto cell = table.dequeue(kRowIdentifier, path);
    // at checks the range and throws std::out_of_range, so a path kept from before a reload cannot
    // read past the new lists.
    const auto& rows = sections_.at(path.section()).rows;
    const Row& row = rows.at(path.row());
    cell->textLabel().setText(row.name);
    // The detail label may be missing, and then the customer number is left out.
    if (auto* detail = cell->detailTextLabel()) detail->setText(row.customerNo);
    return cell;
}

std::shared_ptr<ui::View> CustomersScreen::headerForSection(ui::TableView& table, int section) const {
    auto header = std::make_shared<tq::TQKBlueSectionHeaderView>(fnd::Rect(0, 0, table.bounds().width(), kHeaderHeight));
    // The label keeps 12 free on either side: in a table 768 wide it is 744 wide and ends at 756.
    auto label = std::make_shared<ui::Label>(fnd::Rect(12, 0, table.bounds().width() - 24, kHeaderHeight));
    // A city with three rows reads "Bonn (3)". For a section outside the list the header is still
    // made, with no text set.
    if (section >= 0 && static_cast<std::size_t>(section) < sections_.size())
        label->setText(sections_[static_cast<std::size_t>(section)].city + " (" +
                       std::to_string(sections_[static_cast<std::size_t>(section)].rows.size()) + ")");
    header->addSubview(label);
    header->setTitleLabel(label);
    return header;
}

std::shared_ptr<ui::TableViewCell> makeDemoRowCell(const std::string& reuseIdentifier) {
    auto cell = std::make_shared<tq::TQKBorderedCell>(ui::TableViewCellStyle::Value1, reuseIdentifier);
    cell->setBorderSides(2);
    cell->setBorderWidth(1);
    cell->setBorderColor(gfx::Color::white(0.85));
    return cell;
}

namespace {

// The demo's logo: its name in white on a blue tile, drawn at 2x.
gfx::Image demoLogo() {
    const fnd::Size size{160, 80};
    gfx::ImageContext context(size, false, 2);
    context.setFillColor(gfx::Color::rgba(0.0, 0.4, 0.8));
    context.addPath(gfx::Path::roundedRect(fnd::Rect(0, 0, size.width, size.height), 12));
    context.fillPath();
    // The text box is 30 high and starts at 26 on a tile 80 high, which leaves 26 above it and 24
    // below.
    context.drawText("tqkit demo", fnd::Rect(0, 26, size.width, 30), gfx::Font::boldSystem(22), gfx::Color::white(1),
                     gfx::LineBreakMode::Clip, gfx::TextAlignment::Center);
    return context.makeImage();
}

}  // namespace

std::string prepareDemoBundle(const std::filesystem::path& bundleFolder) {
    // This goes first because it also creates the folder that the later writes and the copy need.
    if (auto reason = CustomersScreen::writeImages(bundleFolder); !reason.empty()) return reason;
    // The login form's background and logo, named by the demo's host.
    const struct {
        const char* name;
        gfx::Image image;
    } loginImages[] = {
        {"login-background", tq::ImageTQKExtensions::imageScaledToSize(
                                 tq::ImageTQKExtensions::imageWithColor(gfx::Color::rgba(0.17, 0.23, 0.29)),
                                 fnd::Size{32, 32})},
        {"login-logo", demoLogo()},
    };
    for (const auto& entry : loginImages)
        if (auto reason = writePng(entry.image, bundleFolder / (std::string(entry.name) + ".png")); !reason.empty())
            return reason;
    std::error_code ec;
    // Without overwrite_existing the copy would fail on a second run, when StyleManager.json is
    // already there.
    std::filesystem::copy_file(TQ_DEMO_STYLE_SHEET, bundleFolder / "StyleManager.json",
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return "the style sheet could not be copied into " + bundleFolder.string() + ": " + ec.message();
    return "";
}

std::string renderCustomersScreen(const std::shared_ptr<tq::TQMDataManager>& store,
                                  const std::filesystem::path& bundleFolder, const std::filesystem::path& outputFolder,
                                  std::string* error) {
    // Stores the reason if the caller gave a place for it and answers the empty path, so each
    // failure is a single return. On success the caller's string is left as it was; the returned
    // path is what tells the outcome.
    auto failed = [error](std::string reason) {
        if (error) *error = std::move(reason);
        return std::string();
    };
    // The folder has to be the main bundle's, since build looks its icons up through
    // fnd::Bundle::main().
    if (auto reason = prepareDemoBundle(bundleFolder); !reason.empty()) return failed(reason);
    std::error_code ec;
    auto screen = CustomersScreen::make(store);
    const std::filesystem::path path = std::filesystem::absolute(outputFolder / "customers.png", ec);
    if (ec || !ui::Renderer::writePng(*screen->window(), path.string(), 1.0))
        return failed("the customer screen could not be written to " + (outputFolder / "customers.png").string());
    return path.string();
}

}  // namespace demo
