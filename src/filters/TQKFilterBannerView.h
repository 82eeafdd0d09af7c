#pragma once
// The one-line banner above a list that shows the filter in force: an
// optional title, then the extra key/value pairs, then one group of label,
// comparison sign and value per filter of the query filter, in two fonts and
// two colours, scrolled sideways when wider than the banner. The pickers make
// it through FilterScreenFactory's banner maker.
//
// Labels come from a filter's display label, else from its field path;
// values are worded by the field's schema data type, and an "item" entry of
// the type's "cellDef" is worded by its summary statement over the item the
// value names. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controls/TQKFilterView.h"
#include "filters/TQKFilterModel.h"
#include "graphics/AttributedString.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"

namespace tq {

class TQMFilter;
class TQMSchemaField;

class TQKFilterBannerView : public TQKFilterView {
  public:
    // The store reads of the banner; the defaults use the shared data manager.
    struct Lookups {
        TQKFilterModel::Lookups store;
        // The "cellDef" definition of a type, or none.
        std::function<std::optional<fnd::Dictionary>(const std::string& type)> cellDef;
        static Lookups dataManager();
    };

    explicit TQKFilterBannerView(const fnd::Rect& frame, Lookups lookups = Lookups::dataManager());

    const gfx::Color& labelColor() const { return labelColor_; }
    void setLabelColor(const gfx::Color& c) { labelColor_ = c; }
    const gfx::Color& textColor() const { return textColor_; }
    void setTextColor(const gfx::Color& c) { textColor_ = c; }
    const gfx::Font& titleFont() const { return titleFont_; }
    void setTitleFont(const gfx::Font& f) { titleFont_ = f; }
    const gfx::Font& labelFont() const { return labelFont_; }
    void setLabelFont(const gfx::Font& f) { labelFont_ = f; }
    const gfx::Font& textFont() const { return textFont_; }
    void setTextFont(const gfx::Font& f) { textFont_ = f; }

    // The type whose "cellDef" words "item" filters; also loads its schema.
    const std::string& itemType() const { return itemType_; }
    void setItemType(const std::string& type);
    const std::shared_ptr<TQMItemSchema>& itemSchema() const { return itemSchema_; }

    // Builds and shows the text. The given type's schema words the filters.
    void loadQueryFilter(const std::shared_ptr<TQMQueryFilter>& queryFilter, const std::string& itemType,
                         const std::optional<std::string>& title, const fnd::Array& keyValues) override;

    // The entry of itemType's "cellDef" whose "key" (else "field") is the
    // name, ignoring case; else a dictionary of only "field".
    std::optional<fnd::Dictionary> fieldConfigForKey(const std::string& name) const;
    std::string labelForFilter(const TQMFilter& filter, const TQMSchemaField* field) const;
    std::string textForFilter(const TQMFilter& filter, const TQMSchemaField* field) const;
    static std::string comparisonForFilter(const TQMFilter& filter, const TQMSchemaField* field);

    std::shared_ptr<ui::ScrollView> scrollView() const { return scrollView_.lock(); }
    std::shared_ptr<ui::Label> textLabel() const { return textLabel_.lock(); }
    bool hasDoneInitialLayout() const { return hasDoneInitialLayout_; }
    void layoutSubviews() override;

  private:
    std::optional<std::string> itemEntryText(const fnd::Dictionary& entry, const TQMFilter& filter) const;

    Lookups lookups_;
    gfx::Color labelColor_;
    gfx::Color textColor_;
    gfx::Font titleFont_;
    gfx::Font labelFont_;
    gfx::Font textFont_;
    std::string itemType_;
    std::shared_ptr<TQMItemSchema> itemSchema_;
    // Held by the view tree; made on the first load.
    std::weak_ptr<ui::ScrollView> scrollView_;
    std::weak_ptr<ui::Label> textLabel_;
    bool hasDoneInitialLayout_ = false;
};

}  // namespace tq
