#pragma once
// The section cell of the kind "FieldValue": its config's "fields" list of
// field dictionaries becomes rows of a TQKFieldValueView over the item. It
// shows the item's values, writes typed text back into the item and reports
// the changed fields; relation and "fault" rows fetch their related item once,
// at the first layout.
//
// Rows of the item's header identity and community fields (id, clientId,
// revisionId, type, category, community, action, syncStatus, createdAt,
// createdBy, updatedAt and the parent fields) are read-only whatever their
// dictionary says, so a form cannot rewrite who an item is.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "forms/TQKEditDetailCollectionViewCell.h"
#include "forms/fieldvalue/TQKFieldValueView.h"

namespace fnd {
class DateFormatter;
}

namespace tq {

class TQKFieldValueConfig;
class TQMQueryFilter;
namespace results {
class TQMSearchResultsCollector;
}

class TQKFieldValueCollectionViewCell : public TQKEditDetailCollectionViewCell, public TQKFieldValueViewDelegate {
  public:
    static constexpr const char* kReuseIdentifier = "FieldValue";
    static constexpr const char* kPleaseSelect = "Please Select";

    TQKFieldValueCollectionViewCell();
    ~TQKFieldValueCollectionViewCell() override;

    std::shared_ptr<TQKFieldValueView> fieldValueView() const { return fieldValueView_.lock(); }
    bool editDisabled() const { return editDisabled_; }
    void setEditDisabled(bool v) { editDisabled_ = v; }
    bool hasDoneInitialLayout() const { return hasDoneInitialLayout_; }
    const std::map<std::size_t, std::shared_ptr<TQMItem>>& itemsByIndex() const { return itemsByIndex_; }
    std::size_t runningFetches() const { return collectors_.size() + pendingFetches_; }
    const std::shared_ptr<TQMItem>& relatedItem() const { return relatedItem_; }
    void setRelatedItem(std::shared_ptr<TQMItem> item) { relatedItem_ = std::move(item); }

    // Section cell.
    void refresh() override;
    fnd::Size sizeNeeded() const override;
    void sizeToFit();
    void setEditing(bool editing) override;
    void layoutSubviews() override;
    // The check before saving: required fields and date rules of the editable
    // rows. Each failing row adds "\n* <label>" to the message and turns its
    // label red; every row is tested. Dependency groups are not checked here.
    bool editDetailViewController(TQKEditDetailViewController* controller, const std::string& transactionId,
                                  std::string& message) override;

    // Lookups.
    fnd::Array fields() const;
    // The first entry whose "field" equals the name ignoring case, else the
    // first whose "field" contains it ignoring case; none when none does.
    std::optional<fnd::Dictionary> fieldDictForFieldAtFieldName(const std::string& name) const;
    // The row of the first entry whose "field" is exactly the name.
    std::shared_ptr<TQKFieldValueConfig> configForFieldAtFieldName(const std::string& name);
    // The display text of the field's value.
    std::optional<std::string> valueForFieldDict(const fnd::Dictionary& dict);
    // The relation name used to fetch related items.
    static std::string correctRelation(const std::string& relation);
    // Whether the header field (name without "h_") is one no form may write.
    static bool isProtectedHeaderField(const std::string& headerField);

    // Field rules. A field has a value when it holds anything but nothing or
    // the empty text. Rule lookups use fieldDictForFieldAtFieldName.
    using DependencyBlock = std::function<void(bool met, const std::vector<std::vector<std::string>>& missing)>;
    // Met when every group has a member with a value (an empty group never
    // is); missing lists each group's members without a value, met or not.
    bool dependenciesNotMet(const fnd::Array& groups, const DependencyBlock& block);
    // "You must specify a value for the following fields: " with the row
    // labels, " or " inside a group and " and " between groups. A member
    // without a row is named by its field name in words.
    std::string messageForFieldGroups(const std::vector<std::vector<std::string>>& groups);
    std::vector<std::string> fieldNamesThatDependOnFieldName(const std::string& name) const;
    // Clears, depth first, every dependent whose dependencies are no longer
    // met. A field is visited at most once, so dependency cycles end.
    // Cleared fields are not reported.
    void clearFieldsThatDependOnFieldName(const std::string& name);
    // The fields whose "restrictions" name this one.
    std::vector<std::string> fieldNamesThatRestrictOnFieldName(const std::string& name) const;
    std::optional<fnd::Dictionary> firstSelectionForFieldName(const std::string& name) const;
    // For each name in order, its "selections" entries whose "type" contains
    // the item type, ignoring case.
    void iterateSelectionsForItemType(const std::string& itemType, const std::vector<std::string>& names,
                                      const std::function<void(const std::string&, const fnd::Dictionary&)>& block) const;
    std::optional<std::string> selectionFieldNameForFieldName(const std::string& name,
                                                              const std::string& itemType) const;
    // One OR clause per restricting field holding a text (or enumeration)
    // value, the clauses joined by AND; none when no filter was made.
    std::shared_ptr<TQMQueryFilter> queryFilterForRestrictions(const std::vector<std::string>& names,
                                                               const std::string& itemType) const;
    // Clears the fields restricted by `name` whose value items of `fromType`
    // no longer use with the values chosen. The store lookups run on
    // background tasks over inputs taken here on the main thread; the
    // clearing and the completion (with the cleared names) come on the main
    // queue. Cleared fields are not reported and keep their dependents.
    void clearFieldsThatRestrictOnFieldName(const std::string& name, const std::string& fromType,
                                            std::function<void(const std::vector<std::string>&)> completion);

    // Field value view delegate.
    std::size_t numberOfFieldsForFieldValueView(TQKFieldValueView& view) override;
    std::shared_ptr<TQKFieldValueConfig> configForFieldAtIndex(TQKFieldValueView& view, std::size_t index) override;
    void fieldViewDidChangeValue(TQKFieldValueView& view, const std::optional<std::string>& value,
                                 std::size_t index) override;
    void pushControlForConfig(TQKFieldValueView& view, const std::shared_ptr<TQKFieldValueConfig>& config,
                              ui::View& sender, std::size_t index) override;
    bool implementsDidChangeFirstResponder() const override { return true; }
    void fieldViewDidChangeFirstResponder(TQKFieldValueView& view, const std::shared_ptr<ui::View>& responder) override;
    bool implementsFieldValueWasTapped() const override { return true; }
    void fieldViewFieldValueWasTapped(TQKFieldValueView& view, TQKTouchView& overlay,
                                      const std::shared_ptr<TQKFieldValueConfig>& config, std::size_t index) override;

    // Writes a value (text, or a picked value) into the row's field.
    void writeValue(const fnd::Value& value, std::size_t index);

  private:
    std::shared_ptr<TQKFieldValueConfig> configForIndex(std::size_t index);
    std::optional<std::string> displayText(const fnd::Value& value);
    void initialLayout();
    void prefetch(std::size_t index, const fnd::Dictionary& dict);
    void storeFetched(std::size_t index, const std::shared_ptr<TQMItem>& item);
    fnd::DateFormatter& shortDateFormatter();
    bool fieldHasValue(const std::string& field) const;
    void clearDependents(const std::string& name, std::vector<std::string>& visited);
    std::string labelForRuleField(const std::string& field);

    std::weak_ptr<TQKFieldValueView> fieldValueView_;
    bool editDisabled_ = false;
    bool hasDoneInitialLayout_ = false;
    std::map<std::size_t, std::shared_ptr<TQMItem>> itemsByIndex_;
    std::vector<std::shared_ptr<results::TQMSearchResultsCollector>> collectors_;
    std::size_t pendingFetches_ = 0;
    std::shared_ptr<TQMItem> relatedItem_;
    float previousHeightNeeded_ = 0;
    std::unique_ptr<fnd::DateFormatter> shortDateFormatter_;
};

}  // namespace tq
