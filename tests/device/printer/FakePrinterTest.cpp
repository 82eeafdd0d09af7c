/*
 * Drives the printer and its connection over a fake link that records what is sent and plays back
 * scripted statuses and failures. A connection finds its link by serial number in a registry, so
 * the link is registered first, then the connection is opened, and only then can a printer be made
 * from it. The last two tests need no printer: they cover turning a picture into a ZPL graphic
 * field and the shared list of accessories.
 */
#include <gtest/gtest.h>

#include "device/AccessoryManager.h"
#include "device/FakePrinterLink.h"
#include "device/Printer.h"
#include "device/PrinterConnection.h"
#include "device/ZplGraphic.h"
#include "graphics/ImageContext.h"

namespace {

using Record = dev::FakePrinterLink::Record;

// The fixture shares the link with the registry, so a test can script answers and read records
// while the printer uses the same object.
class FakePrinterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        link_ = std::make_shared<dev::FakePrinterLink>();
        dev::PrinterConnection::registerLink("XXRBJ0002", link_);
        connection_ = std::make_shared<dev::PrinterConnection>("XXRBJ0002");
    }
    // The registry is static and would otherwise keep this test's link for the tests after it.
    void TearDown() override { dev::PrinterConnection::resetForTesting(); }

    std::shared_ptr<dev::FakePrinterLink> link_;
    std::shared_ptr<dev::PrinterConnection> connection_;
};

// Left half black, right half white.
gfx::Image halfBlack(double width, double height) {
    gfx::ImageContext context({width, height}, true, 1.0);
    context.setFillColor(gfx::Color::white(1));
    // White covers the whole area first; drawn after the black, it would wipe out the left half.
    context.fillRect({{0, 0}, {width, height}});
    context.setFillColor(gfx::Color::white(0));
    context.fillRect({{0, 0}, {width / 2, height}});
    return context.makeImage();
}

TEST_F(FakePrinterTest, LogsCommandsAndImagePlacementsInOrder) {
    ASSERT_TRUE(connection_->open());
    fnd::Error error;
    auto printer = dev::Printer::forConnection(connection_, &error);
    ASSERT_NE(printer, nullptr);
    ASSERT_TRUE(printer->sendCommand("^XA^FO10,10^FDHeader^FS^XZ", &error));
    // The picture is 40 by 20 but is placed at 30,40 with a size of 200 by 100. The record holds
    // the placed size, not the picture's own.
    ASSERT_TRUE(printer->printImage(halfBlack(40, 20), 30, 40, 200, 100, false, &error));
    ASSERT_TRUE(printer->sendCommand("^XA^XZ", &error));

    auto records = link_->records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].text, "^XA^FO10,10^FDHeader^FS^XZ");
    EXPECT_EQ(records[1].kind, Record::Kind::Image);
    EXPECT_EQ((std::vector<int>{records[1].x, records[1].y, records[1].width, records[1].height}),
              (std::vector<int>{30, 40, 200, 100}));
    // The command before the picture closed its format with ^XZ, so the picture falls between
    // formats.
    EXPECT_FALSE(records[1].insideFormat);
    // The plain command list leaves the picture out: three records, two commands.
    EXPECT_EQ(link_->commands(), (std::vector<std::string>{"^XA^FO10,10^FDHeader^FS^XZ", "^XA^XZ"}));
    EXPECT_FALSE(printer->printImage(gfx::Image(), 0, 0, 10, 10, false, &error));
}

TEST_F(FakePrinterTest, StatusAnswersFollowTheScriptAndTheLastRepeats) {
    ASSERT_TRUE(connection_->open());
    auto printer = dev::Printer::forConnection(connection_, nullptr);
    ASSERT_NE(printer, nullptr);
    EXPECT_TRUE(printer->currentStatus(nullptr)->isReadyToPrint) << "an unscripted printer is ready";

    dev::PrinterStatus paperOut;
    paperOut.isPaperOut = true;
    // Scripted answers are used up in order: the first query gets the error, the second paper out.
    // With nothing left in the script, the third gets paper out again.
    link_->scriptStatusError(fnd::Error::withDescription("printer", 7, "Lost"));
    link_->scriptStatus(paperOut);
    fnd::Error error;
    EXPECT_FALSE(printer->currentStatus(&error).has_value());
    EXPECT_EQ(error.localizedDescription(), "Lost");
    EXPECT_EQ(printer->currentStatus(nullptr), paperOut);
    EXPECT_EQ(printer->currentStatus(nullptr), paperOut);
}

TEST_F(FakePrinterTest, ConnectionAndPrinterFailuresAreReported) {
    // No link for the serial number.
    dev::PrinterConnection unknown("NOPE");
    EXPECT_FALSE(unknown.open());

    link_->setOpenFails(true);
    EXPECT_FALSE(connection_->open());
    EXPECT_FALSE(connection_->isOpen());
    fnd::Error error;
    // A connection that failed to open yields no printer, and the error says it is not open.
    EXPECT_EQ(dev::Printer::forConnection(connection_, &error), nullptr);
    EXPECT_EQ(error.code(), dev::PrinterLink::kErrorNotOpen);

    link_->setOpenFails(false);
    ASSERT_TRUE(connection_->open());
    link_->setNoPrinter(std::nullopt);
    // A fresh error is needed, as the one above still holds the not-open code and could not show
    // that nothing was written.
    fnd::Error untouched;
    EXPECT_EQ(dev::Printer::forConnection(connection_, &untouched), nullptr);
    EXPECT_EQ(untouched.code(), 0) << "no printer and no error";
    link_->setNoPrinter(fnd::Error::withDescription("printer", 3, "Unknown language"));
    EXPECT_EQ(dev::Printer::forConnection(connection_, &error), nullptr);
    EXPECT_EQ(error.localizedDescription(), "Unknown language");
}

TEST_F(FakePrinterTest, ASendFailureIsReportedOnceAndClosingEndsThePrinter) {
    ASSERT_TRUE(connection_->open());
    auto printer = dev::Printer::forConnection(connection_, nullptr);
    ASSERT_NE(printer, nullptr);
    link_->failNextSend(fnd::Error::withDescription("printer", 5, "Buffer overrun"));
    fnd::Error error;
    EXPECT_FALSE(printer->sendCommand("^XA^XZ", &error));
    EXPECT_EQ(error.code(), 5);
    // The scripted failure is spent on one send, so the same printer works again without being
    // reopened.
    EXPECT_TRUE(printer->sendCommand("^XA^XZ", &error));
    connection_->close();
    EXPECT_FALSE(link_->isOpen());
    EXPECT_FALSE(printer->sendCommand("^XA^XZ", &error));
    EXPECT_EQ(error.code(), dev::PrinterLink::kErrorNotOpen);
    // Of the three sends only the second is logged; neither the failed one nor the one after
    // closing leaves a record.
    EXPECT_EQ(link_->commands().size(), 1u);
}

TEST(ZplGraphicTest, PicturesBecomeOneBitFields) {
    // 12 dots wide: two bytes a row, the last four bits padding.
    auto field = dev::zplGraphicField(halfBlack(12, 2), 12, 2);
    ASSERT_TRUE(field.has_value());
    // Black dots are 1 bits: a row is six ones, six zeros and four padding zeros, 1111 1100 0000
    // 0000 or FC00. Two rows of 2 bytes give the 4 in both counts, and the 2 is the bytes in a
    // row.
    EXPECT_EQ(*field, "^GFA,4,4,2,FC00FC00");
    // An empty picture or a width of zero gives no field at all rather than an empty one.
    EXPECT_FALSE(dev::zplGraphicField(gfx::Image(), 8, 8).has_value());
    EXPECT_FALSE(dev::zplGraphicField(halfBlack(4, 4), 0, 4).has_value());
}

TEST(AccessoryManagerTest, ListsTheAccessoriesItWasGiven) {
    auto& manager = dev::AccessoryManager::shared();
    manager.setConnectedAccessories({{"Label printer", "Maker", "QLn320", "XXRBJ0002"}});
    ASSERT_EQ(manager.connectedAccessories().size(), 1u);
    EXPECT_EQ(manager.connectedAccessories()[0].serialNumber, "XXRBJ0002");
    // The manager is shared by the whole process, so the list is emptied for later tests.
    manager.resetForTesting();
    EXPECT_TRUE(manager.connectedAccessories().empty());
}

}  // namespace
