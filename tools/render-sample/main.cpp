// Renders the sample screen to a PNG so a person can look at what the view
// layer draws. Usage: render-sample [out.png] [scale]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/Renderer.h"
#include "ui/testing/SampleScreen.h"

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "sample.png";
    const double scale = argc > 2 ? std::atof(argv[2]) : 2.0;
    auto screen = ui::testing::SampleScreen::make();
    if (!ui::Renderer::writePng(*screen.window, path, scale > 0 ? scale : 2.0)) {
        std::fprintf(stderr, "render-sample: could not write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}
