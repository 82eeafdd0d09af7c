// Code that reads the sync client's secrets through the user defaults by
// name reaches the secret store; the defaults file never holds them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"

namespace {

namespace fs = std::filesystem;

TEST(SecretDefaults, SecretKeysLiveInTheSecretStore) {
    const fs::path dir =
        fs::temp_directory_path() / ("zelmore-secret-defaults-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fnd::UserDefaults::resetForTesting((dir / "prefs.defaults").string());
    fnd::SecretStore::resetForTesting((dir / "secrets/app.secrets").string());
    auto& defaults = fnd::UserDefaults::standard();

    for (const char* key : {"zelmorePassword", "zelmoreLoginToken", "zelmoreAuthorizationCode"}) {
        // The common prefix lets one search of the file below cover all three secrets.
        const std::string secret = std::string("s3cret-") + key;
        ASSERT_TRUE(defaults.setObject(key, fnd::Value(secret)));
        EXPECT_EQ(fnd::SecretStore::shared().get(key), std::optional<std::string>(secret));
        EXPECT_EQ(defaults.stringForKey(key), std::optional<std::string>(secret));
        // Readable by name yet absent from the dictionary: the key is passed on to the secret
        // store and not kept among the defaults.
        EXPECT_EQ(defaults.dictionaryRepresentation().count(key), 0u);
    }
    defaults.setObject("zelmoreUserName", fnd::Value("alice"));
    ASSERT_TRUE(defaults.synchronize());
    std::ifstream in(defaults.filePath(), std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    // Finding alice proves that the file was written and read back; without it, the search for the
    // secrets would pass on an empty file too.
    EXPECT_NE(file.find("alice"), std::string::npos);
    EXPECT_EQ(file.find("s3cret-"), std::string::npos);

    // Removal by name is passed on as well: the store loses the token and the defaults no longer
    // find it.
    defaults.removeObjectForKey("zelmoreLoginToken");
    EXPECT_FALSE(fnd::SecretStore::shared().get("zelmoreLoginToken").has_value());
    EXPECT_TRUE(defaults.objectForKey("zelmoreLoginToken").isNil());
    fs::remove_all(dir);
}

}  // namespace
