#pragma once
// The demo as a host of the navigation shell: after the first sync the shell
// becomes the root of a 1024×768 landscape tablet window, lists the demo's
// application definitions and opens the first gadget's screen. Two pictures
// are written: the shell as it opens, and the same with the hamburger drawer
// open. The connection images and the breadcrumb chevron are drawn into the
// main bundle's folder first.
#include <filesystem>
#include <string>

#include "Printer.h"

namespace demo {

// Prints one "picture: <path>" line per file. "" on success, else the
// reason, naming the screen.
std::string writeNavigationShellPictures(const std::filesystem::path& bundleFolder,
                                         const std::filesystem::path& output, Printer& printer);

}  // namespace demo
