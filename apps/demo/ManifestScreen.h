#pragma once
// The device manifest of the demo data after the first sync: one pass over
// the synced store, drawn to a PNG once its totals are in.
#include <filesystem>
#include <string>

namespace demo {

// Writes "device-manifest.png" into the folder; the line the demo prints
// (the path and the totals), or "" with *error saying what failed.
std::string renderDeviceManifest(const std::filesystem::path& outputFolder, std::string* error);

}  // namespace demo
