#pragma once
// The demo's pictures of the device screens: the printer manager with the
// demo printer chosen and online, and the month calendar on today's month,
// each drawn headless and written as a PNG into the output folder.
#include <filesystem>
#include <string>

#include "Printer.h"

namespace demo {

// Prints one "picture: <path>" line per file. "" on success, else the
// reason, naming the screen.
std::string writeDeviceScreenPictures(const std::filesystem::path& output, Printer& printer);

}  // namespace demo
