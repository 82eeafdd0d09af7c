#pragma once
// The printer of a profile name: "zebra" (exactly) is the only one known.
#include <memory>
#include <string>

#include "deviceservices/TQKPrinter.h"

namespace tq {

class TQKPrinterFactory {
  public:
    static std::shared_ptr<TQKPrinter> printerForProfile(const std::string& profile);
};

}  // namespace tq
