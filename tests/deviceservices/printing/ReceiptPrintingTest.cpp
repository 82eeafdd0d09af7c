/*
 * Checks how a receipt is turned into ZPL and delivered, with a cart, a print configuration and
 * stored receipt information as input. A fixture builds a temporary store, a local server for the
 * logo and a printer object bound by serial number to a registered link. Tests swap that link for
 * one that records commands in memory, one that stalls at chosen points, or a TCP link to a
 * loopback printer. A link must be registered before binding, and status changes and completions
 * arrive through the main queue, so tests run or drain that queue before they judge the outcome.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "device/FakePrinterLink.h"
#include "device/PrinterConnection.h"
#include "device/TcpPrinterLink.h"
#include "device/ZplGraphic.h"
#include "deviceservices/TQKPrinterFactory.h"
#include "deviceservices/TQKRemoteImageCache.h"
#include "deviceservices/TQKZebraPrinter.h"
#include "foundation/Base64.h"
#include "foundation/FileLocations.h"
#include "foundation/testing/Pin.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "graphics/ImageContext.h"
#include "store/StoreTestSupport.h"
#include "store/TQMDataManager.h"
#include "support/LoopbackPrinter.h"
#include "support/SwitchedOffPrinter.h"
#include "syncserver/SyncServer.h"

namespace {

using Record = dev::FakePrinterLink::Record;

// cartId is the primary field. The saved record and the cart in these tests both carry CART-1,
// which is what ties the stored prices to the cart being printed.
const char* kReceiptInfoSchema =
    R"({"type":"CartReceiptInfo","category":"sales","community":"north","fields":[
  {"name":"cartId","dataType":"string","primary":true},{"name":"lineItems","dataType":"jsonElement"},
  {"name":"embeddedSignature","dataType":"string"},{"name":"signatureName","dataType":"string"}]})";

// The emoji counts as one character: 14 before it, the emoji, then 25 after it make 40.
const std::string kLongTitle = "Deluxe gadget \U0001F389 with a very long name!!!";  // 40 characters
// The first 35 characters of the title, with the emoji still whole. Counting UTF-8 bytes instead
// would cut three characters earlier, as the emoji takes four bytes.
const std::string kLongTitleCut = "Deluxe gadget \U0001F389 with a very long na";

// One row of a configured section: field is the printed label, statement the name of the cart
// field whose value goes beside it. entry("Rep", "repName") prints "Rep:" and "Bob".
fnd::Value entry(const char* field, const char* statement) {
    return fnd::Value(fnd::Dictionary{{"field", fnd::Value(field)}, {"statement", fnd::Value(statement)}});
}

// A 60 x 20 picture as base64 PNG text, the form in which carts and receipt informations hold a
// signature. Its 3:1 shape differs from the 500 x 200 area it is printed in, so a printed width of
// 500 shows that the area's size is used.
std::string signatureText() {
    gfx::ImageContext context(fnd::Size{60, 20}, true, 1);
    return fnd::base64Encode(*context.makeImage().encodePng());
}

// A printer in memory that can be held at two points: its next status
// query, until released; and after the first command a job sends, until
// another command arrives (another job sending) or a real-time bound passes
// (only a fault lets another job's command in meanwhile).
class HeldPrinterLink : public dev::FakePrinterLink {
  public:
    // Arms the hold for one status query. Call it after binding, because the binding makes a
    // status query of its own that would use up the hold.
    void holdNextStatus() {
        std::lock_guard lock(mutex_);
        holdStatus_ = true;
    }
    void releaseStatus() {
        std::lock_guard lock(mutex_);
        statusReleased_ = true;
        changed_.notify_all();
    }
    // Becomes true when a held query stops waiting, whether it was released or its ten seconds ran
    // out.
    bool statusAnswered() const {
        std::lock_guard lock(mutex_);
        return statusAnswered_;
    }
    // Arms the hold for the next command alone; the exchange in send clears the flag, so the
    // commands after it pass freely.
    void holdAfterNextSend() {
        std::lock_guard lock(mutex_);
        holdSend_ = true;
    }

    std::optional<dev::PrinterStatus> status(fnd::Error* error) override {
        {
            std::unique_lock lock(mutex_);
            // Reads and clears the flag in one step under the lock, so a second query does not
            // wait as well.
            if (std::exchange(holdStatus_, false)) {
                // Waiting gives up the mutex, so the test can still call statusAnswered and
                // releaseStatus. The bound turns a test that forgets to release into a failure
                // instead of a hang.
                changed_.wait_for(lock, std::chrono::seconds(10), [&] { return statusReleased_; });
                statusAnswered_ = true;
            }
        }
        // The base class is asked after the scope above has given up the lock, so its answer is
        // the one in force after the release.
        return FakePrinterLink::status(error);
    }
    bool send(std::string_view bytes, fnd::Error* error) override {
        // The command is recorded before the hold, so a held job has exactly one command in the
        // records at that point.
        const bool sent = FakePrinterLink::send(bytes, error);
        std::unique_lock lock(mutex_);
        if (std::exchange(holdSend_, false)) {
            holding_ = true;
            // When jobs are kept apart nobody else sends, and this waits out its full second. A
            // command from another job ends the wait early, and the mixed order then shows in the
            // records.
            changed_.wait_for(lock, std::chrono::seconds(1), [&] { return otherSent_; });
            holding_ = false;
        } else if (holding_) {
            // Reached by a send on another thread while the first one is still waiting above.
            otherSent_ = true;
            changed_.notify_all();
        }
        return sent;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool holdStatus_ = false, statusReleased_ = false, statusAnswered_ = false;
    bool holdSend_ = false, holding_ = false, otherSent_ = false;
};

// A printer in memory whose first send, once armed, waits until released: a
// job held there while the test unbinds or binds anew.
class ReceiptGatedPrinterLink : public dev::FakePrinterLink {
  public:
    // Arm after binding and before printing, so that the gate closes on the job's first command.
    void arm() {
        std::lock_guard lock(mutex_);
        armed_ = true;
    }
    bool holding() const {
        std::lock_guard lock(mutex_);
        return holding_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        opened_ = true;
        changed_.notify_all();
    }
    bool send(std::string_view bytes, fnd::Error* error) override {
        // Recorded before the wait: a job stopped here has sent one command, which is the count
        // the test expects at the end.
        const bool sent = FakePrinterLink::send(bytes, error);
        std::unique_lock lock(mutex_);
        if (std::exchange(armed_, false)) {
            holding_ = true;
            // The mutex is free during the wait, so holding() can be polled and release() called
            // from the test's thread.
            changed_.wait_for(lock, std::chrono::seconds(10), [&] { return opened_; });
        }
        return sent;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false, holding_ = false, opened_ = false;
};

// Counts matches that do not overlap, as the search goes on behind the match just found: "aaa"
// holds "aa" once. The part must not be empty, or the search would stay at the same place.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Records the status changes the delegate hears.
class StatusRecorder : public tq::TQKPrinterStatusUpdateDelegate {
  public:
    // Appends without a lock. Tests drain the main queue before clearing the list, so that a
    // change still queued from an earlier binding does not land among the new ones.
    void printerDidUpdateStatus(int status, const std::string& message) override {
        heard.emplace_back(status, message);
    }
    std::vector<std::pair<int, std::string>> heard;
};

// Gives each test its own store, server and bound-by-serial printer. bind() and print() run the
// main queue while they wait, since a test that merely blocked would keep the changes it waits for
// from being delivered.
class ReceiptPrintingTest : public ::testing::Test {
  protected:
    // A failed ASSERT returns from here at once, so later members may still be null when TearDown
    // runs.
    void SetUp() override {
        // Comes before the store is opened, so that its files land in the temporary folder.
        fnd::FileLocations::setRoot(dir.path());
        syncserver::SyncServerOptions options;
        options.datasetFolder = std::string(TQ_FIXTURES_DIR) + "/syncserver/media";
        server = std::make_unique<syncserver::SyncServer>(options);
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;

        sync->community = "north";
        tq::SyncServices::setShared(sync);
        store = tq::TQMDataManager::sharedInstance();
        ASSERT_TRUE(store->openDatabaseWithName("Receipts"));
        ASSERT_TRUE(store->processItemSchema(tq::TQMItemSchema::initWithJSONString(kReceiptInfoSchema),
                                             kReceiptInfoSchema));

        dev::PrinterConnection::resetForTesting();
        // Binding looks the link up by its serial number. A test that puts another link in the
        // member must register it again, as the registry keeps the one it was given.
        dev::PrinterConnection::registerLink("SN-1", link);
        printer =
            std::dynamic_pointer_cast<tq::TQKZebraPrinter>(tq::TQKPrinterFactory::printerForProfile("zebra"));
        ASSERT_TRUE(printer);
        printer->setDelegate(statuses);
    }
    // Safe after a SetUp that stopped at a fatal failure (no store or printer then).
    void TearDown() override {
        // Unbinding comes first so that a job under way ends. Background work is then waited for,
        // and the main queue drained of what that work left there, before the links, server and
        // store it might use are taken away.
        if (printer) printer->unbind();
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
        dev::PrinterConnection::resetForTesting();
        server.reset();
        if (store) store->closeDatabase();
        tq::SyncServices::setShared(nullptr);
        fnd::FileLocations::resetForTesting();
    }

    // Most values name a field to look up, not text to print: title is "storeName", which gives
    // "Corner Shop". The logo URL, the labels and summaryLabel are used as they stand. The logo
    // URL contains the server's address, so the server must be running when this is called.
    std::shared_ptr<tq::TQMItem> config() {
        return tq::TQMItem::initWithDict(fnd::Dictionary{
            {"title", fnd::Value("storeName")},
            {"embeddedLogo", fnd::Value(server->baseUrl() + "/static/logo.jpg")},
            {"customerInfoFields",
             fnd::Value(fnd::Array{entry("Customer", "customerName"), entry("", "customerCode")})},
            {"salesInfoFields", fnd::Value(fnd::Array{entry("Rep", "repName")})},
            {"summaryLabel", fnd::Value("Total")},
            {"summaryStatement", fnd::Value("total")},
            {"summaryFields", fnd::Value(fnd::Array{entry("Items", "itemCount"), entry("Tax", "tax"),
                                                    entry("Discount", "discount"), entry("Paid", "paid")})},
            {"lineItemField", fnd::Value("lines")},
            {"lineItemTitle", fnd::Value("title")},
            {"lineItemSubtitle", fnd::Value("sku")},
            {"lineItemValueOne", fnd::Value("price")},
            {"lineItemValueTwo", fnd::Value("qty")},
            {"lineItemDiscountDescription", fnd::Value("discountText")},
            {"lineItemValueThree", fnd::Value("discountAmount")},
            {"barcodeData", fnd::Value("cartId")},
            {"footerOne", fnd::Value("footer1")},
            {"footerTwo", fnd::Value("footer2")},
            {"signedByStatement", fnd::Value("signatureName")},
        });
    }
    // A cart with three lines. They carry no price or quantity; those come from the saved receipt
    // information, matched by h_clientId. The reviewMessage field is printed at the top of the
    // footer although no configuration entry names it.
    std::shared_ptr<tq::TQMItem> cart(const std::string& customer = "Ann", bool withSignature = true) {
        auto line = [](const char* id, const std::string& title, const char* sku) {
            return fnd::Value(fnd::Dictionary{
                {"h_clientId", fnd::Value(id)}, {"title", fnd::Value(title)}, {"sku", fnd::Value(sku)}});
        };
        fnd::Dictionary data{
            {"cartId", fnd::Value("CART-1")},
            {"storeName", fnd::Value("Corner Shop")},
            {"customerName", fnd::Value(customer)},
            {"customerCode", fnd::Value("A-17")},
            {"repName", fnd::Value("Bob")},
            {"total", fnd::Value("42.50")},
            {"itemCount", fnd::Value("3")},
            {"tax", fnd::Value("2.50")},
            {"discount", fnd::Value("1.00")},
            {"paid", fnd::Value("yes")},
            {"footer1", fnd::Value("Thank you")},
            {"footer2", fnd::Value("Come again")},
            {"reviewMessage", fnd::Value("Please review us")},
            {"lines", fnd::Value(fnd::Array{line("L1", "Widget", "W-1"), line("L2", kLongTitle, "G-2"),
                                            line("L3", "Bolt", "B-3")})}};
        if (withSignature) data["embeddedSignature"] = fnd::Value(signatureText());
        return tq::TQMItem::initWithDict(data);
    }
    // Stores what the cart lacks: price and quantity per line and, if asked for, the signature and
    // the signer's name. Its assertions return only from this method, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void saveReceiptInfo(bool withSignature, bool withName) {
        auto record = [](const char* line, const char* price, const char* qty) {
            return fnd::Value(fnd::Dictionary{{"cartLineItemClientId", fnd::Value(line)},
                                              {"price", fnd::Value(price)},
                                              {"qty", fnd::Value(qty)}});
        };
        // Only L1 gets a discount, so the printed body has an extra row for that line and none for
        // the other two.
        fnd::Value first = record("L1", "10.00", "1");
        first.set("discountText", fnd::Value("Promo"));
        first.set("discountAmount", fnd::Value("-1.00"));
        fnd::Dictionary data{{"cartId", fnd::Value("CART-1")},
                             {"lineItems", fnd::Value(fnd::Array{first, record("L2", "20.00", "2"),
                                                                 record("L3", "12.50", "1")})}};
        if (withSignature) data["embeddedSignature"] = fnd::Value(signatureText());
        if (withName) data["signatureName"] = fnd::Value("Jane Doe");
        auto item = tq::TQMItem::initWithType("CartReceiptInfo", data,
                                              fnd::Dictionary{{"clientId", fnd::Value("RI-1")},
                                                              {"id", fnd::Value("RI-1")},
                                                              {"type", fnd::Value("CartReceiptInfo")}});
        ASSERT_TRUE(item);
        ASSERT_TRUE(
            store->saveItemsFromArray(fnd::Array{fnd::Value(std::static_pointer_cast<fnd::Object>(item))}));
    }

    // Waits for exactly three status changes, so the recorder must be empty when this is called.
    // To bind again, a test first unbinds, drains the main queue and clears the list; a leftover
    // "Printer Offline" would upset the count.
    void bind() {
        printer->bindToPrinterWithSerialNumber("SN-1");
        ASSERT_TRUE(
            fnd::testing::runUntil([&] { return printer->status() == 2 && statuses->heard.size() == 3; }));
    }
    // Prints and waits for the completion.
    std::pair<bool, std::string> print(const std::shared_ptr<tq::TQMItem>& cartItem) {
        // Lives on this stack frame and is captured by reference, so the completion has to run
        // before the method returns; hence the wait below.
        std::optional<std::pair<bool, std::string>> outcome;
        printer->printReceiptForItem(cartItem, config(), [&](bool ok, const std::string& message) {
            outcome = std::make_pair(ok, message);
        });
        EXPECT_TRUE(fnd::testing::runUntil([&] { return outcome.has_value(); }, 10));
        // If no completion came in time, the caller gets a failed outcome with its own text
        // instead of reading an empty optional.
        return outcome.value_or(std::make_pair(false, std::string("no completion")));
    }

    // Members are destroyed in reverse order, so the pinned locale, time zone and clock, and the
    // temporary folder after them, outlast the server, store and printer.
    fnd::testing::LocalePin locale{"en_US"};
    fnd::testing::TimeZonePin zone{"UTC"};
    fnd::testing::ScopedManualClock clock;
    storetest::TempDir dir;
    std::shared_ptr<storetest::FakeSync> sync = std::make_shared<storetest::FakeSync>();
    std::unique_ptr<syncserver::SyncServer> server;
    std::shared_ptr<tq::TQMDataManager> store;
    std::shared_ptr<dev::FakePrinterLink> link = std::make_shared<dev::FakePrinterLink>();
    std::shared_ptr<tq::TQKZebraPrinter> printer;
    std::shared_ptr<StatusRecorder> statuses = std::make_shared<StatusRecorder>();
};

// Compares the full text of every format, so a moved field or changed font size shows up here. The
// stored record has the signer's name but no signature; the signature comes from the cart.
TEST_F(ReceiptPrintingTest, AWholeReceiptGoesOutSectionBySectionInOrder) {
    ASSERT_NO_FATAL_FAILURE(saveReceiptInfo(false, true));
    ASSERT_NO_FATAL_FAILURE(bind());
    EXPECT_EQ(statuses->heard,
              (std::vector<std::pair<int, std::string>>{
                  {1, "Connecting..."}, {1, "Establishing connection..."}, {2, "Printer online"}}));
    const auto outcome = print(cart());
    EXPECT_EQ(outcome, std::make_pair(true, std::string("Print job completed")));

    // The rows are 40 dots apart: customer rows at 135 and 175, the sales heading at 240, its one
    // row at 280, and a length of 320. The second customer entry has an empty label, which gets no
    // colon.
    const std::string header =
        "^XA^CI28^POI^PW600^MNN^LL320^LH0,0^FO180,25^A0,N,45,45^FDCorner Shop^FS"
        "^FO5,95^A0,N,32,32^FDCustomer Information^FS"
        "^FO5,135^A0,N,25,25^FDCustomer:^FS^FO150,135^A0,N,25,25^FDAnn^FS"
        "^FO5,175^A0,N,25,25^FD^FS^FO150,175^A0,N,25,25^FDA-17^FS"
        "^FO5,240^A0,N,32,32^FDSales Information^FS"
        "^FO5,280^A0,N,25,25^FDRep:^FS^FO150,280^A0,N,25,25^FDBob^FS^XZ";
    // Text rows start at 50 and are 30 apart. L1 takes three with its discount, L2 and L3 two
    // each, so the closing rule is at 50 + 7 x 30 = 260 and the length is 25 more, 285. ^CI28
    // selects UTF-8, which the emoji in the second title needs.
    const std::string body =
        "^XA^CI28^MNN^LL285^LH0,0^FO5,0^A0,N,30,30^FDItem^FS^FO400,0^A0,N,25,25^FDPrice^FS^FO5,25^GB595,5,5,"
        "B,0^FS"
        "^FO5,50^A0,N,20,20^FDWidget^FS^FO400,50^A0,N,20,20^FD10.00^FS"
        "^FO5,80^A0,N,17,17^FDW-1^FS^FO400,80^A0,N,17,17^FD1^FS"
        "^FO5,110^A0,N,17,17^FDPromo^FS^FO400,110^A0,N,17,17^FD-1.00^FS"
        "^FO5,140^A0,N,20,20^FD" +
        kLongTitleCut +
        "^FS^FO400,140^A0,N,20,20^FD20.00^FS"
        "^FO5,170^A0,N,17,17^FDG-2^FS^FO400,170^A0,N,17,17^FD2^FS"
        "^FO5,200^A0,N,20,20^FDBolt^FS^FO400,200^A0,N,20,20^FD12.50^FS"
        "^FO5,230^A0,N,17,17^FDB-3^FS^FO400,230^A0,N,17,17^FD1^FS"
        "^FO5,260^GB595,5,5,B,0^FS^XZ";
    // Summary entries go two to a row: Items and Tax share y 100, Discount and Paid y 140. The
    // left pair has its label at 80 and value at 225, the right pair at 295 and 445.
    const std::string summary =
        "^XA^CI28^POI^PW600^MNN^LL220^LH0,0^FO5,0^A0,N,37,37^FDTotal^FS^FO400,0^A0,N,37,37^FD42.50^FS"
        "^FO220,60^A0,N,32,32^FDSummary^FS"
        "^FO80,100^A0,N,25,25^FDItems:^FS^FO225,100^A0,N,25,25^FD3^FS"
        "^FO295,100^A0,N,25,25^FDTax:^FS^FO445,100^A0,N,25,25^FD2.50^FS"
        "^FO80,140^A0,N,25,25^FDDiscount:^FS^FO225,140^A0,N,25,25^FD1.00^FS"
        "^FO295,140^A0,N,25,25^FDPaid:^FS^FO445,140^A0,N,25,25^FDyes^FS^XZ";
    // The text blocks are 550 dots wide, centred and at most four lines long. The barcode between
    // them holds the cart's own cartId.
    const std::string footer =
        "^XA^CI28^LL450^MNN^LH0,0^FO15,0^A0,N,20,20^FB550,4,0,C,0 ^FDPlease review us^FS"
        "^FO20,90^BY3,3,10^B3N,N,105,Y,N^FDCART-1^FS"
        "^FO15,270^A0,N,20,20^FB550,4,0,C,0 ^FDThank you^FS"
        "^FO15,390^A0,N,20,20^FB550,4,0,C,0 ^FDCome again^FS^XZ";
    // The signer's name is a format of its own, sent after the signature picture.
    const std::string signedBy = "^XA^CI28^LL150^MNN^LH0,0^FO5,0^A0,N,20,20^FB550,2,0,C,0 ^FDJane Doe^FS^XZ";

    const auto records = link->records();
    // Nine records: logo size, logo, header, lines, summary, footer, signature size, signature,
    // signer. Stopping here on another count keeps the indexes below within range.
    ASSERT_EQ(records.size(), 9u);
    // The 40 x 20 logo at a height of 150 is 300 dots wide.
    EXPECT_EQ(records[0].text, "^XA^CI28^POI^PW300^LL150^XZ");
    EXPECT_EQ(records[1].kind, Record::Kind::Image);
    EXPECT_EQ(std::vector<int>({records[1].x, records[1].y, records[1].width, records[1].height}),
              std::vector<int>({0, 0, 300, 150}));
    // A picture is sent between two formats, not within one, so the format that sets its label
    // length must already be closed with ^XZ.
    EXPECT_FALSE(records[1].insideFormat);
    EXPECT_EQ(records[2].text, header);
    EXPECT_EQ(records[3].text, body);
    EXPECT_EQ(records[4].text, summary);
    EXPECT_EQ(records[5].text, footer);
    // Makes the label 240 dots long, room for the signature's 200.
    EXPECT_EQ(records[6].text, "^XA^CI28^LL240^XZ");
    EXPECT_EQ(records[7].kind, Record::Kind::Image);
    EXPECT_EQ(std::vector<int>({records[7].x, records[7].y, records[7].width, records[7].height}),
              std::vector<int>({25, 0, 500, 200}));
    EXPECT_EQ(records[8].text, signedBy);
    EXPECT_EQ(statuses->heard.back(), std::make_pair(2, std::string("Print job completed")));
}

// Prints the same cart twice, first to the link in memory and then over TCP, and builds the
// expected bytes from the first run. A command that one link would alter or drop shows up as a
// difference.
TEST_F(ReceiptPrintingTest, OverTheNetworkThePrinterReceivesTheSameCommandsAndTheirPictures) {
    ASSERT_NO_FATAL_FAILURE(saveReceiptInfo(false, true));
    // The commands as the printer in memory records them.
    ASSERT_NO_FATAL_FAILURE(bind());
    ASSERT_TRUE(print(cart()).first);
    const auto records = link->records();
    ASSERT_EQ(records.size(), 9u);
    // The same printer object is bound again below, so its first binding has to end before the
    // serial number gets the network link.
    printer->unbind();

    const std::string ready = devtest::LoopbackPrinter::statusReply(false, false, false, false, false, false);
    devtest::LoopbackPrinter network(ready);
    ASSERT_GT(network.port(), 0);
    dev::PrinterConnection::registerLink("SN-1",
                                         std::make_shared<dev::TcpPrinterLink>("127.0.0.1", network.port()));
    fnd::testing::drainMainQueue();  // the unbinding's "Printer Offline"
    statuses->heard.clear();
    ASSERT_NO_FATAL_FAILURE(bind());
    ASSERT_TRUE(print(cart()).first);
    printer->unbind();
    // The unbinding above closes the connection, which ends the session and makes its bytes
    // complete.
    const auto sessions = network.waitForSessions(1);
    ASSERT_EQ(sessions.size(), 1u);

    // The pictures as the printer gets them: the cached logo at a height of
    // 150, the signature at 500 x 200.
    const auto logo = gfx::Image::fromFile(
        tq::TQKRemoteImageCache::localPathForUrl(server->baseUrl() + "/static/logo.jpg"));
    ASSERT_TRUE(logo.has_value());
    // The file is in the cache because the first print fetched it. It is scaled to the height of
    // 150 before it is encoded, the same steps the job takes.
    const auto logoField = dev::zplGraphicField(tq::TQKZebraPrinter::imageWithImage(*logo, 150), 300, 150);
    const auto signature = tq::TQKZebraPrinter::decodeBase64ToImage(signatureText());
    ASSERT_TRUE(logoField && signature);
    const auto signatureField = dev::zplGraphicField(*signature, 500, 200);
    ASSERT_TRUE(signatureField);
    // Status queries: the binding's, the one before printing, and one after.
    const std::string expected = "~HS~HS" + records[0].text + "^XA^FO0,0" + *logoField + "^FS^XZ" +
                                 records[2].text + records[3].text + records[4].text + records[5].text +
                                 records[6].text + "^XA^FO25,0" + *signatureField + "^FS^XZ" +
                                 records[8].text + "~HS";
    // Checked first because two sizes are readable in a failure message; the streams themselves
    // hold picture data and are compared without being printed.
    EXPECT_EQ(sessions[0].size(), expected.size());
    EXPECT_TRUE(sessions[0] == expected) << "the bytes on the wire differ";
}

// The cart has no signature, so the stored one is printed. No name is stored with it, so the ninth
// record, the signer's line, is left out.
TEST_F(ReceiptPrintingTest, SignatureFallsBackToTheReceiptInformationsAndNeedsANameForTheSignedByLine) {
    ASSERT_NO_FATAL_FAILURE(saveReceiptInfo(true, false));
    ASSERT_NO_FATAL_FAILURE(bind());
    EXPECT_TRUE(print(cart("Ann", false)).first);
    const auto records = link->records();
    ASSERT_EQ(records.size(), 8u);
    EXPECT_EQ(records[6].text, "^XA^CI28^LL240^XZ");
    EXPECT_EQ(records[7].kind, Record::Kind::Image);
    // The 60 dot wide picture is printed 500 wide, as a signature from the cart is.
    EXPECT_EQ(records[7].width, 500);
}

// A raw ^ or ~ inside a value would start a new command: a customer called "A^XZ~JR" would close
// the label format early.
TEST_F(ReceiptPrintingTest, ValuesThatCouldEndTheirFieldAreWrittenWithHexEscapes) {
    struct Case {
        const char* value;
        const char* written;
    };
    for (const auto& c : std::vector<Case>{{"A^XZ~JR", "^FH\\^FDA\\5EXZ\\7EJR"},
                                           {"50% off", "^FD50% off"},
                                           {"C:\\tmp", "^FDC:\\tmp"},
                                           {"^\\", "^FH\\^FD\\5E\\5C"}})
        EXPECT_EQ(tq::TQKZebraPrinter::fieldData(c.value), c.written) << c.value;

    ASSERT_NO_FATAL_FAILURE(saveReceiptInfo(false, true));
    ASSERT_NO_FATAL_FAILURE(bind());
    EXPECT_TRUE(print(cart("A^XZ~JR")).first);
    const auto records = link->records();
    ASSERT_GE(records.size(), 3u);
    // Record 2 is the header, after the logo's two records, and 150,135 is the place of the
    // customer's name. This shows that the escaping is used in a real receipt, not just by the
    // helper.
    EXPECT_NE(records[2].text.find("^FO150,135^A0,N,25,25^FH\\^FDA\\5EXZ\\7EJR^FS"), std::string::npos)
        << records[2].text;
}

// Each case takes a fresh link, so scripted answers and records do not carry over from the case
// before.
TEST_F(ReceiptPrintingTest, EveryJobCompletesAndSaysWhyItFailed) {
    dev::PrinterStatus ready;
    ready.isReadyToPrint = true;
    dev::PrinterStatus paperOut;
    paperOut.isPaperOut = true;
    dev::PrinterStatus headOpen;
    headOpen.isHeadOpen = true;
    ASSERT_NO_FATAL_FAILURE(saveReceiptInfo(false, true));
    struct Case {
        const char* name;
        // Status answers after the one the binding reads; the last repeats.
        std::vector<std::variant<dev::PrinterStatus, fnd::Error>> answers;
        std::optional<fnd::Error> failedSend;
        std::string message;
        std::size_t records;
    };
    // The number of records tells how far a job got: 0 if it stopped at its first status query, 9
    // if the whole receipt went out before the paper was found missing, and 8 if one command
    // failed and the others followed.
    const std::vector<Case> cases = {
        {"not ready when the job starts", {headOpen}, std::nullopt, "Printer head is open", 0},
        {"the printer's own error",
         {fnd::Error::withDescription("Printer", 7, "The accessory went away")},
         std::nullopt,
         "The accessory went away",
         0},
        {"paper out after printing, five queries",
         {ready, paperOut},
         std::nullopt,
         "Please refill printer with paper",
         9},
        {"a failed command, the rest still sent",
         {ready},
         fnd::Error::withDescription("Printer", 9, "Write failed"),
         "Write failed",
         8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // On the first pass nothing is bound yet; later passes drop the previous case's link here
        // before a new one is registered.
        printer->unbind();
        link = std::make_shared<dev::FakePrinterLink>();
        dev::PrinterConnection::registerLink("SN-1", link);
        fnd::testing::drainMainQueue();  // the unbinding's "Printer Offline"
        statuses->heard.clear();
        ASSERT_NO_FATAL_FAILURE(bind());
        // Scripted after binding, so the first answer goes to the job's query before printing.
        // With {ready, paperOut} that query lets the receipt out and the ones after it report the
        // paper.
        for (const auto& answer : c.answers) {
            if (std::holds_alternative<fnd::Error>(answer))
                link->scriptStatusError(std::get<fnd::Error>(answer));
            else
                link->scriptStatus(std::get<dev::PrinterStatus>(answer));
        }
        // Hits the job's first command. The link does not record it, which leaves eight of nine.
        if (c.failedSend) link->failNextSend(*c.failedSend);
        EXPECT_EQ(print(cart()), std::make_pair(false, c.message));
        EXPECT_EQ(link->records().size(), c.records);
        fnd::testing::drainMainQueue();
        // The error status is checked just for jobs that sent something, after the drain has
        // delivered the last change.
        if (c.records > 0) {
            EXPECT_EQ(statuses->heard.back(),
                      std::make_pair(6, std::string("Error occurred while printing receipt")));
        }
    }
}

// Profile names are matched with case: "zebra" in SetUp gives a printer, "Zebra" gives null.
TEST_F(ReceiptPrintingTest, OnlyTheZebraProfileHasAPrinterAndUnknownSerialsStayOffline) {
    EXPECT_EQ(tq::TQKPrinterFactory::printerForProfile("Zebra"), nullptr);
    EXPECT_EQ(tq::TQKPrinterFactory::printerForProfile("star"), nullptr);
    EXPECT_EQ(printer->aboutDescription(), "Zebra");
    EXPECT_TRUE(printer->supportsImages());
    printer->bindToPrinterWithSerialNumber("SN-unknown");
    // Two changes, not the three of a successful binding, and the last one is offline.
    ASSERT_TRUE(fnd::testing::runUntil([&] { return statuses->heard.size() == 2; }));
    EXPECT_EQ(statuses->heard.back(), std::make_pair(0, std::string("Printer Offline")));
}

// Both jobs come from one printer object. The hold leaves a gap after the first command in which
// the second job would get in if the two were not queued.
TEST_F(ReceiptPrintingTest, TwoReceiptsSentBackToBackArePrintedOneAfterTheOther) {
    ASSERT_NO_FATAL_FAILURE(saveReceiptInfo(false, false));
    auto held = std::make_shared<HeldPrinterLink>();
    // The member is replaced as well, so that it and the registry name the same link.
    link = held;
    dev::PrinterConnection::registerLink("SN-1", link);
    ASSERT_NO_FATAL_FAILURE(bind());
    auto noLogo = config();
    // Without a logo, signature or signer a receipt is four formats, which keeps the counting
    // below simple.
    noLogo->setValueForKey("embeddedLogo", fnd::Value(""));
    // The first job stops after its first label format, as a slow link
    // would; the second is asked for meanwhile.
    held->holdAfterNextSend();
    std::vector<std::pair<bool, std::string>> outcomes;
    // Neither call waits for its job, so the second receipt is asked for while the first is held.
    for (const char* customer : {"Ann", "Bob"})
        printer->printReceiptForItem(cart(customer, false), noLogo, [&](bool ok, const std::string& message) {
            outcomes.emplace_back(ok, message);
        });
    ASSERT_TRUE(fnd::testing::runUntil([&] { return outcomes.size() == 2; }, 20));
    const auto completed = std::make_pair(true, std::string("Print job completed"));
    EXPECT_EQ(outcomes, (std::vector<std::pair<bool, std::string>>{completed, completed}));
    // Each receipt is four label formats: header, lines, summary, footer.
    const auto records = held->records();
    ASSERT_EQ(records.size(), 8u);
    // The header must be at records 0 and 4 alone. Were the jobs mixed, Bob's header would follow
    // Ann's at record 1 and fail the check.
    for (std::size_t i = 0; i < records.size(); ++i) {
        const bool header = records[i].text.find("^FDCustomer Information^FS") != std::string::npos;
        EXPECT_EQ(header, i % 4 == 0) << i;
    }
    EXPECT_NE(records[0].text.find("^FDAnn^FS"), std::string::npos);
    EXPECT_NE(records[4].text.find("^FDBob^FS"), std::string::npos);
}

// If the late "ready" were taken as the answer to the job's query, the receipt would be sent to a
// printer that has no paper.
TEST_F(ReceiptPrintingTest, ALateStatusReplyIsNotReadAsTheAnswerToTheNextQuery) {
    ASSERT_NO_FATAL_FAILURE(saveReceiptInfo(false, false));
    const std::string ready = devtest::LoopbackPrinter::statusReply(false, false, false, false, false, false);
    const std::string paperOut = devtest::LoopbackPrinter::statusReply(true, false, false, false, false, false);
    devtest::LoopbackPrinter network(ready);
    ASSERT_GT(network.port(), 0);
    // A time-out the answered queries never come near, even on a busy machine.
    dev::PrinterConnection::registerLink("SN-1",
                                         std::make_shared<dev::TcpPrinterLink>("127.0.0.1", network.port(), 2));
    ASSERT_NO_FATAL_FAILURE(bind());
    // The printer answers "ready" too late: the query times out. Then it
    // runs out of paper and says so to the next query.
    network.holdNextReply();
    // This call returns after the query has timed out, so the error status can be read on the next
    // line without running the queue.
    printer->getCurrentPrinterStatus();
    EXPECT_EQ(printer->status(), tq::TQKPrinter::kStatusError);
    // Set after the time-out, so the held reply still says "ready" and the next query is answered
    // with paper out.
    network.setStatusReply(paperOut);
    EXPECT_EQ(print(cart("Ann", false)), std::make_pair(false, std::string("Please refill printer with paper")));
    printer->unbind();
    // The first connection was dropped with its late reply; nothing of the
    // receipt reached the printer on either.
    const auto sessions = network.waitForSessions(2, 20);
    ASSERT_EQ(sessions.size(), 2u);
    // The first connection carried the binding's query and the one that timed out, the second just
    // the job's query before printing. No ^XA follows on either.
    EXPECT_EQ(sessions[0], "~HS~HS");
    EXPECT_EQ(sessions[1], "~HS");
}

// The status query is held so that the job cannot finish early; whatever is checked right after
// the call happened without waiting for the printer.
TEST_F(ReceiptPrintingTest, PrintingReturnsAtOnceAndCompletesOnTheMainQueue) {
    ASSERT_NO_FATAL_FAILURE(saveReceiptInfo(false, false));
    auto held = std::make_shared<HeldPrinterLink>();
    link = held;
    dev::PrinterConnection::registerLink("SN-1", link);
    ASSERT_NO_FATAL_FAILURE(bind());
    auto noLogo = config();
    noLogo->setValueForKey("embeddedLogo", fnd::Value(""));
    held->holdNextStatus();
    std::optional<std::pair<bool, std::string>> outcome;
    bool onMain = false;
    printer->printReceiptForItem(cart("Ann", false), noLogo, [&](bool ok, const std::string& message) {
        onMain = fnd::DispatchQueue::current() == fnd::DispatchQueue::main();
        outcome = std::make_pair(ok, message);
    });
    // Back before the printer answered the job's status query.
    EXPECT_FALSE(held->statusAnswered());
    EXPECT_FALSE(outcome.has_value());
    held->releaseStatus();
    ASSERT_TRUE(fnd::testing::runUntil([&] { return outcome.has_value(); }, 20));
    EXPECT_EQ(outcome, std::make_pair(true, std::string("Print job completed")));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(held->records().size(), 4u);
}

// The printer's own status changes at once, while the delegate hears of it through the main queue;
// hence the drain between the two checks.
TEST_F(ReceiptPrintingTest, UnbindingGoesOfflineAndAnOlderConnectionLeavesTheNewerOnesLinkOpen) {
    ASSERT_NO_FATAL_FAILURE(bind());
    printer->unbind();
    EXPECT_EQ(printer->status(), tq::TQKPrinter::kStatusOffline);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(statuses->heard.back(), std::make_pair(0, std::string("Printer Offline")));

    // Opened directly, without the printer object, so that two connections share one link when the
    // printer binds below.
    auto older = std::make_unique<dev::PrinterConnection>("SN-1");
    ASSERT_TRUE(older->open());
    statuses->heard.clear();
    ASSERT_NO_FATAL_FAILURE(bind());
    // Destroying the older connection must not close a link that the newer one still uses; the
    // receipt printed next proves that it works.
    older.reset();
    EXPECT_TRUE(link->isOpen());
    // No receipt information was saved in this test, so this also shows that a job completes
    // without it.
    EXPECT_TRUE(print(cart("Ann", false)).first);
}

}  // namespace

namespace {

// Two printer objects bound to one printer (a screen set up again while the
// old one's job still runs) share its link: their receipts go out one after
// the other, not mixed.
TEST_F(ReceiptPrintingTest, ReceiptsOfTwoPrinterObjectsForOnePrinterAreNotMixed) {
    ASSERT_NO_FATAL_FAILURE(saveReceiptInfo(false, false));
    // The hold is in the shared link, so a command from either printer object ends it.
    auto held = std::make_shared<HeldPrinterLink>();
    link = held;
    dev::PrinterConnection::registerLink("SN-1", link);
    ASSERT_NO_FATAL_FAILURE(bind());
    auto second =
        std::dynamic_pointer_cast<tq::TQKZebraPrinter>(tq::TQKPrinterFactory::printerForProfile("zebra"));
    ASSERT_TRUE(second);
    second->bindToPrinterWithSerialNumber("SN-1");
    // The second printer has no delegate set, so its status is watched instead of a list of
    // changes.
    ASSERT_TRUE(fnd::testing::runUntil([&] { return second->status() == tq::TQKPrinter::kStatusOnline; }));
    auto noLogo = config();
    noLogo->setValueForKey("embeddedLogo", fnd::Value(""));
    held->holdAfterNextSend();
    std::vector<std::pair<bool, std::string>> outcomes;
    const auto record = [&](bool ok, const std::string& message) { outcomes.emplace_back(ok, message); };
    printer->printReceiptForItem(cart("Ann", false), noLogo, record);
    // Asked for while the first job is held. A queue kept per printer object would let Bob's
    // header in here.
    second->printReceiptForItem(cart("Bob", false), noLogo, record);
    ASSERT_TRUE(fnd::testing::runUntil([&] { return outcomes.size() == 2; }, 20));
    const auto completed = std::make_pair(true, std::string("Print job completed"));
    EXPECT_EQ(outcomes, (std::vector<std::pair<bool, std::string>>{completed, completed}));
    const auto records = held->records();
    ASSERT_EQ(records.size(), 8u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const bool header = records[i].text.find("^FDCustomer Information^FS") != std::string::npos;
        EXPECT_EQ(header, i % 4 == 0) << i;
    }
    EXPECT_NE(records[0].text.find("^FDAnn^FS"), std::string::npos);
    EXPECT_NE(records[4].text.find("^FDBob^FS"), std::string::npos);
    // TearDown unbinds only the fixture's printer, so this one has to be unbound here.
    second->unbind();
}

// A job under way when the host unbinds, or binds another printer, sends
// nothing more (the rest of one receipt never reaches the next printer), fails
// with a reason, and its status changes do not overwrite the unbinding's
// "Printer Offline" or the newer binding's own status.
TEST_F(ReceiptPrintingTest, AJobOutlivedByItsBindingSendsNoMoreAndReportsNothing) {
    ASSERT_NO_FATAL_FAILURE(saveReceiptInfo(false, false));
    for (const bool bindAnother : {false, true}) {
        SCOPED_TRACE(bindAnother ? "another printer bound" : "unbound");
        // Ends the binding left by the previous pass; the drain and clear below then remove its
        // last status change.
        printer->unbind();
        auto gated = std::make_shared<ReceiptGatedPrinterLink>();
        link = gated;
        dev::PrinterConnection::registerLink("SN-1", link);
        auto next = std::make_shared<dev::FakePrinterLink>();
        // Registered in both passes, so that its records can be checked for stray commands even
        // when it is not bound.
        dev::PrinterConnection::registerLink("SN-2", next);
        fnd::testing::drainMainQueue();
        statuses->heard.clear();
        ASSERT_NO_FATAL_FAILURE(bind());
        auto noLogo = config();
        noLogo->setValueForKey("embeddedLogo", fnd::Value(""));
        gated->arm();
        std::optional<std::pair<bool, std::string>> outcome;
        printer->printReceiptForItem(cart("Ann", false), noLogo, [&](bool ok, const std::string& message) {
            outcome = std::make_pair(ok, message);
        });
        // The job has now sent its first command and is stopped within send, so the unbinding
        // below surely falls in the middle of a receipt.
        ASSERT_TRUE(fnd::testing::runUntil([&] { return gated->holding(); }, 20));
        // Has to return while the job is still held, as the gate is opened further down on this
        // same thread.
        printer->unbind();
        if (bindAnother) {
            printer->bindToPrinterWithSerialNumber("SN-2");
            ASSERT_TRUE(fnd::testing::runUntil(
                [&] { return printer->status() == tq::TQKPrinter::kStatusOnline && next->isOpen(); }, 20));
        }
        gated->release();
        ASSERT_TRUE(fnd::testing::runUntil([&] { return outcome.has_value(); }, 20));
        // The same reason in both passes: the job belongs to the ended binding, even when another
        // printer is bound by now.
        EXPECT_EQ(outcome, std::make_pair(false, std::string("No printer is bound")));
        // Just the command already recorded when the gate closed; the other three formats are
        // dropped.
        EXPECT_EQ(gated->records().size(), 1u);
        EXPECT_TRUE(next->records().empty());
        // Delivers any change the ended job may have queued, so that the checks below would see it
        // overwrite the current status.
        fnd::testing::drainMainQueue();
        const auto expected = bindAnother ? std::make_pair(2, std::string("Printer online"))
                                          : std::make_pair(0, std::string("Printer Offline"));
        EXPECT_EQ(printer->status(), expected.first);
        EXPECT_EQ(printer->lastStatusMessage(), expected.second);
        ASSERT_FALSE(statuses->heard.empty());
        EXPECT_EQ(statuses->heard.back(), expected);
    }
}

}  // namespace

namespace {

// A printer that takes part of a receipt and goes silent, or is cut: the
// closing status query fails on that connection, and a "ready" heard on the
// next one says nothing of the receipt. The job fails with a reason; a
// retry prints the receipt once, whole, on a new connection.
TEST_F(ReceiptPrintingTest, AReceiptWhoseConnectionFailedIsNeverReportedPrinted) {
    ASSERT_NO_FATAL_FAILURE(saveReceiptInfo(false, false));
    auto noLogo = config();
    noLogo->setValueForKey("embeddedLogo", fnd::Value(""));
    using Failure = devtest::LoopbackPrinter::Failure;
    for (const auto failure : {Failure::Silent, Failure::Reset}) {
        SCOPED_TRACE(failure == Failure::Silent ? "silent" : "cut");
        // Ends the earlier pass's connection, if there was one, before a new loopback printer
        // takes over the serial number.
        printer->unbind();
        devtest::LoopbackPrinter network(
            devtest::LoopbackPrinter::statusReply(false, false, false, false, false, false));
        ASSERT_GT(network.port(), 0);
        dev::PrinterConnection::registerLink("SN-1",
                                             std::make_shared<dev::TcpPrinterLink>("127.0.0.1", network.port(), 2));
        fnd::testing::drainMainQueue();
        statuses->heard.clear();
        ASSERT_NO_FATAL_FAILURE(bind());
        // After the job's status query and part of its first label format.
        network.failAfter(100, failure);
        std::optional<std::pair<bool, std::string>> outcome;
        printer->printReceiptForItem(cart("Ann", false), noLogo, [&](bool ok, const std::string& message) {
            outcome = std::make_pair(ok, message);
        });
        // The bound is far above the link's time-out of 2, as a silent printer is noticed only
        // when that runs out.
        ASSERT_TRUE(fnd::testing::runUntil([&] { return outcome.has_value(); }, 60));
        EXPECT_FALSE(outcome->first) << outcome->second;
        EXPECT_FALSE(outcome->second.empty());
        fnd::testing::drainMainQueue();
        EXPECT_EQ(printer->status(), tq::TQKPrinter::kStatusError);

        // Emptied so that the wait for the retry does not end at once on the first job's outcome.
        outcome.reset();
        printer->printReceiptForItem(cart("Ann", false), noLogo, [&](bool ok, const std::string& message) {
            outcome = std::make_pair(ok, message);
        });
        ASSERT_TRUE(fnd::testing::runUntil([&] { return outcome.has_value(); }, 60));
        EXPECT_EQ(*outcome, std::make_pair(true, std::string("Print job completed")));
        // Closes the retry's connection, so that its session is complete when it is read.
        printer->unbind();
        // The failed connection, then the retry's: its query, the receipt's
        // four label formats, its closing query. Nothing of the failed job
        // went out on it.
        const auto sessions = network.waitForSessions(2, 60);
        ASSERT_EQ(sessions.size(), 2u);
        const std::string& retry = sessions[1];
        // rfind at position 0 tests for a prefix: the connection opens with a status query and the
        // first format follows directly, with no remains of the broken one between them.
        EXPECT_EQ(retry.rfind("~HS^XA", 0), 0u) << retry.substr(0, 40);
        // Four formats, one customer heading and two queries mean one whole receipt. A resent part
        // of the failed job would raise one of these counts.
        EXPECT_EQ(occurrences(retry, "^XA"), 4u);
        EXPECT_EQ(occurrences(retry, "^FDCustomer Information^FS"), 1u);
        EXPECT_EQ(occurrences(retry, "~HS"), 2u);
        EXPECT_EQ(retry.substr(retry.size() - 6), "^XZ~HS");
    }
}

// A printer that took a job and went silent holds only its own queue: a
// healthy printer's receipt goes out meanwhile.
TEST_F(ReceiptPrintingTest, APrinterGoneSilentHoldsNoOtherPrintersReceipt) {
    ASSERT_NO_FATAL_FAILURE(saveReceiptInfo(false, false));
    ASSERT_NO_FATAL_FAILURE(bind());  // the healthy printer, SN-1
    devtest::LoopbackPrinter network(devtest::LoopbackPrinter::statusReply(false, false, false, false, false, false));
    ASSERT_GT(network.port(), 0);
    // A time-out far beyond the test's bound: only the silent printer's own
    // job waits it out, until its unbinding ends it.
    dev::PrinterConnection::registerLink("SN-2",
                                         std::make_shared<dev::TcpPrinterLink>("127.0.0.1", network.port(), 600));
    auto silent =
        std::dynamic_pointer_cast<tq::TQKZebraPrinter>(tq::TQKPrinterFactory::printerForProfile("zebra"));
    ASSERT_TRUE(silent);
    silent->bindToPrinterWithSerialNumber("SN-2");
    ASSERT_TRUE(fnd::testing::runUntil([&] { return silent->status() == tq::TQKPrinter::kStatusOnline; }));
    auto noLogo = config();
    noLogo->setValueForKey("embeddedLogo", fnd::Value(""));
    // Set after the binding, so the binding succeeds and the job is the one that gets stuck.
    network.failAfter(100, devtest::LoopbackPrinter::Failure::Silent);
    std::optional<std::pair<bool, std::string>> silentOutcome, healthyOutcome;
    silent->printReceiptForItem(cart("Ann", false), noLogo, [&](bool ok, const std::string& message) {
        silentOutcome = std::make_pair(ok, message);
    });
    // Its job's status query answered: the job runs, and now waits.
    ASSERT_TRUE(network.waitForQueries(2));
    printer->printReceiptForItem(cart("Bob", false), noLogo, [&](bool ok, const std::string& message) {
        healthyOutcome = std::make_pair(ok, message);
    });
    // An EXPECT, so that after a failure the test still goes on to unbind the silent printer and
    // its job does not stay waiting.
    EXPECT_TRUE(fnd::testing::runUntil([&] { return healthyOutcome.has_value(); }, 60))
        << "the healthy printer's receipt waits behind the silent one's";
    // Shows that the silent job really was still waiting when the healthy one finished, not that
    // it had simply ended first.
    EXPECT_FALSE(silentOutcome.has_value());
    EXPECT_EQ(healthyOutcome, std::make_optional(std::make_pair(true, std::string("Print job completed"))));
    EXPECT_EQ(link->records().size(), 4u);
    // Unbinding ends the wait long before the time-out of 600, and the job then completes as
    // failed instead of leaving its caller without an answer.
    silent->unbind();
    ASSERT_TRUE(fnd::testing::runUntil([&] { return silentOutcome.has_value(); }, 60));
    EXPECT_FALSE(silentOutcome->first);
}

// Done on the printer screen while the printer is switched off: the unbinding
// returns at once, and the connect under way is given up, its socket closed
// as it ends.
TEST_F(ReceiptPrintingTest, UnbindingDoesNotWaitOutAConnectUnderWay) {
    devtest::SwitchedOffPrinter off;
    // The test depends on new connects being left unanswered; otherwise the binding would finish
    // and there would be nothing to give up.
    ASSERT_TRUE(off.full());
    // Its own connects left waiting: one, or more on a loaded machine.
    const std::size_t own = off.waitingConnects();
    ASSERT_GE(own, 1u);
    auto network = std::make_shared<dev::TcpPrinterLink>("127.0.0.1", off.port(), 600);
    dev::PrinterConnection::registerLink("SN-1", network);
    printer->bindToPrinterWithSerialNumber("SN-1");
    ASSERT_TRUE(fnd::testing::runUntil([&] { return off.waitingConnects() > own; }, 60)) << "no connect under way";

    // Runs on another thread so that the time it takes can be bounded. Waiting inside unbind for
    // the connect would exceed the 30 seconds, given the link's time-out of 600.
    auto done = std::async(std::launch::async, [&] { printer->unbind(); });
    const bool returned = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the unbinding waits for the connect";
    EXPECT_EQ(printer->status(), tq::TQKPrinter::kStatusOffline);
    // Lets the waiting connects in until one turns out to be closed, which has to be the
    // printer's, as the connects made by the helper itself stay open.
    EXPECT_TRUE(off.letInUntilOneIsClosed(60)) << "the connect given up kept its socket";
    // Unbinding must have ended before TearDown unbinds the same printer again.
    done.wait();
    EXPECT_FALSE(network->isOpen());
    // Background work is finished first and the main queue drained after it, since that work may
    // still queue a status change.
    fnd::testing::waitUntilIdle();
    fnd::testing::drainMainQueue();
    ASSERT_FALSE(statuses->heard.empty());
    EXPECT_EQ(statuses->heard.back(), std::make_pair(0, std::string("Printer Offline")));
}

}  // namespace
