#pragma once
// A dataset folder made for one test below a fresh temporary folder: empty,
// or a copy of a fixture dataset, with files added or replaced and settings
// of server.json merged in. Removed when the object goes.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/Json.h"
#include "support/TempDir.h"
#include "syncserver/TestHttp.h"

namespace syncserver::testing {

class TestDataset {
  public:
    // An empty folder, or a copy of the fixture dataset of that name.
    explicit TestDataset(const std::string& fixture = {}) : root_("tq-dataset-") {
        if (!fixture.empty())
            std::filesystem::copy(fixtureDataset(fixture), path(), std::filesystem::copy_options::recursive);
    }

    const std::string& path() const { return root_.path(); }

    TestDataset& write(const std::string& relativePath, const std::string& text) {
        const auto full = std::filesystem::path(path()) / relativePath;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::trunc) << text;
        return *this;
    }

    // Merges the members of `settings` into server.json's "settings".
    TestDataset& setSettings(const fnd::Value& settings) {
        std::ifstream in(root_.file("server.json"));
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fnd::Value server = fnd::Json::parse(text);
        fnd::Value merged = server["settings"];
        for (const auto& [key, value] : settings.dictionary()) merged.set(key, value);
        server.set("settings", merged);
        return write("server.json", *fnd::Json::write(server));
    }

  private:
    tqtest::TempDir root_;
};

}  // namespace syncserver::testing
