/*
 * Runs the localization tool against real files in temporary folders: first the lookup of a
 * string, then the collecting of strings from nested data, and last the JSON export. The lookup
 * depends on a bundle choice that is kept for the whole process, so folders and main bundle must
 * be in place before the choice is reset and the first string is asked for. Collecting fills maps
 * inside one tool object, and the export test feeds those maps, with some entries added by hand,
 * to the writer and reads the file back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Support.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/TQKLocalizationTool.h"
#include "datamodel/TQMDefinition.h"
#include "foundation/FileLocations.h"
#include "foundation/Files.h"
#include "foundation/Locale.h"
#include "support/TempDir.h"

using namespace tq;

namespace {
// A fresh documents folder and main bundle for one test.
class LocalizationFolders {
public:
    // The root comes first because the documents folder is asked for right after it, and the reset
    // comes last so that the next lookup chooses a bundle from these folders.
    LocalizationFolders() {
        fnd::FileLocations::setRoot(root_.path());
        std::filesystem::create_directories(fnd::FileLocations::documentsDir());
        std::filesystem::create_directories(main_.path());
        fnd::Bundle::setMain(fnd::Bundle::make(main_.path(), {}));
        TQKLocalizationTool::resetForTesting();
    }
    // The body runs before the two TempDir members are destroyed, so the process-wide settings are
    // reset while both folders still exist. Preferred languages are cleared even for tests that
    // never set them.
    ~LocalizationFolders() {
        TQKLocalizationTool::resetForTesting();
        fnd::Bundle::resetForTesting();
        fnd::FileLocations::resetForTesting();
        fnd::Locale::setPreferredLanguages(std::nullopt);
    }
    std::string documentsBundle() const { return fnd::FileLocations::documentsDir() + "/localization.bundle"; }
    std::string mainPath() const { return main_.path(); }

private:
    tqtest::TempDir root_;
    tqtest::TempDir main_;
};

// An unreadable file gives a default Value instead of ending the test here, so a missing export
// shows up in the caller's expectations.
fnd::Value readJsonFile(const std::string& path) {
    auto bytes = fnd::Files::readAll(path);
    return bytes ? TQMJsonSerialization::parseJsonData(*bytes) : fnd::Value();
}
}  // namespace

TEST(LocalizationTool, DocumentsBundleServesEveryLookup) {
    LocalizationFolders folders;
    // The stream is a temporary: it is closed at the end of this statement, so the text is on disk
    // before the lookup below.
    std::ofstream(folders.mainPath() + "/Localizable.strings") << "\"Sync\" = \"Main sync\";";
    EXPECT_EQ(TQKLocalizationTool::localizedString("Sync"), "Main sync");

    std::filesystem::create_directories(folders.documentsBundle());
    std::ofstream(folders.documentsBundle() + "/Localizable.strings") << "\"Sync\" = \"Synchronisieren\";";
    // The choice is made once per process: only a new choice sees the bundle.
    EXPECT_EQ(TQKLocalizationTool::localizedString("Sync"), "Main sync");
    TQKLocalizationTool::resetForTesting();
    EXPECT_EQ(TQKLocalizationTool::localizedString("Sync"), "Synchronisieren");
    EXPECT_EQ(TQKLocalizationTool::localizedString("Version"), "Version");
    EXPECT_EQ(TQKLocalizationTool::currentBundle()->path(), folders.documentsBundle());
}

TEST(LocalizationTool, APlainFileStandingThereGivesKeysBack) {
    LocalizationFolders folders;
    std::ofstream(folders.mainPath() + "/Localizable.strings") << "\"Sync\" = \"Main sync\";";
    // Writing nothing still creates the file. The path then exists but is no folder, and the
    // lookup gives the key back instead of falling through to "Main sync".
    std::ofstream(folders.documentsBundle()) << "";
    EXPECT_EQ(TQKLocalizationTool::currentBundle(), nullptr);
    EXPECT_EQ(TQKLocalizationTool::localizedString("Sync"), "Sync");
}

TEST(LocalizationTool, CollectsFromNestedDictionariesAndDefinitions) {
    TQKLocalizationTool tool;
    tool.setLocalizationKey("title");
    // An empty key is not registered; the key set checked at the end holds "title" alone.
    tool.setLocalizationKey("");
    fnd::Dictionary inner;
    inner["title"] = "Details";
    inner["other"] = "Ignored";
    fnd::Dictionary root;
    root["title"] = "Orders";
    // Texts in an array are collected although "rows" is no registered key. The empty one is
    // skipped, nested arrays are walked too, and elements are filed under "root.rows" without an
    // index.
    root["rows"] = fnd::Array{"Open", "", fnd::Array{"Closed"}};
    root["def"] = fnd::Value(TQMDefinition::initWithDict(inner));
    root["name"] = "Not localizable";
    tool.parseDictionary(root, "root");

    EXPECT_EQ(tool.uniqueStrings(), (std::set<std::string>{"Orders", "Open", "Closed", "Details"}));
    EXPECT_EQ(tool.stringsForCompoundKeyDict().at("Orders"), std::set<std::string>{"root.title"});
    EXPECT_EQ(tool.stringsForCompoundKeyDict().at("Open"), std::set<std::string>{"root.rows"});
    EXPECT_EQ(tool.stringsForCompoundKeyDict().at("Details"), std::set<std::string>{"root.def.title"});
    EXPECT_EQ(tool.translatedValueDict().at("Details"), "Details");
    EXPECT_EQ(tool.keySet(), std::set<std::string>{"title"});
}

TEST(LocalizationTool, ExportWritesLanguageValuesAndSortedLocations) {
    LocalizationFolders folders;
    fnd::Locale::setPreferredLanguages(std::vector<std::string>{"de-DE", "en-US"});
    TQKLocalizationTool tool;
    tool.setLocalizationKey("title");
    fnd::Dictionary screen;
    screen["title"] = "Orders";
    fnd::Dictionary root;
    root["screen"] = fnd::Value(TQMDefinition::initWithDict(screen));
    tool.parseDictionary(root, "app");
    // The names are given out of order on purpose. The export merges them with the comment passed
    // for the same key and sorts by character code, so "AGrid" and "ZListView" come before the
    // lowercase "m comment".
    tool.viewsForKeyDict()["Orders"] = {"ZListView", "AGrid"};
    tool.viewsForKeyDict()["Form only"] = {"TQCFormViewController"};

    std::map<std::string, std::string> strings(tool.translatedValueDict().begin(), tool.translatedValueDict().end());
    // No view is recorded for this key, yet the export gives it the location "Sunday".
    strings["SUN"] = "Sun";
    strings["Empty"] = "";
    strings["Form only"] = "Form only";
    tool.JSONFileNamed("export.json", strings, {{"Orders", {"m comment"}}});

    const fnd::Value file = readJsonFile(fnd::FileLocations::documentsDir() + "/export.json");
    EXPECT_EQ(file["language"], fnd::Value("de-DE"));
    EXPECT_EQ(file["Orders"]["value"], fnd::Value("Orders"));
    EXPECT_EQ(file["Orders"]["locations"], (fnd::Value(fnd::Array{"AGrid", "ZListView", "m comment"})));
    EXPECT_EQ(file["SUN"]["locations"], fnd::Value(fnd::Array{"Sunday"}));
    EXPECT_EQ(file["Empty"].count(), 1u);
    EXPECT_EQ(file["Empty"]["value"], fnd::Value(""));
    // This string has a recorded view, but TQCFormViewController is not written as a location, and
    // with no other entry the whole member is left out.
    EXPECT_FALSE(file["Form only"].contains("locations"));
}
