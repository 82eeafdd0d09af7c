#include "zelmore/TQMLoggingAPI.h"

#include <algorithm>

#include "core/CredentialPolicy.h"
#include "core/TQCDBZelmoreLogWriter.h"
#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/StoreServices.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "datamodel/TQMUserServices.h"
#include "foundation/Base64.h"
#include "foundation/Bundle.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Clock.h"
#include "foundation/Console.h"
#include "foundation/DeviceInfo.h"
#include "foundation/FileLocations.h"
#include "foundation/Files.h"
#include "foundation/UserDefaults.h"
#include "net/HttpRequest.h"
#include "store/TQMDataManager.h"
#include "zelmore/TQMLogDetail.h"
#include "zelmore/TQMLogFile.h"
#include "zelmore/TZCSyncController.h"

namespace tq {

namespace {

constexpr double kMetricPostTimeoutSeconds = 30;

struct MetricsServerSetting {
    std::mutex mutex;
    std::optional<std::string> url;
};
MetricsServerSetting& metricsServerSetting() {
    static MetricsServerSetting setting;
    return setting;
}

std::shared_ptr<TQMDataManager> loggingStore() {
    auto store = std::dynamic_pointer_cast<TQMDataManager>(StoreServices::shared());
    return store ? store : TQMDataManager::sharedInstance();
}

// userId, logId and deviceId, as every log item carries them.
void fillLogIdentity(TQMItem& item) {
    if (auto user = TQMUserServices::systemUser()) item.setValueForKey("userId", user->valueForKey("userId"));
    item.setValueForKey("logId", fnd::Value(TQMItem::generateId()));
    item.setValueForKey("deviceId", fnd::Value(fnd::DeviceInfo::current().vendorIdentifier()));
}

std::shared_ptr<TQMItem> logFileItem(const fnd::Data& data, const fnd::Date& timeStamp, const std::string& summary,
                                     const std::string& fileType) {
    auto item = TQMLoggingAPI::createNewLog("LogFileDetail");
    if (!item) return nullptr;
    item->setValueForKey("data", fnd::Value(fnd::base64Encode(data, 64)));
    item->setValueForKey("summary", fnd::Value(summary));
    item->setValueForKey("fileDate", fnd::Value(timeStamp));
    item->setValueForKey("fileType", fnd::Value(fileType));
    fillLogIdentity(*item);
    return item;
}

}  // namespace

std::shared_ptr<TQMLoggingAPI> TQMLoggingAPI::sharedInstance() {
    static std::once_flag once;
    // Never destroyed: the dispatch pool's threads outlive main().
    static auto& instance = *new std::shared_ptr<TQMLoggingAPI>();
    std::call_once(once, [] {
        instance = std::make_shared<TQMLoggingAPI>();
        TQCDBZelmoreLogWriter::sharedInstance()->setMetricLogSender(instance);
        registerClasses();
    });
    return instance;
}

void TQMLoggingAPI::setMetricsServerUrl(std::optional<std::string> url) {
    auto& setting = metricsServerSetting();
    std::lock_guard lock(setting.mutex);
    setting.url = std::move(url);
}

std::optional<std::string> TQMLoggingAPI::metricsServerUrl() {
    {
        auto& setting = metricsServerSetting();
        std::lock_guard lock(setting.mutex);
        if (setting.url && !setting.url->empty()) return setting.url;
    }
    auto bundle = fnd::Bundle::main();
    const fnd::Value configured = bundle ? bundle->infoValue("TQMMetricsServerURL") : fnd::Value();
    if (configured.isString() && !configured.string().empty()) return configured.string();
    return std::nullopt;
}

std::string TQMLoggingAPI::uxMetricsLogsFileName() { return fnd::FileLocations::cachesDir() + "/uxLog.log"; }

bool TQMLoggingAPI::lastLogTransmissionFailed() { return fnd::Files::exists(uxMetricsLogsFileName()); }

bool TQMLoggingAPI::isPostInFlight() const {
    std::lock_guard lock(mutex_);
    return inFlight_;
}

void TQMLoggingAPI::sendLogItemsToServer(const fnd::Array& items) {
    if (!metricsServerUrl()) {
        // It could never be sent; keeping it would only stall the logger.
        TQLog("No metrics server configured; %lu usage metrics dropped", static_cast<unsigned long>(items.size()));
        return;
    }
    auto json = TQMJsonSerialization::serializeJsonObjectToData(fnd::Value(items));
    if (!json) return;
    {
        std::lock_guard lock(mutex_);
        const std::string path = uxMetricsLogsFileName();
        fnd::Files::remove(path);
        fnd::Files::createDirectory(fnd::FileLocations::cachesDir(), true, fnd::Files::kPrivateFolderMode);
        if (!fnd::Files::writeAtomic(path, *json, fnd::Files::kPrivateMode)) return;
        ++generation_;
    }
    postFile();
}

void TQMLoggingAPI::sendLogItemsToServer() { postFile(); }

void TQMLoggingAPI::postFile() {
    auto url = metricsServerUrl();
    if (!url) return;
    auto& controller = TZCSyncController::sharedInstance();
    const auto token = controller.loginToken();
    // Refused: the batch file stays for a later try (a changed setting).
    if (token && !token->empty() && !credentialsMayGoTo(*url + "/sendLog")) return;
    std::uint64_t generation = 0;
    std::optional<fnd::Data> bytes;
    {
        std::lock_guard lock(mutex_);
        if (inFlight_) return;
        bytes = fnd::Files::readBack(uxMetricsLogsFileName(), fnd::Files::kMaxReadBackBytes);
        if (!bytes) return;
        inFlight_ = true;
        generation = generation_;
    }
    auto& defaults = fnd::UserDefaults::standard();
    auto request = net::HttpRequest::create(*url + "/sendLog", "POST");
    auto put = [&](const char* name, const std::optional<std::string>& value) {
        if (value) request->addMultipartField(name, *value);
    };
    put("community", controller.communityName());
    put("loginToken", token);
    put("userId", controller.zelmoreUserName());
    put("deviceId", defaults.stringForKey("zelmoreCustomDeviceId"));
    put("serverId", controller.persistedStringForKey("zelmoreServerHost"));
    put("orgPath", controller.persistedStringForKey("zelmoreOrgPath"));
    request->addMultipartFile(net::FileEntry{"logs", "uxLog.log", "application/json", std::move(bytes), ""});
    request->setTimeoutSeconds(kMetricPostTimeoutSeconds);
    fnd::Console::systemLog("Posting UXMetrics Data to Server");
    auto self = shared_from_this();
    request->onFinished([self, generation](const net::HttpResponse& response) {
        const bool delivered = response.status >= 200 && response.status < 300;
        fnd::Console::systemLog(delivered ? "Successfully sent UXMetrics to Server"
                                          : "Failed to send UXMetrics - queuing for next window.");
        self->postCompleted(generation, delivered);
    });
    request->onFailed([self, generation](const fnd::Error&) {
        fnd::Console::systemLog("Failed to send UXMetrics - queuing for next window.");
        self->postCompleted(generation, false);
    });
    request->startAsync();
}

void TQMLoggingAPI::postCompleted(std::uint64_t generation, bool delivered) {
    bool newerBatch = false;
    {
        std::lock_guard lock(mutex_);
        inFlight_ = false;
        newerBatch = generation != generation_;
        if (delivered && !newerBatch) fnd::Files::remove(uxMetricsLogsFileName());
    }
    if (newerBatch) postFile();
}

std::shared_ptr<TQMItem> TQMLoggingAPI::createNewLog(const std::string& itemType) {
    auto store = StoreServices::shared();
    auto schema = store ? store->itemSchemaByNameForItemType(itemType) : nullptr;
    if (!schema) return nullptr;
    auto item = store->itemInstanceForItemSchema(schema, fnd::Dictionary{});
    if (!item) return nullptr;
    auto& header = *item->header();
    const std::string id = TQMItem::generateId();
    const fnd::Date now = fnd::Clock::current().now();
    header.setValueForKey("type", fnd::Value(itemType));
    header.setValueForKey("clientId", fnd::Value(id));
    header.setValueForKey("revisionId", fnd::Value(id));
    header.setValueForKey("createdAt", fnd::Value(now));
    header.setValueForKey("updatedAt", fnd::Value(now));
    for (const auto& field : schema->fields())
        if (field && !field->defaultValue().isNilOrNull()) item->setValueForKey(field->name(), field->defaultValue());
    return item;
}

std::shared_ptr<TQMItem> TQMLoggingAPI::createStandardLogItem(const std::string& message, const std::string& logLevel,
                                                              const std::string& methodName,
                                                              const fnd::Date& timeStamp, const std::string& fileName,
                                                              int lineNumber) {
    auto item = createNewLog("LogDetail");
    if (!item) return nullptr;
    std::string details;
    for (char c : message) details += c == '\n' ? std::string("\\n") : std::string(1, c);
    item->setValueForKey("timeOfLog", fnd::Value(timeStamp));
    item->setValueForKey("methodName", fnd::Value(methodName));
    item->setValueForKey("fileName", fnd::Value(fileName));
    item->setValueForKey("line", fnd::Value(lineNumber));
    item->setValueForKey("logLevel", fnd::Value(logLevel));
    item->setValueForKey("details", fnd::Value(details));
    fillLogIdentity(*item);
    return item;
}

std::shared_ptr<TQMItem> TQMLoggingAPI::createLogFileItem(const fnd::Data& data, const fnd::Date& timeStamp,
                                                          const std::string& summary) {
    return logFileItem(data, timeStamp, summary, "Log File");
}

bool TQMLoggingAPI::sendCrashReportToServer(const fnd::Data& data, const fnd::Date& timeStamp,
                                            const std::string& summary) {
    auto item = logFileItem(data, timeStamp, summary, "Crash Report");
    auto store = loggingStore();
    return item && store && store->transactCreateOrUpdateWithItem(item);
}

void TQMLoggingAPI::registerClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto& registry = fnd::ClassRegistry<fnd::Object>::shared();
        registry.add<TQMLogDetail>("TQMLogDetail", "TQMItem");
        registry.add<TQMLogFile>("TQMLogFile", "TQMItem");
    });
}

void TQMLoggingAPI::resetForTesting() {
    {
        std::lock_guard lock(mutex_);
        inFlight_ = false;
        generation_ = 0;
    }
    fnd::Files::remove(uxMetricsLogsFileName());
    setMetricsServerUrl(std::nullopt);
}

}  // namespace tq
