#pragma once
// The localization bundle every user-visible text is looked up in, and a small
// developer tool that collects localizable strings and exports them as JSON
// for translators.
//
// The bundle is chosen once per process: "localization.bundle" in the
// documents folder when anything stands there, else the main bundle. A
// lookup answers the key itself when there is no bundle (a plain file standing
// at that path is no bundle) or no translation, so texts never go blank.
//
// The tool's sets only grow and belong to one thread.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "foundation/Bundle.h"
#include "foundation/Value.h"

namespace tq {

class TQMDefinition;

class TQKLocalizationTool {
public:
    // ---- The bundle
    static std::shared_ptr<fnd::Bundle> currentBundle();
    // The key's translation in the current bundle, else the key.
    static std::string localizedString(const std::string& key);
    // The first of the device's preferred languages ("" when none).
    static std::string currentLanguage();
    // Abbreviation to the full word translators are shown ("SUN" -> "Sunday").
    static const std::map<std::string, std::string>& manualComments();
    static void logDefinition(const std::shared_ptr<TQMDefinition>& definition);
    // Forgets the bundle choice so the next lookup chooses again.
    static void resetForTesting();

    // ---- The collector
    static std::shared_ptr<TQKLocalizationTool> sharedInstance();

    // Field names whose string values are localizable; empty names are ignored.
    void setLocalizationKey(const std::string& key);
    void parseDictionary(const fnd::Dictionary& dictionary, const std::string& compoundKey);
    void parseArray(const fnd::Array& array, const std::string& key);
    // Reads the main bundle's "Localizable" table into the tool.
    void parseStringsFile();
    // The JSON text of the strings table at the path; "" when unreadable.
    static std::string JSONStringFromLocalizationFile(const std::string& path);
    // Logs the JSON of the main bundle's table as one verbose statement.
    void parseLocalizedStringFile();
    // Writes the export file `fileName` in the documents folder: "language",
    // then per key its "value" and, unless excluded, its sorted "locations".
    // A write error is ignored.
    void JSONFileNamed(const std::string& fileName, const std::map<std::string, std::string>& strings,
                       const std::map<std::string, std::set<std::string>>& comments);

    const std::set<std::string>& keySet() const { return keySet_; }
    const std::set<std::string>& uniqueStrings() const { return uniqueStrings_; }
    std::map<std::string, std::set<std::string>>& viewsForKeyDict() { return viewsForKeyDict_; }
    const std::map<std::string, std::set<std::string>>& stringsForCompoundKeyDict() const {
        return stringsForCompoundKeyDict_;
    }
    const std::map<std::string, std::string>& translatedValueDict() const { return translatedValueDict_; }

private:
    void record(const std::string& text, const std::string& compoundKey);

    std::set<std::string> keySet_;
    std::set<std::string> uniqueStrings_;
    std::map<std::string, std::set<std::string>> viewsForKeyDict_;
    std::map<std::string, std::set<std::string>> stringsForCompoundKeyDict_;
    std::map<std::string, std::string> translatedValueDict_;
};

}  // namespace tq
