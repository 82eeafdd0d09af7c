// Renders the sample screen to a PNG so a person can look at what the view
// layer draws. Usage: render-sample [out.png] [scale]  (render-sample --help)
#include <cstdio>
#include <string>

#include "support/CommandLine.h"
#include "ui/Renderer.h"
#include "ui/testing/SampleScreen.h"

int main(int argc, char** argv) {
    std::string path = "sample.png";
    double scale = 2.0;
    tools::CommandLine cli("render-sample", "[out.png] [scale]",
                           "Draws the view layer's sample screen to a PNG and prints its path.");
    cli.positional("out.png", "the PNG to write (default: sample.png)", [&](const std::string& value) {
        path = value;
        return std::string();
    });
    cli.positional("scale", "pixels per point, above 0 (default: 2)",
                   [&](const std::string& value) { return tools::parsePositive(value, scale); });
    if (auto code = cli.parse(argc, argv)) return *code;

    auto screen = ui::testing::SampleScreen::make();
    if (!ui::Renderer::writePng(*screen.window, path, scale)) {
        std::fprintf(stderr, "render-sample: could not write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}
