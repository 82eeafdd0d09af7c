#pragma once
// A receipt's print configuration: the item of type "PrintConfig" whose id is
// the printer profile name. Its fields are statements evaluated against the
// cart or a cart line (summaryLabel is printed as it is); the field lists
// hold block items with "field" (the label) and "statement".
#include <string>

#include "datamodel/TQMItem.h"

namespace tq {

class TQKPrinterConfig : public TQMItem {
  public:
    using TQMItem::TQMItem;
    TQKPrinterConfig() : TQMItem(nullptr) {}
    static constexpr const char* kType = "PrintConfig";

    // Registers "TQKPrinterConfig" (superclass "TQMItem"), once.
    static void registerClasses();
    std::string className() const override { return "TQKPrinterConfig"; }

    std::string text(const char* field) const {
        const fnd::Value value = valueForKey(field);
        return value.isNilOrNull() ? std::string() : value.stringValue();
    }
    std::string printerConfigId() const { return text("printerConfigId"); }
    std::string embeddedLogo() const { return text("embeddedLogo"); }
    std::string disclaimer() const { return text("disclaimer"); }
    std::string receiptTitle() const { return text("receiptTitle"); }
    std::string barcodeData() const { return text("barcodeData"); }
    fnd::Value barcodeType() const { return valueForKey("barcodeType"); }
    std::string footerOne() const { return text("footerOne"); }
    std::string footerTwo() const { return text("footerTwo"); }
    std::string footerThree() const { return text("footerThree"); }
    std::string footerFour() const { return text("footerFour"); }
    std::string lineItemField() const { return text("lineItemField"); }
    std::string lineItemTitle() const { return text("lineItemTitle"); }
    std::string lineItemSubtitle() const { return text("lineItemSubtitle"); }
    std::string summaryLabel() const { return text("summaryLabel"); }
    std::string summaryStatement() const { return text("summaryStatement"); }
    std::string lineItemValueOne() const { return text("lineItemValueOne"); }
    std::string lineItemValueTwo() const { return text("lineItemValueTwo"); }
    std::string lineItemDiscountDescription() const { return text("lineItemDiscountDescription"); }
    std::string lineItemValueThree() const { return text("lineItemValueThree"); }
    std::string lineItemComment() const { return text("lineItemComment"); }
    std::string signedByStatement() const { return text("signedByStatement"); }
    fnd::Value salesInfoFields() const { return valueForKey("salesInfoFields"); }
    fnd::Value customerInfoFields() const { return valueForKey("customerInfoFields"); }
    fnd::Value summaryFields() const { return valueForKey("summaryFields"); }
    fnd::Value extraInfoFields() const { return valueForKey("extraInfoFields"); }
};

}  // namespace tq
