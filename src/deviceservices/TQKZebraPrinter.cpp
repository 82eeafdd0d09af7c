/*
 * Turns a cart and a print configuration into ZPL label formats and sends them to a bound printer,
 * with status messages going to a delegate on the main queue. Binding opens a connection on a
 * background queue, makes the printer and asks its status. A print job waits its turn on the queue
 * of its serial number, requires an online status, sends logo, header, body, summary, footer and
 * signature in that order, then waits for the printer to be ready again. `binding_` is a counter
 * raised by bind and unbind; work started under an older number stops reporting and sending.
 * `mutex_` guards the binding, the printer, its connection and the running jobs.
 */
#include "deviceservices/TQKZebraPrinter.h"

#include <cstdio>
#include <future>
#include <map>
#include <utility>
#include <vector>

#include "core/TQCLog.h"
#include "datamodel/TQMItem.h"
#include "device/Printer.h"
#include "device/PrinterConnection.h"
#include "deviceservices/TQKRemoteImageCache.h"
#include "foundation/Base64.h"
#include "foundation/Clock.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Text.h"
#include "graphics/ImageContext.h"
#include "statements/TQMStatementEvaluator.h"
#include "statements/functions/TQMNumberTextFunctions.h"
#include "store/TQMDataManager.h"

namespace tq {
namespace {

// Given to ^PW, in dots. The rules drawn with ^GB start at x 5 and are 595 wide, so they end at
// 600; change them together.
constexpr int kPageWidth = 600;
// The logo format spells the same figure out as "^LL150", so the two must change together.
constexpr int kLogoHeight = 150;
// finishJob sleeps one second before each query, so it waits about five seconds plus the time of
// the queries themselves.
constexpr int kStatusQueriesWhileWaiting = 5;
constexpr const char* kPrintFailed = "Error occurred while printing receipt";
constexpr const char* kPrintCompleted = "Print job completed";
constexpr const char* kConnectionLost =
    "The connection to the printer was lost while the receipt was sent; it may not have printed whole";

std::string number(int value) {
    return std::to_string(value);
}

// Nil and null both become "", so callers need only test for an empty string.
std::string textValue(const fnd::Value& value) {
    return value.isNilOrNull() ? std::string() : value.stringValue();
}

// The value of a statement for an item, as text; "" for none.
std::string statementText(const std::shared_ptr<TQMItem>& item, const std::string& statement) {
    // A setting absent from the configuration arrives here as "" and yields an empty text without
    // reaching the evaluator. The same holds for a line that has no receipt record.
    if (!item || statement.empty()) return {};
    TQMStatementEvaluator::installHooks();
    return textValue(TQMStatementEvaluator::valueForStatement(item, statement));
}

std::string fieldOf(const std::shared_ptr<TQMItem>& item, const char* field) {
    return item ? textValue(item->valueForKey(field)) : std::string();
}

// A block item or record from a list value.
std::shared_ptr<TQMItem> itemFromValue(const fnd::Value& value) {
    // An item is used as it stands and a dictionary is wrapped in a new item; anything else gives
    // null, which itemsFromList drops.
    if (auto item = value.objectAs<TQMItem>()) return item;
    if (value.isDictionary()) return TQMItem::initWithDict(value.dictionary());
    return nullptr;
}

// Keeps the order of the list but skips unusable entries, so the result can be shorter than the
// list. A value that is not a list gives no items, and the section prints without those rows.
std::vector<std::shared_ptr<TQMItem>> itemsFromList(const fnd::Value& list) {
    std::vector<std::shared_ptr<TQMItem>> items;
    if (!list.isArray()) return items;
    for (const auto& entry : list.array())
        if (auto item = itemFromValue(entry)) items.push_back(std::move(item));
    return items;
}

// "<field>:" for a label that has one, else "".
std::string labelOf(const std::shared_ptr<TQMItem>& entry) {
    const std::string field = fieldOf(entry, "field");
    return field.empty() ? std::string() : field + ":";
}

// Looks the record up in the shared store by the cart's "cartId". Without a cart or an id the
// result is null, and callers pass that on to fieldOf and itemsFromList paths that allow for it.
std::shared_ptr<TQMItem> receiptInfoFor(const std::shared_ptr<TQMItem>& cart) {
    const std::string cartId = fieldOf(cart, "cartId");
    if (cartId.empty()) return nullptr;
    return TQMDataManager::sharedInstance()->itemOfType("CartReceiptInfo", cartId);
}

// "^XA...^LL<length>..." with the length filled in once the section is built.
std::string withLength(const std::string& head, int length, const std::string& rest) {
    // The head must hold "^LL", as the position is used unchecked. "^XA^LL^MNN^LH0,0" with length
    // 150 becomes "^XA^LL150^MNN^LH0,0". The search covers the head alone, so printed text cannot
    // be mistaken for the command.
    std::string text = head;
    const auto at = text.find("^LL");
    text.insert(at + 3, number(length));
    return text + rest;
}

}  // namespace

std::shared_ptr<TQKZebraPrinter> TQKZebraPrinter::create() {
    // Objects must be owned by a shared_ptr: binding, printing and the logo step call
    // shared_from_this to stay alive on other queues.
    return std::shared_ptr<TQKZebraPrinter>(new TQKZebraPrinter());
}

namespace {
// One queue of jobs per printer, for every printer object: objects bound to
// one printer (a screen set up again, a printer chosen anew while the old
// object's job still runs) share its link, and their jobs must not mix on
// it; another printer's jobs never wait behind them. Waiting jobs hold no
// thread.
std::shared_ptr<fnd::DispatchQueue> jobQueueFor(const std::string& serialNumber) {
    static std::mutex mutex;
    // Left undestroyed on purpose of lifetime: jobs may still run while statics are torn down.
    // Entries are not removed, so a serial number keeps one queue for the life of the process.
    static auto* queues = new std::map<std::string, std::shared_ptr<fnd::DispatchQueue>>();
    std::lock_guard lock(mutex);
    auto& queue = (*queues)[serialNumber];
    if (!queue) queue = fnd::DispatchQueue::serial("com.tarvexlabs.tq.zebraPrinterJobs." + serialNumber);
    return queue;
}
}  // namespace

TQKZebraPrinter::TQKZebraPrinter() = default;

std::string TQKZebraPrinter::lastStatusMessage() const {
    std::lock_guard lock(mutex_);
    return lastMessage_;
}

// Builds the ^FD command for a text. "^" and "~" start printer commands, so a text holding either
// is sent with ^FH, which here makes the backslash introduce a hex code: "A^B" becomes
// "^FH\^FDA\5EB". The caller adds the closing ^FS.
std::string TQKZebraPrinter::fieldData(const std::string& value) {
    if (value.find_first_of("^~") == std::string::npos) return "^FD" + value;
    std::string escaped;
    for (const char c : value) {
        // 5E, 7E and 5C are the ASCII codes of the three characters. The backslash needs escaping
        // too once ^FH has made it the indicator; in a text without "^" or "~" it stays plain.
        if (c == '^')
            escaped += "\\5E";
        else if (c == '~')
            escaped += "\\7E";
        else if (c == '\\')
            escaped += "\\5C";
        else
            escaped += c;
    }
    return "^FH\\^FD" + escaped;
}

std::optional<gfx::Image> TQKZebraPrinter::decodeBase64ToImage(const std::string& text) {
    std::string_view body = text;
    if (body.rfind("data:", 0) == 0) {
        // In a data URL the content starts after the first comma: "data:image/png;base64,QUJD"
        // leaves "QUJD". Without a comma there is no content to decode.
        const auto comma = body.find(',');
        if (comma == std::string_view::npos) return std::nullopt;
        body = body.substr(comma + 1);
    }
    if (body.empty()) return std::nullopt;
    return TQMNumberTextFunctions::decodeBase64ToImage(std::string(body));
}

gfx::Image TQKZebraPrinter::imageWithImage(const gfx::Image& image, float height) {
    const fnd::Size size = image.size();
    const float factor = height / static_cast<float>(size.height);
    const float width = static_cast<float>(size.width) * factor;
    const float scaledHeight = static_cast<float>(size.height) * factor;
    gfx::ImageContext context(fnd::Size{width, scaledHeight}, false, 1);
    context.drawImage(image, fnd::Rect{{0, 0}, {width, scaledHeight}});
    return context.makeImage();
}

// --- status ------------------------------------------------------------------

void TQKZebraPrinter::updatePrinterStatus(int status, const std::string& message) {
    // Sets the status whatever the binding; work that may have been overtaken by a newer binding
    // goes through updateStatusForBinding instead.
    std::lock_guard lock(mutex_);
    setStatusLocked(status, message);
}

// Comparison and change happen under one lock, so no unbind can slip in between them. False tells
// the caller its binding is over and it should stop.
bool TQKZebraPrinter::updateStatusForBinding(std::uint64_t binding, int status, const std::string& message) {
    std::lock_guard lock(mutex_);
    if (binding_ != binding) return false;
    setStatusLocked(status, message);
    return true;
}

// The caller must hold `mutex_`. The delegate is kept weakly, but the queued block holds it
// strongly, so it lives until it has heard the message.
void TQKZebraPrinter::setStatusLocked(int status, const std::string& message) {
    // Set and queued under the lock: the delegate hears the changes in the
    // order they were made.
    status_ = status;
    lastMessage_ = message;
    if (auto delegate = delegate_.lock()) {
        fnd::DispatchQueue::main()->async(
            [delegate, status, message] { delegate->printerDidUpdateStatus(status, message); });
    }
}

// Copies printer and binding under the lock and asks the printer outside it, so a slow answer does
// not block bind or unbind. With no printer the status stays as it was.
void TQKZebraPrinter::getCurrentPrinterStatus() {
    std::shared_ptr<dev::Printer> printer;
    std::uint64_t binding;
    {
        std::lock_guard lock(mutex_);
        printer = printer_;
        binding = binding_;
    }
    if (!printer) return;
    // What the printer says is reported only while it is still the bound one.
    const auto report = [&](int status, const std::string& message) {
        updateStatusForBinding(binding, status, message);
    };
    fnd::Error error;
    const auto status = printer->currentStatus(&error);
    if (!status) {
        report(kStatusError, error.localizedDescription());
        return;
    }
    // The first condition that holds is the one reported: with the head open and the paper out,
    // the user reads about the head. When none holds, the previous status stays.
    if (status->isReadyToPrint)
        report(kStatusOnline, "Printer online");
    else if (status->isHeadOpen)
        report(kStatusError, "Printer head is open");
    else if (status->isHeadTooHot)
        report(kStatusError, "Printer head is too hot. Please let it cool down.");
    else if (status->isPaperOut)
        report(kStatusError, "Please refill printer with paper");
    else if (status->isRibbonOut)
        report(kStatusError, "Printer ribbon is out");
    else if (status->isReceiveBufferFull)
        report(kStatusError, "Receiver buffer full");
    else if (status->isPaused)
        report(kStatusError, "Printer is currently paused");
}

// Returns at once; progress and failure are heard through the status messages. The work runs on
// the global queue because opening a connection can block.
void TQKZebraPrinter::bindToPrinterWithSerialNumber(const std::string& serialNumber) {
    auto self = shared_from_this();
    std::uint64_t binding;
    {
        std::lock_guard lock(mutex_);
        // The new number makes older work stale. If one bind takes 1 and the next takes 2, the
        // remaining steps of the first find 2 instead of 1 and stop.
        binding = ++binding_;
        serialNumber_ = serialNumber;
    }
    fnd::DispatchQueue::global()->async([self, serialNumber, binding] {
        // Each step reports and keeps what it made only while this is still
        // the latest binding: an unbind or a newer binding has the last word.
        if (!self->updateStatusForBinding(binding, kStatusConnecting, "Connecting...")) return;
        auto connection = std::make_shared<dev::PrinterConnection>(serialNumber);
        {
            // The replaced connection closes after the lock is left.
            std::shared_ptr<dev::PrinterConnection> previous;
            // Both locals must be declared before the lock guard: locals are destroyed in reverse
            // order, so the guard releases the mutex before the old objects go.
            std::shared_ptr<dev::Printer> previousPrinter;
            std::lock_guard lock(self->mutex_);
            if (self->binding_ != binding) return;
            previous = std::exchange(self->connection_, connection);
            // Until the new printer is made there is none, so a status query or a send in between
            // finds no printer rather than the replaced one.
            previousPrinter = std::exchange(self->printer_, nullptr);
        }
        // Opened without the lock, so an unbind can get through meanwhile and close this
        // connection, which is already stored.
        if (!connection->open()) {
            self->updateStatusForBinding(binding, kStatusOffline, "Printer Offline");
            return;
        }
        if (!self->updateStatusForBinding(binding, kStatusConnecting, "Establishing connection...")) return;
        fnd::Error error;
        auto printer = dev::Printer::forConnection(connection, &error);
        {
            std::lock_guard lock(self->mutex_);
            if (self->binding_ != binding) return;
            self->printer_ = printer;
        }
        // An empty error domain means no reason was given, so a general message takes its place.
        if (!printer) {
            self->updateStatusForBinding(binding, kStatusError,
                                         error.domain().empty()
                                             ? std::string("Unable to establish a connection to the printer")
                                             : error.localizedDescription());
            return;
        }
        // Connecting alone does not make the printer online; that status comes from its own answer
        // to this query.
        self->getCurrentPrinterStatus();
    });
}

void TQKZebraPrinter::unbind() {
    std::shared_ptr<dev::PrinterConnection> connection;
    {
        std::lock_guard lock(mutex_);
        // Raised first, so a bind still under way on the global queue cannot store a printer or
        // report after this.
        ++binding_;
        serialNumber_.clear();
        printer_.reset();
        connection = std::move(connection_);
        // A host waiting for "online" must wait for the next binding.
        setStatusLocked(kStatusOffline, "Printer Offline");
    }
    // Closed after the lock is released, so other threads do not wait for the close.
    if (connection) connection->close();
}

// --- the job -----------------------------------------------------------------

std::shared_ptr<dev::Printer> TQKZebraPrinter::boundPrinter(ErrorSlot* error) const {
    // The address of a job's error slot is its key in `runningJobs_`, which is why the sending
    // methods need no other job argument. A null or unregistered slot skips the job checks and
    // needs only a bound printer.
    std::lock_guard lock(mutex_);
    const auto running = error ? runningJobs_.find(error) : runningJobs_.end();
    const Job* job = running == runningJobs_.end() ? nullptr : &running->second;
    // A job sends only to the binding it belongs to: after an unbind or a
    // newer binding, the rest of its receipt goes nowhere, not to another
    // printer.
    if (!printer_ || (job && job->binding != binding_)) {
        if (error) *error = fnd::Error::withDescription("TQKZebraPrinter", -1, "No printer is bound");
        return nullptr;
    }
    // Nor, once its connection is gone, the rest of it on the next one.
    if (job && job->connection && printer_->connection() != job->connection) {
        *error = fnd::Error::withDescription("TQKZebraPrinter", -2, kConnectionLost);
        return nullptr;
    }
    // The caller gets a shared reference, so the printer outlives an unbind that happens during
    // the send.
    return printer_;
}

// Reports under the binding the job started with, so a job left behind cannot overwrite the status
// of a newer binding. For an unregistered slot the current binding is used.
void TQKZebraPrinter::reportForJob(const ErrorSlot& job, int status, const std::string& message) {
    std::uint64_t binding;
    {
        std::lock_guard lock(mutex_);
        const auto running = runningJobs_.find(&job);
        binding = running == runningJobs_.end() ? binding_ : running->second.binding;
    }
    updateStatusForBinding(binding, status, message);
}

// Until this is called the job has no connection recorded, and boundPrinter checks its binding
// alone.
void TQKZebraPrinter::noteJobConnection(const ErrorSlot& job) {
    std::lock_guard lock(mutex_);
    const auto running = runningJobs_.find(&job);
    if (running != runningJobs_.end() && printer_) running->second.connection = printer_->connection();
}

// Says false when there is nothing to compare, which includes an unbound printer; for a job that
// case shows up as the error boundPrinter writes on the next send.
bool TQKZebraPrinter::jobConnectionLost(const ErrorSlot& job) const {
    std::lock_guard lock(mutex_);
    const auto running = runningJobs_.find(&job);
    if (running == runningJobs_.end() || !running->second.connection || !printer_) return false;
    return printer_->connection() != running->second.connection;
}

void TQKZebraPrinter::sendCommand(const std::string& text, ErrorSlot& error) {
    // Every label format selects UTF-8 (^CI28) first: the texts are UTF-8,
    // and a printer left on its default code page prints them garbled. Field
    // data never holds a raw "^" (fieldData escapes it), so each "^XA" found
    // starts a format.
    std::string command;
    command.reserve(text.size() + 16);
    for (std::size_t from = 0;;) {
        const auto at = text.find("^XA", from);
        // Copies up to and including the "^XA" found, or the rest of the text when there are no
        // more. "^XA^LL240^XZ" goes out as "^XA^CI28^LL240^XZ".
        command.append(text, from, at == std::string::npos ? std::string::npos : at + 3 - from);
        if (at == std::string::npos) break;
        command += "^CI28";
        from = at + 3;
    }
    fnd::Error failure;
    // A failure replaces an earlier one and a success leaves the slot alone, so one failed step is
    // enough for finishJob to see an error at the end.
    if (auto printer = boundPrinter(&error); printer && !printer->sendCommand(command, &failure))
        error = failure;
}

void TQKZebraPrinter::printImage(const gfx::Image& image, int x, int y, int width, int height,
                                 ErrorSlot& error) {
    fnd::Error failure;
    if (auto printer = boundPrinter(&error);
        printer && !printer->printImage(image, x, y, width, height, false, &failure))
        error = failure;
}

void TQKZebraPrinter::printReceiptForItem(const std::shared_ptr<TQMItem>& cart,
                                          const std::shared_ptr<TQMItem>& config, Completion completion) {
    // The status query waits on the printer: never on the caller's (main)
    // thread. A printer's jobs run one after another on its own queue, so two
    // receipts never reach it mixed.
    auto self = shared_from_this();
    // Binding and serial number are read under one lock so that they belong together. They are
    // fixed now, at the request, and runJob compares the binding when the job's turn comes.
    std::uint64_t binding;
    std::string serialNumber;
    {
        std::lock_guard lock(mutex_);
        binding = binding_;
        serialNumber = serialNumber_;
    }
    jobQueueFor(serialNumber)->async(
        [self, binding, cart, config, completion] { self->runJob(binding, cart, config, completion); });
}

void TQKZebraPrinter::runJob(std::uint64_t binding, const std::shared_ptr<TQMItem>& cart,
                             const std::shared_ptr<TQMItem>& config, const Completion& completion) {
    // Shared because the logo step holds it across queues. Its address is the key in
    // `runningJobs_`, so the entry must be erased before the slot is freed, as happens at the end
    // of this method.
    auto job = std::make_shared<ErrorSlot>();
    {
        std::lock_guard lock(mutex_);
        if (binding_ != binding) {
            // Unbound or bound anew while it waited: not for this printer.
            fnd::DispatchQueue::main()->async([completion] {
                if (completion) completion(false, "No printer is bound");
            });
            return;
        }
        // Must be registered before anything is sent, or boundPrinter would not hold the job to
        // its binding. The connection is filled in later by noteJobConnection.
        runningJobs_[job.get()] = Job{binding, std::nullopt};
    }
    runJobOnBinding(job, cart, config, completion);
    std::lock_guard lock(mutex_);
    runningJobs_.erase(job.get());
}

void TQKZebraPrinter::runJobOnBinding(const std::shared_ptr<ErrorSlot>& job, const std::shared_ptr<TQMItem>& cart,
                                      const std::shared_ptr<TQMItem>& config, const Completion& completion) {
    // Asks afresh, since the last known status may date from before another job or a change at the
    // printer.
    getCurrentPrinterStatus();
    if (status_ != kStatusOnline) {
        // Not ready: the status message already says why; the caller hears it too.
        const std::string message = lastStatusMessage();
        fnd::DispatchQueue::main()->async([completion, message] {
            if (completion) completion(false, message);
        });
        return;
    }
    // The receipt goes out over the connection that answered "ready".
    noteJobConnection(*job);
    // This also moves the status off online, so finishJob has to hear a new "ready" before it can
    // call the job done.
    reportForJob(*job, kStatusPrinting, "Printing...");
    // The logo comes first and may be fetched: the job holds the queue until
    // it is printed, so no other job goes out meanwhile.
    auto logoDone = std::make_shared<std::promise<void>>();
    // The callback must run exactly once: without it the wait below would hold this printer's
    // queue for good, and a second set_value throws.
    auto logoPrinted = logoDone->get_future();
    printLogoWithConfig(config, job, [logoDone] { logoDone->set_value(); });
    logoPrinted.wait();
    // A section that fails leaves its error in the slot and the next ones are still tried;
    // finishJob judges the job as a whole.
    printHeaderWithConfig(config, cart, *job);
    printBodyWithConfig(config, cart, *job);
    printSummaryWithConfig(config, cart, *job);
    printFooterWithConfig(config, cart, *job);
    printSignatureWithConfig(config, cart, *job);
    finishJob(job, completion);
}

void TQKZebraPrinter::finishJob(const std::shared_ptr<ErrorSlot>& job, const Completion& completion) {
    // A "ready" heard on another connection than the receipt's says nothing
    // of the receipt: the waiting ends once the connection is gone.
    for (int queries = 0;
         status_ != kStatusOnline && queries < kStatusQueriesWhileWaiting && !jobConnectionLost(*job); ++queries) {
        // Sleeps before asking, to give the printer time to work. If it is ready at the third
        // query, the loop ends after about three seconds.
        fnd::Clock::current().sleepFor(1);
        getCurrentPrinterStatus();
    }
    bool success = true;
    std::string message = kPrintCompleted;
    // The order sets which reason the caller hears: a recorded send error first, then a lost
    // connection, then the last status message.
    if (*job) {
        success = false;
        message = (*job)->localizedDescription();
    } else if (jobConnectionLost(*job)) {
        // Silent or cut while the receipt went out: it may not be whole.
        success = false;
        message = kConnectionLost;
    } else if (status_ != kStatusOnline) {
        // Never ready again: the job cannot be called done.
        success = false;
        message = lastStatusMessage();
    }
    // The status line gets a fixed text for success or failure, while the completion gets the
    // particular reason.
    reportForJob(*job, success ? kStatusOnline : kStatusError, success ? kPrintCompleted : kPrintFailed);
    fnd::DispatchQueue::main()->async([completion, success, message] {
        if (completion) completion(success, message);
    });
}

// --- sections ----------------------------------------------------------------

void TQKZebraPrinter::printLogoWithConfig(const std::shared_ptr<TQMItem>& config,
                                          std::shared_ptr<ErrorSlot> error, std::function<void()> callback) {
    const std::string logo = fieldOf(config, "embeddedLogo");
    // The callback goes to the global queue on each path, so it does not depend on the job's own
    // queue, whose thread is blocked in the wait.
    auto onGlobal = [callback] { fnd::DispatchQueue::global()->async(callback); };
    if (logo.empty()) {
        onGlobal();
        return;
    }
    auto self = shared_from_this();
    TQKRemoteImageCache::sharedInstance().imageForNameOrUrlString(
        logo, [self, error, callback, onGlobal](const std::optional<gfx::Image>& image) {
            // A logo that cannot be had does not stop the receipt. The height test also keeps
            // imageWithImage from dividing by zero.
            if (!image || image->size().height <= 0) {
                onGlobal();
                return;
            }
            const gfx::Image scaled = imageWithImage(*image, kLogoHeight);
            // Web images complete on the main queue, and sending may block, so the printing moves
            // to the global queue.
            fnd::DispatchQueue::global()->async([self, error, callback, scaled] {
                // The print width is a whole number of dots, the logo's own.
                const int width = static_cast<int>(scaled.size().width);
                // This format carries no fields; it sets the width and length for the image sent
                // next. A 300 by 100 logo gives ^PW450.
                self->sendCommand("^XA^POI^PW" + number(width) + "^LL150^XZ", *error);
                self->printImage(scaled, 0, 0, width, kLogoHeight, *error);
                // Called after the image has been sent, so the header cannot get ahead of the
                // logo.
                callback();
            });
        });
}

void TQKZebraPrinter::printHeaderWithConfig(const std::shared_ptr<TQMItem>& config,
                                            const std::shared_ptr<TQMItem>& cart, ErrorSlot& error) {
    std::string body =
        "^FO180,25^A0,N,45,45" + fieldData(statementText(cart, fieldOf(config, "title"))) + "^FS";
    body += "^FO5,95^A0,N,32,32" + fieldData("Customer Information") + "^FS";
    // `y` is the top of the next row and ends as the label length. Two customer rows stand at 135
    // and 175, the sales heading at 240, one sales row at 280, and the length is 320.
    int y = 135;
    for (const auto& entry :
         itemsFromList(config ? config->valueForKey("customerInfoFields") : fnd::Value())) {
        body += "^FO5," + number(y) + "^A0,N,25,25" + fieldData(labelOf(entry)) + "^FS^FO150," + number(y) +
                "^A0,N,25,25" + fieldData(statementText(cart, fieldOf(entry, "statement"))) + "^FS";
        y += 40;
    }
    body += "^FO5," + number(y + 25) + "^A0,N,32,32" + fieldData("Sales Information") + "^FS";
    y += 65;
    for (const auto& entry : itemsFromList(config ? config->valueForKey("salesInfoFields") : fnd::Value())) {
        body += "^FO5," + number(y) + "^A0,N,25,25" + fieldData(fieldOf(entry, "field") + ":") +
                "^FS^FO150," + number(y) + "^A0,N,25,25" +
                fieldData(statementText(cart, fieldOf(entry, "statement"))) + "^FS";
        y += 40;
    }
    // Sets the page width again because the logo format before it set the width to the logo's own.
    sendCommand(withLength("^XA^POI^PW" + number(kPageWidth) + "^MNN^LL^LH0,0", y, body + "^XZ"), error);
}

void TQKZebraPrinter::printBodyWithConfig(const std::shared_ptr<TQMItem>& config,
                                          const std::shared_ptr<TQMItem>& cart, ErrorSlot& error) {
    // The texts of a row come from the cart line, its amounts from the receipt record with the
    // same client id. When two records share an id, the later one is kept.
    std::map<std::string, std::shared_ptr<TQMItem>> records;
    if (auto info = receiptInfoFor(cart)) {
        for (const auto& record : itemsFromList(info->valueForKey("lineItems")))
            records[fieldOf(record, "cartLineItemClientId")] = record;
    }
    const fnd::Value lines = cart ? cart->valueForKey(fieldOf(config, "lineItemField")) : fnd::Value();
    // Only logged: the column heads and rules still print, with no rows between them.
    if (!lines.isArray()) TQLog("zebra receipt: line item field is not an array type");

    std::string body = "^FO5,0^A0,N,30,30" + fieldData("Item") + "^FS^FO400,0^A0,N,25,25" +
                       fieldData("Price") + "^FS^FO5,25^GB595,5,5,B,0^FS";
    int y = 50;
    for (const auto& line : itemsFromList(lines)) {
        std::shared_ptr<TQMItem> record;
        const std::string clientId = line->header() ? line->header()->clientId() : std::string();
        // The id in the line's header comes first and the "h_clientId" field stands in when that
        // is empty. With no match the record stays null and the amounts print blank.
        const auto found = records.find(clientId.empty() ? fieldOf(line, "h_clientId") : clientId);
        if (found != records.end()) record = found->second;

        const std::string title =
            fnd::text::firstCharacters(statementText(line, fieldOf(config, "lineItemTitle")), 35);
        body += "^FO5," + number(y) + "^A0,N,20,20" + fieldData(title) + "^FS^FO400," + number(y) +
                "^A0,N,20,20" + fieldData(statementText(record, fieldOf(config, "lineItemValueOne"))) + "^FS";
        const std::string subtitle =
            fnd::text::firstCharacters(statementText(line, fieldOf(config, "lineItemSubtitle")), 50);
        body += "^FO5," + number(y + 30) + "^A0,N,17,17" + fieldData(subtitle) + "^FS^FO400," +
                number(y + 30) + "^A0,N,17,17" +
                fieldData(statementText(record, fieldOf(config, "lineItemValueTwo"))) + "^FS";
        const std::string discount = statementText(record, fieldOf(config, "lineItemDiscountDescription"));
        const std::string valueThree = statementText(record, fieldOf(config, "lineItemValueThree"));
        // The third text line needs both its description and its amount; with either missing it is
        // left out and the row takes 60 dots instead of 90.
        if (!discount.empty() && !valueThree.empty()) {
            body += "^FO5," + number(y + 60) + "^A0,N,17,17" + fieldData(discount) + "^FS^FO400," +
                    number(y + 60) + "^A0,N,17,17" + fieldData(valueThree) + "^FS";
            y += 90;
        } else {
            y += 60;
        }
    }
    // After a plain row and one with a discount, `y` has gone from 50 to 110 to 200: the closing
    // rule stands at 200 and the label is 225 long.
    body += "^FO5," + number(y) + "^GB595,5,5,B,0^FS^XZ";
    sendCommand(withLength("^XA^MNN^LL^LH0,0", y + 25, body), error);
}

void TQKZebraPrinter::printSummaryWithConfig(const std::shared_ptr<TQMItem>& config,
                                             const std::shared_ptr<TQMItem>& cart, ErrorSlot& error) {
    std::string body = "^FO5,0^A0,N,37,37" + fieldData(fieldOf(config, "summaryLabel")) +
                       "^FS^FO400,0^A0,N,37,37" +
                       fieldData(statementText(cart, fieldOf(config, "summaryStatement"))) + "^FS";
    body += "^FO220,60^A0,N,32,32" + fieldData("Summary") + "^FS";
    int y = 100;
    const auto entries = itemsFromList(config ? config->valueForKey("summaryFields") : fnd::Value());
    // Two entries share a row. Five entries make rows at 100, 140 and 180, the last with its left
    // half alone, and the length is 260.
    for (std::size_t i = 0; i < entries.size(); i += 2) {
        body += "^FO80," + number(y) + "^A0,N,25,25" + fieldData(labelOf(entries[i])) + "^FS^FO225," +
                number(y) + "^A0,N,25,25" + fieldData(statementText(cart, fieldOf(entries[i], "statement"))) +
                "^FS";
        if (i + 1 < entries.size()) {
            body += "^FO295," + number(y) + "^A0,N,25,25" + fieldData(labelOf(entries[i + 1])) +
                    "^FS^FO445," + number(y) + "^A0,N,25,25" +
                    fieldData(statementText(cart, fieldOf(entries[i + 1], "statement"))) + "^FS";
        }
        y += 40;
    }
    sendCommand(withLength("^XA^POI^PW" + number(kPageWidth) + "^MNN^LL^LH0,0", y + 40, body + "^XZ"), error);
}

void TQKZebraPrinter::printFooterWithConfig(const std::shared_ptr<TQMItem>& config,
                                            const std::shared_ptr<TQMItem>& cart, ErrorSlot& error) {
    std::string body;
    int y = 0;
    // "reviewMessage" is itself evaluated on the cart; it is not a setting of the configuration.
    // When there is a message, the bar code moves down from 0 to 90.
    const std::string review = statementText(cart, "reviewMessage");
    if (!review.empty()) {
        body +=
            "^FO15,0^A0,N,20,20^FB550,4,0,C,0 " + fieldData(fnd::text::firstCharacters(review, 50)) + "^FS";
        y = 90;
    }
    // ^B3 is Code 39, here 105 dots high with its readable text below, so what follows must leave
    // room for both.
    body += "^FO20," + number(y) + "^BY3,3,10^B3N,N,105,Y,N" +
            fieldData(statementText(cart, fieldOf(config, "barcodeData"))) + "^FS";
    struct Footer {
        const char* field;
        // Distance from the top of the previous printed block to this one; `lines` is the most
        // lines ^FB may use for the text.
        int advance;
        int lines;
    };
    for (const Footer& footer : {Footer{"footerOne", 180, 4}, Footer{"footerTwo", 120, 4},
                                 Footer{"footerThree", 80, 3}, Footer{"footerFour", 80, 3}}) {
        const std::string text = statementText(cart, fieldOf(config, footer.field));
        // An empty footer takes no room. With no review message and only the first and third
        // footers set, they stand at 180 and 260 and the label is 320 long.
        if (text.empty()) continue;
        y += footer.advance;
        body += "^FO15," + number(y) + "^A0,N,20,20^FB550," + number(footer.lines) + ",0,C,0 " +
                fieldData(fnd::text::firstCharacters(text, 140)) + "^FS";
    }
    sendCommand(withLength("^XA^LL^MNN^LH0,0", y + 60, body + "^XZ"), error);
}

void TQKZebraPrinter::printSignatureWithConfig(const std::shared_ptr<TQMItem>& config,
                                               const std::shared_ptr<TQMItem>& cart, ErrorSlot& error) {
    const auto info = receiptInfoFor(cart);
    std::string signature = fieldOf(cart, "embeddedSignature");
    // The cart's own signature wins over the one in the receipt record. With neither, the whole
    // section is skipped, the signer's name included.
    if (signature.empty()) signature = fieldOf(info, "embeddedSignature");
    if (signature.empty()) return;
    const auto image = decodeBase64ToImage(signature);
    sendCommand("^XA^LL240^XZ", error);
    // Printed at 500 by 200 whatever the picture's own proportions, which fits the 240 dots set
    // just before.
    if (image)
        printImage(*image, 25, 0, 500, 200, error);
    else
        TQLog("zebra receipt: the signature is not an image");
    // The name line needs the receipt record, since the statement is evaluated on that record and
    // not on the cart.
    if (!info || fieldOf(info, "signatureName").empty()) return;
    std::string statement = fieldOf(config, "signedByStatement");
    if (statement.empty()) statement = "Signed By: signatureName";
    const std::string text = statementText(info, statement);
    sendCommand("^XA^LL150^MNN^LH0,0^FO5,0^A0,N,20,20^FB550,2,0,C,0 " + fieldData(text) + "^FS^XZ", error);
}

}  // namespace tq
