/*
 * Builds one line of attributed text that describes a query filter and shows it in a sideways
 * scrolling banner. loadQueryFilter appends the title, the given key-value pairs and then label,
 * comparison sign and value of each filter; it stores the measured width as the scroll view's
 * content width, from which layoutSubviews frames the label. Schemas, items and cell definitions
 * come through the functions in lookups_, which are checked before use as they may be unset. Field
 * configuration is searched under the type given to setItemType, while loadQueryFilter takes the
 * schema from its own itemType argument.
 */
#include "filters/TQKFilterBannerView.h"

#include "controls/ItemPickerSources.h"
#include "core/StringHelpers.h"
#include "datamodel/TQMDefinition.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Text.h"
#include "graphics/TextMeasurer.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "statements/TQMStatementEvaluator.h"
#include "statements/functions/TQMDateFunctions.h"
#include "statements/functions/TQMNumberTextFunctions.h"
#include "store/TQMDataManager.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

namespace {

// The comparison code given to the filter that looks up an item by its field value.
constexpr unsigned kBannerEquals = 8;

// The text between the first "[" and the last "]", when a "]" follows the
// first "[".
std::optional<std::string> bannerBracketText(const std::string& text) {
    // Searching for the last "]" keeps nested brackets whole: "a[b[c]]" gives "b[c]", and a second
    // call on that gives "c". Text such as "]a[" has its last "]" before the first "[" and gives
    // none.
    const auto open = text.find('[');
    const auto close = text.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    return text.substr(open + 1, close - open - 1);
}

}  // namespace

TQKFilterBannerView::Lookups TQKFilterBannerView::Lookups::dataManager() {
    Lookups lookups;
    lookups.store = TQKFilterModel::Lookups::dataManager();
    lookups.cellDef = [](const std::string& type) -> std::optional<fnd::Dictionary> {
        // The manager is fetched on each call, not when the lookups are made, so a manager
        // installed later is still found.
        auto manager = TQMDataManager::installedOrSharedInstance();
        if (!manager) return std::nullopt;
        auto definition = manager->definitionOfType("cellDef", type);
        if (!definition) return std::nullopt;
        return definition->dict();
    };
    return lookups;
}

TQKFilterBannerView::TQKFilterBannerView(const fnd::Rect& frame, Lookups lookups)
    : TQKFilterView(frame),
      lookups_(std::move(lookups)),
      titleFont_(gfx::Font::system(14)),
      labelFont_(gfx::Font::system(14)),
      textFont_(gfx::Font::system(14)) {
    // This banner draws its own scrolled line in place of the plain lines.
    label()->setHidden(true);
    labelColor_ = TQKStyleManager::colorForKey("TQKFilterViewTextColor", gfx::Color());
    textColor_ = labelColor_;
    // The system fonts of size 14 set above remain wherever the style manager has no font. Key 1
    // styles the title; key 0 styles labels and values alike.
    if (auto font = TQKStyleManager::standardFontForKey(1)) titleFont_ = *font;
    if (auto font = TQKStyleManager::standardFontForKey(0)) labelFont_ = textFont_ = *font;
    setBackgroundColor(TQKStyleManager::colorForKey("TQKFilterViewBackgroundColor", gfx::Color::white(0.93)));
}

// Sets the type under which fieldConfigForKey searches. Call it before loadQueryFilter, which does
// not set it; with an empty type no entry is found and item filters show their plain value instead
// of the item's text.
void TQKFilterBannerView::setItemType(const std::string& type) {
    itemType_ = type;
    itemSchema_ = lookups_.store.schemaForType ? lookups_.store.schemaForType(type) : nullptr;
}

void TQKFilterBannerView::loadQueryFilter(const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                          const std::string& itemType, const std::optional<std::string>& title,
                                          const fnd::Array& keyValues) {
    const auto run = [](const gfx::Font& font, const gfx::Color& color) {
        gfx::TextAttributes attributes;
        attributes.font = font;
        attributes.foregroundColor = color;
        return attributes;
    };
    const gfx::TextAttributes titleRun = run(titleFont_, labelColor_);
    const gfx::TextAttributes labelRun = run(labelFont_, labelColor_);
    const gfx::TextAttributes valueRun = run(textFont_, textColor_);
    gfx::AttributedString text;
    if (title && !title->empty()) text.append("  " + *title + "    ", titleRun);
    for (const auto& pair : keyValues) {
        if (!pair.isDictionary()) continue;
        text.append(" " + pair["key"].stringValue() + ": ", labelRun);
        text.append(pair["value"].stringValue() + "     ", valueRun);
    }
    if (queryFilter) {
        auto schema = lookups_.store.schemaForType ? lookups_.store.schemaForType(itemType) : nullptr;
        auto fields = schema ? schema->fieldsByName() : nullptr;
        for (const auto& filter : queryFilter->allFilters()) {
            if (!filter) continue;
            // A field may carry a bracketed part, and the schema is searched by the name before
            // it: "a[b]" looks up "a". Without a bracket, find gives npos and the whole name is
            // taken.
            const std::string name = filter->field().substr(0, filter->field().find('['));
            auto field = fields ? fields->find(name) : nullptr;
            // Label and sign share one run, the value gets its own. A filter labelled "Total" with
            // comparison 1 reads " Total >= " and then its value; the five trailing spaces set it
            // apart from the next filter.
            text.append(" " + labelForFilter(*filter, field.get()) + comparisonForFilter(*filter, field.get()) + " ",
                        labelRun);
            text.append(textForFilter(*filter, field.get()) + "     ", valueRun);
        }
    }

    // The scroll view and its label are made on the first load and reused after that, so loading
    // again replaces the text instead of stacking views. The members are weak; the view hierarchy
    // keeps both alive.
    auto scroll = scrollView_.lock();
    if (!scroll) {
        scroll = std::make_shared<ui::ScrollView>(fnd::Rect());
        addSubview(scroll);
        scroll->setBackgroundColor(backgroundColor());
        scrollView_ = scroll;
    }
    auto line = textLabel_.lock();
    if (!line) {
        line = std::make_shared<ui::Label>(fnd::Rect());
        scroll->addSubview(line);
        line->setBackgroundColor(backgroundColor());
        textLabel_ = line;
    }
    line->setAttributedText(text);
    // The very large limit keeps the line from being wrapped or cut while measured. The content is
    // as wide as the text but only as high as the banner, so it scrolls sideways alone.
    const double width = line->sizeThatFits(fnd::Size{10000, 10000}).width;
    scroll->setContentSize(fnd::Size{width, bounds().size.height});
    setNeedsLayout();
}

// Finds the first configured filter entry for a field, ignoring case and matching "key", or
// "field" where the key is empty. With no match it returns an entry holding only "field", so a
// caller sees no "type" and treats the field as a plain one.
std::optional<fnd::Dictionary> TQKFilterBannerView::fieldConfigForKey(const std::string& name) const {
    if (itemType_.empty() || name.empty()) return std::nullopt;
    if (lookups_.cellDef) {
        if (auto cellDef = lookups_.cellDef(itemType_)) {
            for (const auto& group : (*cellDef)["filterGroups"].array()) {
                for (const auto& entry : group["filters"].array()) {
                    if (!entry.isDictionary()) continue;
                    std::string key = entry["key"].stringValue();
                    if (key.empty()) key = entry["field"].stringValue();
                    if (fnd::text::equalsIgnoringCase(key, name)) return entry.dictionary();
                }
            }
        }
    }
    return fnd::Dictionary{{"field", fnd::Value(name)}};
}

std::string TQKFilterBannerView::labelForFilter(const TQMFilter& filter, const TQMSchemaField*) const {
    if (!filter.displayLabel().empty()) return filter.displayLabel();
    const std::string& field = filter.field();
    // Only a second level of brackets changes the label: "a[b[c]]" is named after "c", but "a[b]"
    // has no bracket inside "b" and falls through to "a".
    if (auto inner = bannerBracketText(field)) {
        if (auto innermost = bannerBracketText(*inner)) return wordsFromCamelCase(*innermost);
    }
    return wordsFromCamelCase(field.substr(0, field.find('[')));
}

std::string TQKFilterBannerView::comparisonForFilter(const TQMFilter& filter, const TQMSchemaField*) {
    switch (filter.comparison()) {
        case 0: return " >";
        case 1: return " >=";
        case 2: return " <";
        case 3: return " <=";
        case 9: return " !=";
        // Equality and all codes not listed above show as a plain colon.
        default: return ":";
    }
}

// Shows the item behind a filter value instead of the raw value: it fetches the first item whose
// "itemField" equals the value and evaluates the entry's summary statement on it. None means the
// caller has to format the value itself.
std::optional<std::string> TQKFilterBannerView::itemEntryText(const fnd::Dictionary& entry,
                                                              const TQMFilter& filter) const {
    std::string statement = TQKFilterModel::entryText(entry, "summary");
    if (statement.empty()) statement = TQKFilterModel::entryText(entry, "Summary");
    // Keeps what follows the last colon, space and quote, skipping those three characters: a: "b:
    // "c becomes c. A statement without that mark is used whole.
    if (const auto run = statement.rfind(": \""); run != std::string::npos) statement = statement.substr(run + 3);
    const std::string type = TQKFilterModel::entryText(entry, "itemType");
    if (statement.empty() || type.empty() || !lookups_.store.firstItem) return std::nullopt;
    auto queryFilter = TQMQueryFilter::queryFilterWithClauseWithFilters(
        {TQMFilter::filterWithField(TQKFilterModel::entryText(entry, "itemField"), filter.value(), kBannerEquals)});
    auto item = lookups_.store.firstItem(type, queryFilter);
    if (!item) return std::nullopt;
    return TQMStatementEvaluator::valueForStatement(item, statement).stringValue();
}

// Turns a filter value into shown text, trying the field's item configuration first, then its data
// type, then the plain value. Without a schema field the type is empty and only the last step
// applies.
std::string TQKFilterBannerView::textForFilter(const TQMFilter& filter, const TQMSchemaField* field) const {
    const fnd::Value& value = filter.value();
    const std::string type = field ? field->dataType() : std::string();
    bool skipBoolean = false;
    if (field) {
        if (auto entry = fieldConfigForKey(field->name()); entry && TQKFilterModel::entryText(*entry, "type") == "item") {
            if (auto text = itemEntryText(*entry, filter)) return *text;
            // An item field whose item was not found should show its raw value, so the yes or no
            // wording is ruled out even if the schema calls it boolean.
            skipBoolean = true;
        }
    }
    const std::string& friendly = filter.friendlyValue();
    if (type == "boolean" && !skipBoolean)
        return friendly.empty() ? TQMNumberTextFunctions::yesOrNo(value).stringValue() : friendly;
    if (type == "decimal") return TQMNumberTextFunctions::floatWithZero(value).stringValue();
    if (type == "date") return friendly.empty() ? TQMDateFunctions::toShortDateWithTime(value).stringValue() : friendly;
    if (type == "dimension") {
        if (!friendly.empty()) return friendly;
        auto dimension = TQMDimension::dimensionForPath(value.stringValue());
        // A path that matches no dimension gives an empty text, not the path itself.
        return dimension ? dimension->stringValue() : std::string();
    }
    if (type == "enumeration") {
        // The value may be the enumeration object or just its name. A name is resolved through the
        // field's dimensionLevel; field cannot be null here because type is taken from it. Other
        // kinds of value go on to the plain text below.
        if (auto enumeration = value.objectAs<TQMEnumeration>()) return enumeration->display();
        if (value.isString()) {
            auto named = TQMEnumeration::enumerationNamed(field->dimensionLevel(), value.stringValue());
            return named ? named->display() : std::string();
        }
    }
    // Tested before the friendly text, so an empty value reads "None" even when a friendly text is
    // present.
    if (value.isNilOrNull() || (value.isString() && value.stringValue().empty())) return "None";
    return friendly.empty() ? value.stringValue() : friendly;
}

void TQKFilterBannerView::layoutSubviews() {
    TQKFilterView::layoutSubviews();
    // The first pass only records that it ran.
    hasDoneInitialLayout_ = true;
    auto scroll = scrollView_.lock();
    // Until the first loadQueryFilter there is no scroll view and nothing to place.
    if (!scroll) return;
    scroll->setFrame(bounds());
    if (auto line = textLabel_.lock()) {
        const double height = bounds().size.height;
        auto measurer = gfx::TextMeasurer::shared();
        const double lineHeight =
            measurer ? std::max(measurer->lineHeight(labelFont_), measurer->lineHeight(textFont_)) : 0;
        // The height works out as half the banner plus half a line: with a banner of 44 and a line
        // of 16 it is 44 - (22 - 8) = 30. The taller of the two fonts counts, and without a
        // measurer the line height is 0, leaving half the banner.
        line->setFrame(fnd::Rect(0, 5, scroll->contentSize().width, height - float(height / 2 - lineHeight / 2)));
    }
}

}  // namespace tq
