/*
 * Wraps a host-supplied function so that running it leaves a trace: the registry learns the
 * action's name, a metric record is logged, and then the function is called. The variants differ
 * in the name they report, in what fills the record when no item is at hand, and in what they put
 * in the function's type and arguments positions. Because the record comes before the call, an
 * execution that answers false has been logged too.
 */
#include "shell/TQCGadgetAction.h"

#include "core/TQCLog.h"
#include "core/TQCUsageMetric.h"
#include "datamodel/TQCItemProperty.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/Clock.h"
#include "shell/TQCGadgetController.h"
#include "statements/functions/TQMDateFunctions.h"

namespace tq {

namespace {

// The action name of a gadget-qualified name ("gadget://action"); a name
// with ":" but no "://" is not gadget-qualified and stays as it is.
std::string actionPartOfName(const std::string& name) {
    if (name.find(':') == std::string::npos) return name;
    const auto scheme = name.find("://");
    return scheme == std::string::npos ? name : name.substr(scheme + 3);
}

bool holdsData(const std::string& text) { return text.find("/Data") != std::string::npos; }

std::shared_ptr<TQMItem> itemOf(const fnd::Value& value) { return value.objectAs<TQMItem>(); }

// Stays three empty strings when an execution has neither an item nor substitutes to report. The
// brace initialisers below rely on the order type, id, revision.
struct MetricArguments {
    std::string type, id, revision;
};

MetricArguments metricArgumentsOfItem(const TQMItem& item, const std::string* typeOverride) {
    const auto& header = *item.header();
    return {typeOverride ? *typeOverride : header.type(), header.valueForKey("id").stringValue(),
            header.valueForKey("revisionId").stringValue()};
}

void logActionRecord(const std::string& identifier, const MetricArguments& arguments, const std::string& relation) {
    const std::string record = TQCGadgetAction::usageMetricRecord("/uxMetric/type[Action]", identifier, arguments.type,
                                                                  arguments.id, arguments.revision, relation);
    // The record goes in as an argument and not as the format, so a percent sign in an id is not
    // read as a placeholder. An empty record logs nothing.
    if (!record.empty()) TQLogUXMetric("%@", record);
}

}  // namespace

TQCGadgetAction::TQCGadgetAction(std::string name, Function function)
    : name_(std::move(name)), function_(std::move(function)) {}

std::shared_ptr<TQCGadgetAction> TQCGadgetAction::initWithName(std::string name) {
    return std::make_shared<TQCGadgetAction>(std::move(name));
}

std::shared_ptr<TQCGadgetAction> TQCGadgetAction::initWithNameAndBlock(std::string name, Function function) {
    return std::make_shared<TQCGadgetAction>(std::move(name), std::move(function));
}

std::string TQCGadgetAction::usageMetricRecord(const std::string& logType, const std::string& identifier,
                                               const std::string& argumentType, const std::string& argumentId,
                                               const std::string& argumentRevision, const std::string& relationship) {
    const std::string stamp =
        TQMDateFunctions::dateInGMTWithTime(fnd::Value(fnd::Clock::current().now())).stringValue();
    return TQCUsageMetric::recordText(logType, identifier, argumentType, argumentId, argumentRevision, relationship,
                                      stamp);
}

bool TQCGadgetAction::call(const fnd::Value& type, const fnd::Value& arguments,
                           const std::optional<std::string>& relation, const std::string& name,
                           const fnd::Value& sender, unsigned options) const {
    // An action without a function has nothing to do; its record is logged all the same.
    if (!function_) return false;
    return function_(type, arguments, relation, name, sender, options);
}

void TQCGadgetAction::activateOwningGadget() const {
    // Looks the owner up by the action's current name, not by the name the caller used. If no
    // gadget holds an action under exactly that name, the look-up gives none and the active gadget
    // name is cleared.
    auto controller = TQCGadgetController::sharedInstance();
    controller->setActiveGadgetName(controller->gadgetNameForActionNamed(name_));
}

bool TQCGadgetAction::executeFunctionWithArguments(const fnd::Value& arguments) {
    return executeFunctionWithSender(fnd::Value(), arguments, std::nullopt, 0, name_);
}

bool TQCGadgetAction::executeFunctionWithSenderAndArguments(const fnd::Value& sender, const fnd::Value& arguments) {
    return executeFunctionWithSender(sender, arguments, std::nullopt, 0, name_);
}

bool TQCGadgetAction::executeFunctionWithTypeAndName(const std::string& type, const std::string& name,
                                                     const fnd::Value& arguments,
                                                     const std::optional<std::string>& relation,
                                                     const fnd::Value& sender, unsigned options) {
    // Set before the call, so the function can read which action is running; an execution nested
    // inside the function replaces it.
    TQCGadgetController::sharedInstance()->setLastExecutedActionName(name_);
    const std::string passedName = actionPartOfName(name);
    std::string identifier = holdsData(name_) ? passedName : "/Data/action/" + name_;
    MetricArguments metric;
    if (auto item = itemOf(arguments)) {
        metric = metricArgumentsOfItem(*item, &type);
    } else if (identifier.find("RGadget") != std::string::npos) {
        // Reached only without an item: "/Data/action/RGadget" becomes
        // "/Data/action/RGadget/backToActive", and type, id and revision stay empty.
        identifier += "/backToActive";
    }
    logActionRecord(identifier, metric, relation.value_or(""));
    return call(fnd::Value(type), arguments, relation, passedName, sender, options);
}

bool TQCGadgetAction::executeFunctionWithSender(const fnd::Value& sender, const fnd::Value& arguments,
                                                const std::optional<std::string>& relation, unsigned options,
                                                const std::string& name) {
    // Reports the name as the caller gave it, gadget part and query included, where the other
    // variants report name_.
    TQCGadgetController::sharedInstance()->setLastExecutedActionName(name);
    const std::string passedName = actionPartOfName(name);
    std::string identifier = holdsData(name) ? name : "/Data/action/" + name_;
    MetricArguments metric;
    if (auto item = itemOf(arguments)) {
        metric = metricArgumentsOfItem(*item, nullptr);
    } else if (identifier.find("RGadget") != std::string::npos) {
        identifier += "/backToActive";
    }
    logActionRecord(identifier, metric, relation.value_or(""));
    const bool done = call(sender, arguments, relation, passedName, sender, options);
    // Options are read as bits: 6 holds 4 and leaves the active gadget as it is, 3 does not and
    // activates the owner.
    if (done && (options & kKeepActiveGadget) == 0) activateOwningGadget();
    return done;
}

bool TQCGadgetAction::executeFunctionWithTypeAndRelation(const std::string& type,
                                                         const std::optional<std::string>& relation,
                                                         const std::string& name, const fnd::Value& sender,
                                                         unsigned options) {
    TQCGadgetController::sharedInstance()->setLastExecutedActionName(name_);
    const std::string identifier = holdsData(name_) ? name_ : "/Data/action/" + name_;
    // Without an item as sender the record falls back on the caller's words, with the action name
    // in the id's place and a fixed text for the revision. An item replaces all three.
    MetricArguments metric{type, name, "Not specified"};
    if (auto item = itemOf(sender)) metric = metricArgumentsOfItem(*item, nullptr);
    logActionRecord(identifier, metric, relation.value_or(""));
    const bool done = call(fnd::Value(type), sender, relation, name, sender, options);
    if (done) activateOwningGadget();
    return done;
}

bool TQCGadgetAction::executeFunctionWithItemPropery(const TQCItemProperty& itemProperty, const fnd::Value& sender,
                                                     unsigned options) {
    TQCGadgetController::sharedInstance()->setLastExecutedActionName(name_);
    const std::string identifier = holdsData(name_) ? name_ : "/Data/action/" + name_;
    const std::string relationship = itemProperty.relationship();
    MetricArguments metric{itemProperty.itemType(), itemProperty.action(), "Not specified"};
    if (auto item = itemOf(sender)) metric = metricArgumentsOfItem(*item, nullptr);
    logActionRecord(identifier, metric, relationship);
    // The function learns of a missing relation by an absent value, while the record takes the
    // empty text, so the conversion is made for the call alone.
    const std::optional<std::string> relation =
        relationship.empty() ? std::nullopt : std::optional<std::string>(relationship);
    const bool done = call(fnd::Value(itemProperty.itemType()), itemProperty.setFields(), relation,
                           itemProperty.action(), sender, options);
    if (done) activateOwningGadget();
    return done;
}

std::shared_ptr<TQCGadgetAction> TQCGadgetAction::copy() const {
    auto copy = std::make_shared<TQCGadgetAction>(name_, function_);
    copy->label_ = label_;
    copy->image_ = image_;
    return copy;
}

std::string TQCGadgetAction::description() const { return name_ + " " + label_; }

}  // namespace tq
