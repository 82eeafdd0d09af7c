/*
 * Looks up user-visible texts in one bundle that is chosen on first use and then kept, and
 * collects localizable strings for export. Collecting starts with the field names given to
 * setLocalizationKey; parseDictionary and parseArray then call each other down through nested data
 * and pass the texts they find to record. parseStringsFile adds the main bundle's table to the
 * same maps. JSONFileNamed exports the maps its caller passes in and takes only a key's views from
 * the tool. The bundle choice has a mutex; the collected sets have none.
 */
#include "datamodel/TQKLocalizationTool.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/TQMDefinition.h"
#include "foundation/FileLocations.h"
#include "foundation/Files.h"
#include "foundation/Locale.h"
#include "foundation/StringsFile.h"
#include "foundation/Text.h"

namespace tq {

namespace {

// A null bundle is a valid choice, so chosen and not the pointer tells whether the choice was
// made. Testing the pointer would repeat the file check on every lookup while there is no bundle.
struct LocalizationBundleChoice {
    std::mutex mutex;
    bool chosen = false;
    std::shared_ptr<fnd::Bundle> bundle;
};

LocalizationBundleChoice& bundleChoice() {
    // Never destroyed: the library's threads may use it past the end of main.
    static LocalizationBundleChoice& choice = *new LocalizationBundleChoice();
    return choice;
}

fnd::Dictionary stringsTableAt(const std::string& path) {
    auto bytes = fnd::Files::readAll(path);
    if (!bytes) return {};
    auto table = fnd::StringsFile::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    return table ? *table : fnd::Dictionary{};
}

std::optional<std::string> mainStringsTablePath() {
    auto bundle = fnd::Bundle::main();
    return bundle ? bundle->pathForResource("Localizable", "strings") : std::nullopt;
}

}  // namespace

std::shared_ptr<fnd::Bundle> TQKLocalizationTool::currentBundle() {
    auto& choice = bundleChoice();
    std::lock_guard lock(choice.mutex);
    // The mutex is held over the whole choice, so threads that arrive together get the same
    // bundle. A folder that appears later is not noticed until resetForTesting clears the flag.
    if (!choice.chosen) {
        const std::string path = fnd::FileLocations::documentsDir() + "/localization.bundle";
        // The choice is by existence; a plain file standing there gives no
        // bundle, and lookups then answer their keys.
        choice.bundle = fnd::Files::exists(path) ? fnd::Bundle::atPath(path) : fnd::Bundle::main();
        choice.chosen = true;
    }
    return choice.bundle;
}

std::string TQKLocalizationTool::localizedString(const std::string& key) {
    auto bundle = currentBundle();
    return bundle ? bundle->localizedString(key, "") : key;
}

std::string TQKLocalizationTool::currentLanguage() {
    auto languages = fnd::Locale::preferredLanguages();
    return languages.empty() ? std::string() : languages.front();
}

const std::map<std::string, std::string>& TQKLocalizationTool::manualComments() {
    static const std::map<std::string, std::string> comments = {
        {"SUN", "Sunday"},   {"MON", "Monday"},   {"TUE", "Tuesday"},  {"WED", "Wednesday"}, {"THUR", "Thursday"},
        {"FRI", "Friday"},   {"SAT", "Saturday"}, {"Jan", "January"},  {"Feb", "February"},  {"Mar", "March"},
        {"Apr", "April"},    {"May", "May"},      {"Jun", "June"},     {"Jul", "July"},      {"Aug", "August"},
        {"Sep", "September"}, {"Oct", "October"}, {"Nov", "November"}, {"Dec", "December"}};
    return comments;
}

void TQKLocalizationTool::logDefinition(const std::shared_ptr<TQMDefinition>&) {}

void TQKLocalizationTool::resetForTesting() {
    auto& choice = bundleChoice();
    std::lock_guard lock(choice.mutex);
    choice.chosen = false;
    choice.bundle.reset();
}

std::shared_ptr<TQKLocalizationTool> TQKLocalizationTool::sharedInstance() {
    static std::once_flag once;
    // Never destroyed: the dispatch pool's threads outlive main().
    static auto& instance = *new std::shared_ptr<TQKLocalizationTool>();
    std::call_once(once, [] { instance = std::make_shared<TQKLocalizationTool>(); });
    return instance;
}

// Must be called before the parse that needs it: parseDictionary tests field names against the set
// as it goes and does not look back.
void TQKLocalizationTool::setLocalizationKey(const std::string& key) {
    if (!key.empty()) keySet_.insert(key);
}

// The maps are keyed by the text itself, and the compound keys are the places it was found. The
// text stands as its own translation and replaces one that parseStringsFile stored under the same
// key, so parse the strings file last to keep its translations.
void TQKLocalizationTool::record(const std::string& text, const std::string& compoundKey) {
    uniqueStrings_.insert(text);
    stringsForCompoundKeyDict_[text].insert(compoundKey);
    translatedValueDict_[text] = text;
}

// Example: with "title" registered, {"cell": {"title": "Name"}} parsed under "Task" records "Name"
// with the compound key "Task.cell.title". Values of other types, such as numbers, are passed
// over.
void TQKLocalizationTool::parseDictionary(const fnd::Dictionary& dictionary, const std::string& compoundKey) {
    for (const auto& [key, value] : dictionary) {
        const std::string compound = compoundKey + "." + key;
        if (value.isString()) {
            if (!value.string().empty() && keySet_.count(key)) record(value.string(), compound);
        } else if (value.isArray()) {
            parseArray(value.array(), compound);
        } else if (value.isDictionary()) {
            parseDictionary(value.dictionary(), compound);
        } else if (auto definition = value.objectAs<TQMDefinition>()) {
            parseDictionary(definition->dict(), compound);
        }
    }
}

// Elements share the key of the array, without an index, and strings here are not tested against
// keySet_: {"tags": ["A", "B"]} under "Task" records both with "Task.tags" even when "tags" was
// not registered.
void TQKLocalizationTool::parseArray(const fnd::Array& array, const std::string& key) {
    for (const auto& element : array) {
        if (element.isString()) {
            if (!element.string().empty()) record(element.string(), key);
        } else if (element.isArray()) {
            parseArray(element.array(), key);
        } else if (element.isDictionary()) {
            parseDictionary(element.dictionary(), key);
        }
    }
}

void TQKLocalizationTool::parseStringsFile() {
    auto path = mainStringsTablePath();
    if (!path) return;
    for (const auto& [key, value] : stringsTableAt(*path)) {
        stringsForCompoundKeyDict_[key];
        translatedValueDict_[key] = value.stringValue();
    }
}

std::string TQKLocalizationTool::JSONStringFromLocalizationFile(const std::string& path) {
    return TQMJsonSerialization::serializeJsonObjectToString(fnd::Value(stringsTableAt(path))).value_or("");
}

void TQKLocalizationTool::parseLocalizedStringFile() {
    auto path = mainStringsTablePath();
    TQLog("%@", fnd::Value(path ? JSONStringFromLocalizationFile(*path) : std::string()));
}

void TQKLocalizationTool::JSONFileNamed(const std::string& fileName, const std::map<std::string, std::string>& strings,
                                        const std::map<std::string, std::set<std::string>>& comments) {
    fnd::Dictionary result;
    result["language"] = fnd::Value(currentLanguage());
    for (const auto& [key, text] : strings) {
        fnd::Dictionary entry;
        entry["value"] = fnd::Value(text);
        std::set<std::string> notes;
        if (auto it = comments.find(key); it != comments.end()) notes = it->second;
        const auto& manual = manualComments();
        // The full word joins the other notes, so "SUN" gets "Sunday" among its locations. As
        // notes is a set, a comment that says the same is kept once.
        if (auto it = manual.find(key); it != manual.end() && !it->second.empty()) notes.insert(it->second);
        std::set<std::string> views;
        if (auto it = viewsForKeyDict_.find(key); it != viewsForKeyDict_.end()) views = it->second;
        // A text used by this one view and no other keeps its value but gets no locations, even
        // when it has comments. With a second view, both are listed.
        const bool onlyForm = views.size() == 1 && *views.begin() == "TQCFormViewController";
        if (!text.empty() && !onlyForm) {
            notes.insert(views.begin(), views.end());
            // Sorted by code units so the file is the same for the same input.
            std::vector<std::string> sorted(notes.begin(), notes.end());
            std::sort(sorted.begin(), sorted.end(),
                      [](const std::string& a, const std::string& b) { return fnd::text::compareCodeUnits(a, b) < 0; });
            fnd::Array locations;
            for (auto& location : sorted) locations.emplace_back(std::move(location));
            entry["locations"] = fnd::Value(std::move(locations));
        }
        result[key] = fnd::Value(std::move(entry));
    }
    auto json = TQMJsonSerialization::serializeJsonObjectToString(fnd::Value(std::move(result)));
    // When the result cannot be serialized nothing is written, so an earlier export stays in
    // place.
    if (!json) return;
    (void)fnd::Files::writeAtomic(fnd::FileLocations::documentsDir() + "/" + fileName, *json);
}

}  // namespace tq
