#pragma once
// What a label printer says about itself when asked.
namespace dev {

struct PrinterStatus {
    bool isReadyToPrint = false;
    bool isHeadOpen = false;
    bool isHeadTooHot = false;
    bool isPaperOut = false;
    bool isRibbonOut = false;
    bool isReceiveBufferFull = false;
    bool isPaused = false;
    friend bool operator==(const PrinterStatus&, const PrinterStatus&) = default;
};

}  // namespace dev
