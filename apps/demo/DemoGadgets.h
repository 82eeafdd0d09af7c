#pragma once
// The demo's gadgets, the classes its "AppDef" items name. Showing a gadget
// (the navigation shell opens the first one, the hamburger menu any other)
// makes it the active one and puts the list of its item type on the shell's
// main stack; its one action, "list" for that type, does the same.
#include <string>

#include "shell/TQCGadget.h"

namespace demo {

class DemoListGadget : public tq::TQCGadget {
  public:
    static constexpr const char* kListAction = "list";

    // The rows show `titleField` with `detailField` beside it.
    DemoListGadget(std::string itemType, std::string titleField, std::string detailField);
    void setup() override;
    void show() override;

    const std::string& itemType() const { return itemType_; }

  private:
    bool showList();

    std::string itemType_;
    std::string titleField_;
    std::string detailField_;
};

class DemoOrdersGadget : public DemoListGadget {
  public:
    DemoOrdersGadget() : DemoListGadget("Order", "orderNo", "status") {}
    std::string className() const override { return "DemoOrdersGadget"; }
};

class DemoCustomersGadget : public DemoListGadget {
  public:
    DemoCustomersGadget() : DemoListGadget("Customer", "name", "city") {}
    std::string className() const override { return "DemoCustomersGadget"; }
};

class DemoVisitsGadget : public DemoListGadget {
  public:
    DemoVisitsGadget() : DemoListGadget("Visit", "subject", "outcome") {}
    std::string className() const override { return "DemoVisitsGadget"; }
};

// Registers the three classes under their names for the gadget registry.
void registerDemoGadgets();

}  // namespace demo
