#pragma once
// The section cell of the kind "FieldValue": its config's "fields" list of
// field dictionaries becomes rows of a TQKFieldValueView over the item. It
// shows the item's values, writes typed text back into the item and reports
// the changed fields; relation and "fault" rows fetch their related item once,
// at the first layout. A row's field dictionary is the one the field view's
// last layout pass read, so a row answers for what it shows and a pass reads
// (and parses) the config once, not once per row.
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

class TQKDimensionSelectManager;
class TQKFieldValueConfig;
class TQMQueryFilter;
class TQMSchemaField;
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
    // The item picked for a row of several item types, kept until that row's
    // next value write-back uses it as the related item of its "setFields".
    const std::map<std::size_t, std::shared_ptr<TQMItem>>& relatedItems() const { return relatedItems_; }
    const std::shared_ptr<TQKDimensionSelectManager>& selectManager() const { return selectManager_; }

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

    // The most fields a section shows and uses: a definition's later fields
    // are left out (logged once), so a section's rows, their layout and its
    // checks stay bounded whatever the definition lists.
    static constexpr std::size_t kMaxShownFields = 500;

    // Lookups.
    // The config's "fields" list, cut to its first kMaxShownFields entries.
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

    // Field editors. A tap on a value button checks the row's dependencies and
    // parent field (an alert names what is missing), then opens the editor of
    // the schema field's data type: enumeration, dimension, date, item
    // (a "relation" or "refnum"), a Boolean flip, or the key pad for "decimal"
    // and "int". Screens go on the cell's navigation controller; answers for
    // a released cell are dropped.
    void pushEnumerationControl(const std::shared_ptr<TQKFieldValueConfig>& config, ui::View& sender,
                                std::size_t index);
    void pushDimensionControl(const std::shared_ptr<TQKFieldValueConfig>& config, ui::View& sender, std::size_t index);
    void pushDateControl(const std::shared_ptr<TQKFieldValueConfig>& config, ui::View& sender, std::size_t index);
    void pushItemControl(const std::shared_ptr<TQKFieldValueConfig>& config, ui::View& sender, std::size_t index);
    // The key pad is always decimal; typed text is read as a double.
    void pushKeypadControl(const std::shared_ptr<TQKFieldValueConfig>& config, unsigned format, ui::View& sender,
                           std::size_t index);
    // The first field dictionary whose "parentField" is the row's field.
    std::optional<fnd::Dictionary> childFieldForConfig(const TQKFieldValueConfig& config) const;
    // The dimension level of the dictionary's field; "" for none.
    std::string levelForFieldDict(const std::optional<fnd::Dictionary>& dict) const;
    // Clears the field and, down the chain, the last field naming it as its
    // "parentField"; each field once.
    void clearChildField(const std::string& name);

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
    std::shared_ptr<TQMSchemaField> ownSchemaField(const std::string& name) const;
    fnd::Dictionary fieldDictAtIndex(std::size_t index) const;
    // The config's "fields" as it is stored (nil when not a list); the list
    // the field view's last layout pass read (before the first pass, the
    // stored one), and how many of its rows show.
    fnd::Value fieldsValue() const;
    fnd::Value rowFields() const;
    std::size_t shownFieldCount() const;
    std::shared_ptr<TQKFieldValueCollectionViewCell> selfPointer() {
        return std::static_pointer_cast<TQKFieldValueCollectionViewCell>(shared_from_this());
    }
    void markForLayout();
    void reportModified(const std::vector<std::string>& names);
    void turnLabelBlack(std::size_t index);

    std::weak_ptr<TQKFieldValueView> fieldValueView_;
    bool editDisabled_ = false;
    bool hasDoneInitialLayout_ = false;
    std::map<std::size_t, std::shared_ptr<TQMItem>> itemsByIndex_;
    std::vector<std::shared_ptr<results::TQMSearchResultsCollector>> collectors_;
    std::size_t pendingFetches_ = 0;
    std::map<std::size_t, std::shared_ptr<TQMItem>> relatedItems_;
    std::shared_ptr<TQKDimensionSelectManager> selectManager_;
    float previousHeightNeeded_ = 0;
    mutable bool fieldsCutLogged_ = false;
    fnd::Value laidOutFields_;
    bool hasLaidOutFields_ = false;
    std::unique_ptr<fnd::DateFormatter> shortDateFormatter_;
};

}  // namespace tq
