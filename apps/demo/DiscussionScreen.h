#pragma once
// The demo's discussion screen: the discussion of the synced Customer
// "Customer-1" (two users' messages with a mention, a tag and an order
// reference), laid out in a portrait tablet window and written as a PNG.
#include <filesystem>
#include <memory>
#include <string>

namespace tq {
class TQMDataManager;
}

namespace demo {

// Answers the picture's path, or "" with the reason in error.
std::string renderCustomerDiscussion(const std::shared_ptr<tq::TQMDataManager>& store,
                                     const std::filesystem::path& outputFolder, std::string* error);

}  // namespace demo
