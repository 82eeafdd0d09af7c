#pragma once
// A named job of a gadget: a name, a label and image for menus, and
// the function the host supplies. Executing an action sets the registry's
// last executed action name, logs one usage-metric record, calls the
// function and, in three of the four variants, makes the owning gadget the
// active one when the function answers true.
//
// The function's parameters, in order: type, arguments, relation, name,
// sender, options. Some variants hand the sender in the type or arguments
// position (host functions are written against these positions), so type and
// arguments are plain values. Option 4 keeps the active gadget unchanged in
// the second variant; every other bit is passed on unread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Object.h"
#include "foundation/Value.h"
#include "graphics/Image.h"

namespace tq {

class TQCItemProperty;

class TQCGadgetAction : public fnd::Object {
  public:
    using Function = std::function<bool(const fnd::Value& type, const fnd::Value& arguments,
                                        const std::optional<std::string>& relation, const std::string& name,
                                        const fnd::Value& sender, unsigned options)>;
    static constexpr unsigned kKeepActiveGadget = 4;

    explicit TQCGadgetAction(std::string name, Function function = {});
    static std::shared_ptr<TQCGadgetAction> initWithName(std::string name);
    static std::shared_ptr<TQCGadgetAction> initWithNameAndBlock(std::string name, Function function);

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }
    const std::optional<gfx::Image>& image() const { return image_; }
    void setImage(std::optional<gfx::Image> image) { image_ = std::move(image); }
    // Set by the host when it wants it; the library never sets it.
    const std::optional<std::string>& gadgetName() const { return gadgetName_; }
    void setGadgetName(std::optional<std::string> name) { gadgetName_ = std::move(name); }
    const Function& function() const { return function_; }
    void setFunction(Function function) { function_ = std::move(function); }

    // Both forward to the second variant with relation none, options 0 and
    // the action's own name (and no sender for the first).
    bool executeFunctionWithArguments(const fnd::Value& arguments);
    bool executeFunctionWithSenderAndArguments(const fnd::Value& sender, const fnd::Value& arguments);

    // The four variants; each answers the function's result (false without a function).
    // 1. Leaves the active gadget unchanged.
    bool executeFunctionWithTypeAndName(const std::string& type, const std::string& name, const fnd::Value& arguments,
                                        const std::optional<std::string>& relation, const fnd::Value& sender,
                                        unsigned options);
    // 2. The type parameter carries the sender; activates the owning gadget unless options hold 4.
    bool executeFunctionWithSender(const fnd::Value& sender, const fnd::Value& arguments,
                                   const std::optional<std::string>& relation, unsigned options,
                                   const std::string& name);
    // 3. The arguments parameter carries the sender; activates the owning gadget.
    bool executeFunctionWithTypeAndRelation(const std::string& type, const std::optional<std::string>& relation,
                                            const std::string& name, const fnd::Value& sender, unsigned options);
    // 4. Type, arguments, relation and name come from the item property; activates the owning gadget.
    bool executeFunctionWithItemPropery(const TQCItemProperty& itemProperty, const fnd::Value& sender,
                                        unsigned options);

    // A new action with the same name, label, image and function; no gadget name.
    std::shared_ptr<TQCGadgetAction> copy() const;
    std::string description() const override;
    std::string className() const override { return "TQCGadgetAction"; }

    // The usage-metric record text an execution logs (exposed for the
    // application's memory warning, which logs the same form).
    static std::string usageMetricRecord(const std::string& logType, const std::string& identifier,
                                         const std::string& argumentType, const std::string& argumentId,
                                         const std::string& argumentRevision, const std::string& relationship);

  private:
    bool call(const fnd::Value& type, const fnd::Value& arguments, const std::optional<std::string>& relation,
              const std::string& name, const fnd::Value& sender, unsigned options) const;
    void activateOwningGadget() const;

    std::string name_;
    std::string label_;
    std::optional<gfx::Image> image_;
    std::optional<std::string> gadgetName_;
    Function function_;
};

}  // namespace tq
