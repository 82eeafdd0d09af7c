#pragma once
// The navigation shell the demo host shows as its main screen, in its
// 1024×768 landscape tablet window: the connection images and the
// breadcrumb chevron it loads are drawn into the main bundle's folder before
// the launch; after the first sync two pictures are written, the shell with
// the first gadget's screen, and the same with the hamburger drawer open over
// the demo's application definitions.
#include <filesystem>
#include <string>

#include "Printer.h"

namespace tq {
class TQKNavigationViewController;
}
namespace ui {
class Window;
}

namespace demo {

// "" on success, else the reason.
std::string writeNavigationImages(const std::filesystem::path& bundleFolder);

// Prints one "picture: <path>" line per file. "" on success, else the
// reason, naming the screen.
std::string writeNavigationShellPictures(ui::Window& window, tq::TQKNavigationViewController& shell,
                                         const std::filesystem::path& output, Printer& printer);

}  // namespace demo
