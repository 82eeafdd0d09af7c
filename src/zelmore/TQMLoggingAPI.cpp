#include "zelmore/TQMLoggingAPI.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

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
#include "foundation/Md5.h"
#include "foundation/UserDefaults.h"
#include "net/HttpRequest.h"
#include "store/TQMDataManager.h"
#include "store/TQMDataSharingController.h"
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
    // Never destroyed: the library's threads may use it past the end of main.
    static MetricsServerSetting& setting = *new MetricsServerSetting();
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

// The identity a batch is written under and goes out with: the server, the
// user and the community, and the server's organisation path.
struct MetricIdentity {
    std::optional<std::string> serverHost, serverPort, orgPath, user, community;

    static MetricIdentity current() {
        auto& controller = TZCSyncController::sharedInstance();
        auto nonEmpty = [](std::optional<std::string> text) {
            return text && !text->empty() ? text : std::nullopt;
        };
        return {nonEmpty(controller.persistedStringForKey("zelmoreServerHost")),
                nonEmpty(controller.persistedStringForKey("zelmoreServerPort")),
                nonEmpty(controller.persistedStringForKey("zelmoreOrgPath")), nonEmpty(controller.zelmoreUserName()),
                nonEmpty(controller.communityName())};
    }
    fnd::Value toValue() const {
        fnd::Dictionary d;
        auto put = [&d](const char* key, const std::optional<std::string>& value) {
            if (value) d[key] = fnd::Value(*value);
        };
        put("serverHost", serverHost);
        put("serverPort", serverPort);
        put("orgPath", orgPath);
        put("user", user);
        put("community", community);
        return fnd::Value(std::move(d));
    }
    static std::optional<MetricIdentity> fromValue(const fnd::Value& value) {
        if (!value.isDictionary()) return std::nullopt;
        auto get = [&value](const char* key) -> std::optional<std::string> {
            const fnd::Value& member = value[key];
            return member.isString() && !member.string().empty() ? std::optional<std::string>(member.string())
                                                                 : std::nullopt;
        };
        return MetricIdentity{get("serverHost"), get("serverPort"), get("orgPath"), get("user"), get("community")};
    }
    // Names compare as the server compares them; the server's address exactly.
    bool isSameAs(const MetricIdentity& other) const {
        auto sameName = [](const std::optional<std::string>& a, const std::optional<std::string>& b) {
            return (!a && !b) || TQMDataSharingController::isSignedInName(a, b);
        };
        return serverHost == other.serverHost && serverPort == other.serverPort && orgPath == other.orgPath &&
               sameName(user, other.user) && sameName(community, other.community);
    }
};

std::string metricIdentityFileName() { return fnd::FileLocations::cachesDir() + "/uxLog.identity"; }

std::optional<MetricIdentity> identityOfText(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return MetricIdentity::fromValue(TQMJsonSerialization::parseJsonString(fnd::Value(std::string(text))));
}

std::optional<MetricIdentity> identityInFile(const std::string& path) {
    const auto bytes = fnd::Files::readBack(path, fnd::Files::kMaxReadBackBytes);
    return bytes ? MetricIdentity::fromValue(TQMJsonSerialization::parseJsonData(*bytes)) : std::nullopt;
}

fnd::Array recordsInFile(const std::string& path) {
    const auto bytes = fnd::Files::readBack(path, fnd::Files::kMaxReadBackBytes);
    if (!bytes) return {};
    fnd::Value records = TQMJsonSerialization::parseJsonData(*bytes);
    return records.isArray() ? records.array() : fnd::Array{};
}

// Writes a batch and its identity, the identity first: a batch never stands
// beside another's identity.
bool writeBatch(const std::string& batchPath, const std::string& identityPath, const MetricIdentity& identity,
                const fnd::Array& records) {
    auto json = TQMJsonSerialization::serializeJsonObjectToData(fnd::Value(records));
    auto identityJson = TQMJsonSerialization::serializeJsonObjectToData(identity.toValue());
    if (!json || !identityJson) return false;
    fnd::Files::remove(batchPath);
    return fnd::Files::writeAtomic(identityPath, *identityJson, fnd::Files::kPrivateMode) &&
           fnd::Files::writeAtomic(batchPath, *json, fnd::Files::kPrivateMode);
}

// Hears each step of keeping and moving in a batch (setStepHookForTesting).
std::function<void(const std::string&)>& stepHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

void step(const std::string& name) {
    if (auto& hook = stepHook()) hook(name);
}

// The batches of logins, each kept for its login's return (or behind the
// batch waiting for it): "<stem>.identity" names the login, and each of its
// batches is a file of its own, "<stem>.<n>.log", oldest first by n (a
// whole number, never 0). A batch moves into and out of this folder by one
// rename, so its records stand in exactly one place at every instant. A
// previous release kept one batch per login as "<stem>.log" (n 0).
std::string keptBatchesFolder() { return fnd::FileLocations::cachesDir() + "/uxLog.kept"; }

// The stem of the identity kept for the login, if one is.
std::optional<std::string> keptStemOf(const MetricIdentity& identity) {
    const auto names = fnd::Files::list(keptBatchesFolder());
    if (!names) return std::nullopt;
    for (const auto& name : *names) {
        if (!name.ends_with(".identity")) continue;
        const std::string stem = keptBatchesFolder() + "/" + name.substr(0, name.size() - 9);
        const auto kept = identityInFile(stem + ".identity");
        if (kept && kept->isSameAs(identity)) return stem;
    }
    return std::nullopt;
}

// The batch files of a stem, oldest first, with their numbers.
std::vector<std::pair<std::int64_t, std::string>> keptBatchFiles(const std::string& stem) {
    std::vector<std::pair<std::int64_t, std::string>> files;
    const std::string base = std::filesystem::path(stem).filename().string();
    const auto names = fnd::Files::list(keptBatchesFolder());
    if (!names) return files;
    for (const auto& name : *names) {
        if (name == base + ".log") {
            files.emplace_back(0, keptBatchesFolder() + "/" + name);
            continue;
        }
        if (!name.starts_with(base + ".") || !name.ends_with(".log") || name.size() < base.size() + 5)
            continue;
        const std::string number = name.substr(base.size() + 1, name.size() - base.size() - 5);
        const std::string digits = number.starts_with('-') ? number.substr(1) : number;
        if (digits.empty() || digits.size() > 18 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        files.emplace_back(std::stoll(number), keptBatchesFolder() + "/" + name);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The batch files kept for the login, oldest first.
std::vector<std::string> keptBatchesOf(const MetricIdentity& identity) {
    std::vector<std::string> paths;
    if (const auto stem = keptStemOf(identity))
        for (auto& [number, path] : keptBatchFiles(*stem)) paths.push_back(std::move(path));
    return paths;
}

// The batches first, the identity last: no batch ever stands without it.
void removeKeptBatches(const std::string& stem) {
    for (const auto& [number, path] : keptBatchFiles(stem)) fnd::Files::remove(path);
    fnd::Files::remove(stem + ".identity");
}

// The stem kept for the identity, its identity written when there was none.
std::optional<std::string> keptStemMadeFor(const MetricIdentity& identity) {
    if (!fnd::Files::createDirectory(keptBatchesFolder(), true, fnd::Files::kPrivateFolderMode))
        return std::nullopt;
    if (auto found = keptStemOf(identity)) return found;
    const auto identityJson = TQMJsonSerialization::serializeJsonObjectToData(identity.toValue());
    const std::string stem =
        keptBatchesFolder() + "/" +
        fnd::md5Hex(TQMJsonSerialization::serializeJsonObjectToString(identity.toValue()).value_or(""));
    if (!identityJson ||
        !fnd::Files::writeAtomic(stem + ".identity", *identityJson, fnd::Files::kPrivateMode))
        return std::nullopt;
    step("kept identity written");
    return stem;
}

// The path a batch of the stem is kept at: after its other batches, or
// before them (a batch that waited, older than any kept for its login).
std::string keptBatchPath(const std::string& stem, bool first) {
    const auto files = keptBatchFiles(stem);
    std::int64_t number = files.empty() ? 1 : first ? files.front().first - 1 : files.back().first + 1;
    if (number == 0) number = first ? -1 : 1;
    return stem + "." + std::to_string(number) + ".log";
}

// Deletes the logins' batches kept longest past the bound of logins, and a
// login's oldest records past its bound of records, logged.
void keepBatchBound(const std::string& stem) {
    namespace fs = std::filesystem;
    auto files = keptBatchFiles(stem);
    std::vector<fnd::Array> batches;
    std::size_t total = 0;
    for (const auto& [number, path] : files) total += batches.emplace_back(recordsInFile(path)).size();
    if (total > TQMLoggingAPI::kMaxKeptRecords) {
        TQLog("Usage metrics kept for another login: more than %d wait; the oldest are dropped",
              static_cast<int>(TQMLoggingAPI::kMaxKeptRecords));
        for (std::size_t i = 0; i < files.size() && total > TQMLoggingAPI::kMaxKeptRecords; ++i) {
            const std::size_t over = total - TQMLoggingAPI::kMaxKeptRecords;
            if (batches[i].size() <= over) {
                fnd::Files::remove(files[i].second);
                total -= batches[i].size();
                continue;
            }
            fnd::Array newest(batches[i].begin() + static_cast<std::ptrdiff_t>(over), batches[i].end());
            const auto json = TQMJsonSerialization::serializeJsonObjectToData(fnd::Value(newest));
            // A trim that cannot be written stops here: the newer batches
            // are not cut in its place.
            if (!json || !fnd::Files::writeAtomic(files[i].second, *json, fnd::Files::kPrivateMode)) break;
            total -= over;
        }
    }
    // The signed-in login's batches are not another's: they never make room.
    const auto signedIn = keptStemOf(MetricIdentity::current());
    std::vector<std::pair<fs::file_time_type, std::string>> stems;
    std::vector<std::string> unbatched;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(keptBatchesFolder(), error)) {
        if (entry.path().extension() != ".identity") continue;
        const std::string entryStem = (entry.path().parent_path() / entry.path().stem()).string();
        if (entryStem == signedIn) continue;
        // An identity a kill left before its first batch holds no record: not a login kept.
        if (keptBatchFiles(entryStem).empty()) {
            unbatched.push_back(entry.path().string());
            continue;
        }
        std::error_code timeError;
        stems.emplace_back(fs::last_write_time(entry.path(), timeError), entryStem);
    }
    for (const auto& path : unbatched) fnd::Files::remove(path);
    if (stems.size() <= TQMLoggingAPI::kMaxKeptBatches) return;
    std::sort(stems.begin(), stems.end());
    for (std::size_t i = 0; i + TQMLoggingAPI::kMaxKeptBatches < stems.size(); ++i) {
        TQLog("Usage metrics kept for another login dropped: more than %d logins' wait",
              static_cast<int>(TQMLoggingAPI::kMaxKeptBatches));
        removeKeptBatches(stems[i].second);
    }
}

void logNotKept(std::size_t count) {
    TQLog("Usage metrics of another login could not be kept; %lu dropped", static_cast<unsigned long>(count));
}

// Keeps the records (held in memory) for the identity, as a batch of their
// own: the new file stands whole or not at all.
void keepRecordsFor(const MetricIdentity& identity, const fnd::Array& records) {
    if (records.empty()) return;
    const auto stem = keptStemMadeFor(identity);
    const auto json = TQMJsonSerialization::serializeJsonObjectToData(fnd::Value(records));
    if (!stem || !json ||
        !fnd::Files::writeAtomic(keptBatchPath(*stem, false), *json, fnd::Files::kPrivateMode)) {
        logNotKept(records.size());
        return;
    }
    step("records kept");
    keepBatchBound(*stem);
}

// Keeps the waiting batch for the identity it was written under by one
// rename; false (the batch still waiting) when it cannot be kept.
bool keepWaitingBatchFor(const MetricIdentity& identity) {
    const auto stem = keptStemMadeFor(identity);
    if (!stem) return false;
    std::error_code error;
    std::filesystem::rename(TQMLoggingAPI::uxMetricsLogsFileName(), keptBatchPath(*stem, true), error);
    if (error) return false;
    step("waiting batch kept");
    fnd::Files::remove(metricIdentityFileName());
    keepBatchBound(*stem);
    return true;
}

// Moves the oldest batch kept for the identity in as the waiting batch, by
// one rename, when none waits: its records are either still kept or
// waiting, never lost or doubled between. False when none was moved.
bool moveKeptBatchIn(const MetricIdentity& identity) {
    if (fnd::Files::exists(TQMLoggingAPI::uxMetricsLogsFileName())) return false;
    const auto stem = keptStemOf(identity);
    if (!stem) return false;
    const auto files = keptBatchFiles(*stem);
    const auto identityJson = TQMJsonSerialization::serializeJsonObjectToData(identity.toValue());
    if (files.empty()) {
        fnd::Files::remove(*stem + ".identity");  // left by a kill after its last batch moved in
        return false;
    }
    fnd::Files::createDirectory(fnd::FileLocations::cachesDir(), true, fnd::Files::kPrivateFolderMode);
    if (!identityJson ||
        !fnd::Files::writeAtomic(metricIdentityFileName(), *identityJson, fnd::Files::kPrivateMode))
        return false;
    step("waiting identity written");
    std::error_code error;
    std::filesystem::rename(files.front().second, TQMLoggingAPI::uxMetricsLogsFileName(), error);
    if (error) return false;
    step("kept batch moved in");
    if (files.size() == 1) fnd::Files::remove(*stem + ".identity");
    return true;
}

// Why the waiting batch, read as `bytes`, can never go out: "" when it could
// not be read now (a later try may), none when it is a list of records.
std::optional<std::string> unacceptableBatch(const std::optional<fnd::Data>& bytes) {
    if (bytes) {
        if (TQMJsonSerialization::parseJsonData(*bytes).isArray()) return std::nullopt;
        return std::string(bytes->empty() ? "empty" : "not a list of records");
    }
    const std::string path = TQMLoggingAPI::uxMetricsLogsFileName();
    if (fnd::Files::isSymbolicLink(path)) return std::string("a link");
    if (fnd::Files::size(path) > fnd::Files::kMaxReadBackBytes) return std::string("more than may be read back");
    return std::string();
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

bool TQMLoggingAPI::lastLogTransmissionFailed() {
    if (fnd::Files::exists(uxMetricsLogsFileName())) return true;
    std::lock_guard lock(mutex_);
    return !keptBatchesOf(MetricIdentity::current()).empty();
}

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
    const MetricIdentity identity = MetricIdentity::current();
    {
        std::lock_guard lock(mutex_);
        keepWaitingBatchOfAnotherLogin();
        if (fnd::Files::exists(uxMetricsLogsFileName()) || !keptBatchesOf(identity).empty()) {
            // What waits for this login goes first; these records queue behind it.
            keepRecordsFor(identity, items);
            if (moveKeptBatchIn(identity)) ++generation_;
        } else {
            fnd::Files::createDirectory(fnd::FileLocations::cachesDir(), true,
                                        fnd::Files::kPrivateFolderMode);
            if (!writeBatch(uxMetricsLogsFileName(), metricIdentityFileName(), identity, items)) {
                if (!items.empty())
                    TQLog("Usage metrics could not be written for upload; %lu dropped",
                          static_cast<unsigned long>(items.size()));
                return;
            }
            ++generation_;
        }
    }
    postFile();
}

void TQMLoggingAPI::sendLogItemsToServer() { postFile(); }

std::string TQMLoggingAPI::currentIdentity() {
    return TQMJsonSerialization::serializeJsonObjectToString(MetricIdentity::current().toValue()).value_or("");
}

void TQMLoggingAPI::sendLogItemsWrittenUnder(const fnd::Array& items, const std::string& identity) {
    const auto written = identityOfText(identity);
    if (written && written->isSameAs(MetricIdentity::current())) {
        sendLogItemsToServer(items);
        return;
    }
    if (!written || !written->user) {
        TQLog("%lu usage metrics written under no known login dropped", static_cast<unsigned long>(items.size()));
        return;
    }
    if (!metricsServerUrl()) {
        TQLog("No metrics server configured; %lu usage metrics dropped", static_cast<unsigned long>(items.size()));
        return;
    }
    std::lock_guard lock(mutex_);
    keepRecordsFor(*written, items);
}

void TQMLoggingAPI::keepWaitingBatchOfAnotherLogin() {
    if (inFlight_ || !fnd::Files::exists(uxMetricsLogsFileName())) return;
    // A file that stands there but cannot be read now is no "no login" and
    // no empty batch: the batch waits for a save that can read it.
    std::string refusal;
    const auto identityBytes =
        fnd::Files::readBack(metricIdentityFileName(), fnd::Files::kMaxReadBackBytes, fnd::Files::Owner::Anyone, &refusal);
    if (!identityBytes && !refusal.empty()) {
        TQLog("The identity of waiting usage metrics cannot be read now (%@); they wait for a later save", refusal);
        return;
    }
    const auto written = identityBytes
                             ? MetricIdentity::fromValue(TQMJsonSerialization::parseJsonData(*identityBytes))
                             : std::nullopt;
    if (written && written->isSameAs(MetricIdentity::current())) return;
    const auto batchBytes =
        fnd::Files::readBack(uxMetricsLogsFileName(), fnd::Files::kMaxReadBackBytes, fnd::Files::Owner::Anyone, &refusal);
    if (written && written->user && !batchBytes && !refusal.empty()) {
        TQLog("Waiting usage metrics of another login cannot be read now (%@); they wait for a later save", refusal);
        return;
    }
    if (written && written->user && !recordsInFile(uxMetricsLogsFileName()).empty()) {
        if (keepWaitingBatchFor(*written)) {
            TQLog("Usage metrics written under another login kept for its return");
            return;
        }
        // Whole on disk, only not moved (a full disk): it waits where it is
        // and is kept at a later save. Its login's token never goes with it.
        TQLog("Usage metrics of another login could not be kept yet; they wait for a later save");
        return;
    } else if (!written || !written->user) {
        TQLog("Usage metrics written under no known login dropped");
    }
    fnd::Files::remove(uxMetricsLogsFileName());
    fnd::Files::remove(metricIdentityFileName());
}

void TQMLoggingAPI::postFile(bool holding) {
    const auto release = [&] {
        if (!holding) return;
        std::lock_guard lock(mutex_);
        inFlight_ = false;
    };
    auto url = metricsServerUrl();
    if (!url) return release();
    std::uint64_t generation = 0;
    std::optional<fnd::Data> bytes;
    MetricIdentity identity;
    {
        std::lock_guard lock(mutex_);
        if (inFlight_ && !holding) return;
        inFlight_ = false;
        // A batch goes out as whoever it was written under, and only while
        // that identity is the current one (the token is the current one's):
        // another's is kept for its return, one of no known identity dropped.
        keepWaitingBatchOfAnotherLogin();
        const MetricIdentity current = MetricIdentity::current();
        for (;;) {
            if (!fnd::Files::exists(uxMetricsLogsFileName())) {
                // A batch kept for this login (while another was signed in, or
                // behind its waiting batch).
                if (!moveKeptBatchIn(current)) return;
                ++generation_;
            }
            bytes = fnd::Files::readBack(uxMetricsLogsFileName(), fnd::Files::kMaxReadBackBytes);
            const auto unacceptable = unacceptableBatch(bytes);
            if (!unacceptable) break;
            if (unacceptable->empty()) return;  // unreadable for now: a later save tries again
            // The server would refuse it at every save, and the login's later
            // records would queue behind it for good.
            TQLog("A waiting batch of usage metrics the server cannot take (%@) is dropped", *unacceptable);
            fnd::Files::remove(uxMetricsLogsFileName());
            fnd::Files::remove(metricIdentityFileName());
        }
        const auto written = identityInFile(metricIdentityFileName());
        if (!written) return;
        identity = *written;
        inFlight_ = true;
        generation = generation_;
    }
    // The token is read after the identity, and the identity again after
    // it: a change of login (its token goes first, the next comes last)
    // between the two is seen, so no token goes with another login's batch.
    const auto token = TZCSyncController::sharedInstance().loginToken();
    const bool sameLogin = MetricIdentity::current().isSameAs(identity);
    // Without a token the server refuses it: it waits for its login's.
    // Refused: the batch file stays for a later try (a changed setting).
    if (!token || token->empty() || !sameLogin || !credentialsMayGoTo(*url + "/sendLog")) {
        std::lock_guard lock(mutex_);
        inFlight_ = false;
        return;
    }
    auto& defaults = fnd::UserDefaults::standard();
    auto request = net::HttpRequest::create(*url + "/sendLog", "POST");
    auto put = [&](const char* name, const std::optional<std::string>& value) {
        if (value) request->addMultipartField(name, *value);
    };
    put("community", identity.community);
    put("loginToken", token);
    put("userId", identity.user);
    put("deviceId", defaults.stringForKey("zelmoreCustomDeviceId"));
    put("serverId", identity.serverHost);
    put("orgPath", identity.orgPath);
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
    bool next = false;
    {
        std::lock_guard lock(mutex_);
        const bool newerBatch = generation != generation_;
        if (delivered && !newerBatch) {
            fnd::Files::remove(uxMetricsLogsFileName());
            fnd::Files::remove(metricIdentityFileName());
        }
        // After a delivery the next batch kept for this login goes too; the
        // post stays in flight until it is known whether one starts.
        next = newerBatch || delivered;
        if (!next) inFlight_ = false;
    }
    if (next) postFile(true);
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

void TQMLoggingAPI::setStepHookForTesting(std::function<void(const std::string&)> hook) {
    stepHook() = std::move(hook);
}

void TQMLoggingAPI::resetForTesting() {
    {
        std::lock_guard lock(mutex_);
        inFlight_ = false;
        generation_ = 0;
    }
    fnd::Files::remove(uxMetricsLogsFileName());
    fnd::Files::remove(metricIdentityFileName());
    std::error_code ignored;
    std::filesystem::remove_all(keptBatchesFolder(), ignored);
    setMetricsServerUrl(std::nullopt);
}

}  // namespace tq
