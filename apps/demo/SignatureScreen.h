#pragma once
// The signature screen of the demo: signed by the synced user, a short
// scripted stroke drawn through the screen's touch handlers, Done and
// Continue pressed, the screen drawn to a PNG before Continue.
#include <filesystem>
#include <memory>
#include <string>

namespace tq {
class TQMDataManager;
}

namespace demo {

// Writes "signature.png" into the folder; the line the demo prints (path and
// length of the Base64 text), or "" with *error saying what failed.
std::string renderSignatureScreen(const std::shared_ptr<tq::TQMDataManager>& store,
                                  const std::filesystem::path& outputFolder, std::string* error);

}  // namespace demo
