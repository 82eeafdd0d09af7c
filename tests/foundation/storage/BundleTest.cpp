#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "foundation/Bundle.h"
#include "foundation/PropertyList.h"

namespace fnd {
namespace {

using tqtest::TempDir;

const std::string kHost = std::string(TQ_FIXTURES_DIR) + "/bundles/Host.app";
const std::string kPlain = std::string(TQ_FIXTURES_DIR) + "/bundles/Plain.bundle";

class BundleTest : public ::testing::Test {
  protected:
    void TearDown() override { Bundle::resetForTesting(); }
};

TEST_F(BundleTest, InfoValuesComeFromInfoPlist) {
    auto bundle = Bundle::atPath(kHost);
    ASSERT_TRUE(bundle);
    struct Case {
        const char* key;
        Value expected;
    } cases[] = {
        {"CFBundleIdentifier", "com.example.host"},
        {"CFBundleVersion", "412"},
        {"CFBundleShortVersionString", "3.2.1"},
        {"CFBundleName", "Host"},
        {"CFBundleDisplayName",
         "Host \xc3\x9cn\xc3\xaf"
         "code"},
        {"BuildNumber", Value::int64(5000000000LL)},
        {"Missing", Value()},
    };
    for (const auto& c : cases) {
        Value v = bundle->infoValue(c.key);
        EXPECT_EQ(v, c.expected) << c.key;
        EXPECT_EQ(v.kind(), c.expected.kind()) << c.key;
    }
    EXPECT_EQ(bundle->bundleIdentifier(), "com.example.host");
}

TEST_F(BundleTest, AtPathNeedsAFolder) {
    TempDir tmp;
    std::ofstream(tmp / "localization.bundle") << "";
    EXPECT_FALSE(Bundle::atPath(tmp / "localization.bundle"));
    EXPECT_FALSE(Bundle::atPath(tmp / "missing.bundle"));
    auto noInfo = Bundle::atPath(kPlain);
    ASSERT_TRUE(noInfo);
    EXPECT_TRUE(noInfo->infoDictionary().empty());
    EXPECT_TRUE(noInfo->infoValue("CFBundleIdentifier").isNil());
}

TEST_F(BundleTest, ResourcesAreFoundAtTheTopAndInTheDevelopmentLanguage) {
    auto bundle = Bundle::atPath(kHost);
    EXPECT_EQ(bundle->pathForResource("StyleManager", "json"), kHost + "/StyleManager.json");
    EXPECT_EQ(bundle->pathForResource("StyleManager.json", ""), kHost + "/StyleManager.json");
    EXPECT_EQ(bundle->pathForResource("Localizable", "strings"), kHost + "/en.lproj/Localizable.strings");
    EXPECT_EQ(bundle->pathForResource("Settings", "bundle"), kHost + "/Settings.bundle");
    EXPECT_TRUE(bundle->hasResource("Other", "strings"));
    struct Case {
        const char* name;
        const char* ext;
    } missing[] = {{"Missing", "json"}, {"StyleManager", "xml"},
                   {"", "json"},        {"../Plain.bundle/Localizable", "strings"},
                   {"..", ""},          {"en.lproj/Localizable", "strings"},
                   {"Info", "/plist"}};
    for (const auto& c : missing) {
        EXPECT_FALSE(bundle->pathForResource(c.name, c.ext)) << c.name << "." << c.ext;
        EXPECT_FALSE(bundle->hasResource(c.name, c.ext)) << c.name << "." << c.ext;
    }
}

TEST_F(BundleTest, LocalizedStringFallsBackToValueThenKey) {
    auto bundle = Bundle::atPath(kHost);
    struct Case {
        const char* key;
        const char* value;
        std::optional<std::string> table;
        const char* expected;
    } cases[] = {
        {"Yes", "", std::nullopt, "Ja"},
        {"No", "", std::nullopt, "Nein"},
        {"Starts in %1$d minutes", "", std::nullopt, "Beginnt in %1$d Minuten"},
        {"Server Not Reachable!", "", std::nullopt,
         "Server \"nicht\" erreichbar!\nBitte pr\xc3\xbc"
         "fen."},
        {"Filter", "", std::nullopt, "Filter"},
        {"Filter", "Fallback", std::nullopt, "Fallback"},
        {"Filter", "", std::string("Other"), "Filtern"},
        {"Yes", "", std::string("Other"), "Yes"},
        {"Yes", "", std::string(""), "Ja"},
        {"Yes", "", std::string("Missing"), "Yes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bundle->localizedString(c.key, c.value, c.table), c.expected) << c.key << " / " << c.value;
}

TEST_F(BundleTest, AMalformedTableGivesTheKeys) {
    TempDir tmp;
    std::ofstream(tmp / "Localizable.strings") << "\"Yes\" = \"Ja\";\n\"No\" = \"Nein\"\n";
    EXPECT_EQ(Bundle::atPath(tmp.path())->localizedString("Yes"), "Yes");
}

TEST_F(BundleTest, MainAndFrameworkCanBeSwitched) {
    auto host = Bundle::atPath(kHost);
    Bundle::setMain(host);
    EXPECT_EQ(Bundle::main(), host);
    EXPECT_EQ(Bundle::framework()->infoValue("CFBundleIdentifier"), Value(Bundle::kFrameworkIdentifier));
    EXPECT_EQ(Bundle::framework()->path(), kHost);

    auto configured = Bundle::make("/nowhere", Dictionary{{"CFBundleIdentifier", "com.example.configured"}});
    Bundle::setMain(configured);
    EXPECT_EQ(Bundle::main()->bundleIdentifier(), "com.example.configured");
    EXPECT_EQ(Bundle::main()->localizedString("Yes"), "Yes");

    Bundle::resetForTesting();
    EXPECT_NE(Bundle::main(), configured);
    EXPECT_FALSE(Bundle::main()->path().empty());
}

TEST(PropertyList, ReadsXmlAndRefusesOtherBytes) {
    auto plist = PropertyList::parse(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>z</key><integer>-7</integer>
<key>a</key><array><real>0.5</real><true/><data>AAH/</data></array>
<key>d</key><date>2001-01-01T00:01:00Z</date>
</dict></plist>)");
    ASSERT_TRUE(plist);
    const Dictionary& d = plist->dictionary();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d.begin()->first, "z");  // file order kept
    EXPECT_TRUE((*plist)["z"].isInt32());
    EXPECT_EQ((*plist)["z"].integerValue(), -7);
    EXPECT_EQ((*plist)["a"][std::size_t{0}], Value(0.5));
    EXPECT_TRUE((*plist)["a"][std::size_t{1}].isBoolean());
    EXPECT_EQ((*plist)["a"][std::size_t{2}].data(), (Data{0x00, 0x01, 0xFF}));
    EXPECT_EQ((*plist)["d"].date().timeIntervalSince1970(), 978307260.0);

    for (const char* bad : {"", "not a plist", "<plist><dict><key>a</key>", "bplist00\x01"})
        EXPECT_FALSE(PropertyList::parse(bad)) << bad;
    EXPECT_FALSE(PropertyList::read("/nonexistent/Info.plist"));
}

// A binary property list of the given objects (object 0 the top), with
// one-byte offsets and references.
std::string binaryPlist(const std::vector<std::string>& objects) {
    std::string out = "bplist00";
    std::string offsets;
    for (const auto& object : objects) {
        offsets.push_back(static_cast<char>(out.size()));
        out += object;
    }
    const auto table = out.size();
    out += offsets;
    out += std::string(6, '\0') + "\x01\x01";
    for (const std::size_t field : {objects.size(), std::size_t{0}, table})
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((field >> shift) & 0xFF));
    return out;
}

// A dictionary key that is no text (data, a number) makes no property list;
// the bytes are refused, never taken to the library's assertions.
TEST(PropertyList, ABinaryListWhoseKeyIsNoTextIsRefused) {
    using namespace std::string_literals;
    const std::string one = "\x10\x01"s;
    const auto text = PropertyList::parse(binaryPlist({"\xD1\x01\x02"s, "\x51x"s, one}));
    ASSERT_TRUE(text);
    EXPECT_EQ((*text)["x"], Value(1));
    const std::vector<std::vector<std::string>> refused = {
        {"\xD1\x01\x02"s, "\x41x"s, one},                       // data
        {"\xA1\x01"s, "\xD1\x02\x03"s, "\x41x"s, one},          // data, one level down
        {"\xD1\x01\x02"s, "\x10\x05"s, one},                   // an integer
        {"\xD2\x01\x02\x03\x03"s, "\x51" "a"s, "\x41x"s, one},  // data as the second key
        {"\xD1\x00\x01"s, one},                                 // the dictionary itself
    };
    for (const auto& objects : refused) EXPECT_FALSE(PropertyList::parse(binaryPlist(objects))) << objects.size();
    for (const char* xml : {"<plist><dict><data>AA==</data><integer>1</integer></dict></plist>",
                            "<plist><dict><integer>1</integer><integer>1</integer></dict></plist>"})
        EXPECT_FALSE(PropertyList::parse(xml)) << xml;
}

}  // namespace
}  // namespace fnd
