// The photo picker on a 4000x3000 landscape camera picture with the default
// camera configuration: processMediaInfo scales it into the 1200x897 box,
// encodes the JPEG at 0.75, describes it in a new "MediaAbstract" item and
// delivers both through the main queue. The baseline, in the same iteration
// on the same picture: scaledToFit into the same box plus encodeJpeg(0.75).
// Printed as "library / baseline" with no target.
//
// Memory: the peak of live image bytes on each side, the picture itself
// included, in megabytes and in full-size pictures. Target: under 3.
#include <benchmark/benchmark.h>

#include "support/BenchRounds.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "controls/TQKImagePickerController.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/testing/RunLoopTesting.h"
#include "graphics/Gradient.h"
#include "graphics/ImageContext.h"
#include "store/TQMDataManager.h"
#include "support/BenchStore.h"
#include "ui/controllers/ImagePickerController.h"

namespace {

using PhotoClock = std::chrono::steady_clock;

// The smoke run's picture is smaller, still larger than the box below, so
// that it is scaled down as a camera's is.
const int kPhotoWidth = tqbench::sized(4000, 1600);
const int kPhotoHeight = tqbench::sized(3000, 1200);
const double kPhotoBytes = double(kPhotoWidth) * kPhotoHeight * 4;  // ARGB
// The default box (897 x 1200) turned for a landscape picture.
const fnd::Size kPhotoBox{1200, 897};

const std::vector<const char*> kPhotoBenchSchemas = {
    R"({"type":"MediaAbstract","category":"media","community":"north","fields":[
        {"name":"mediaId","dataType":"string","primary":true},{"name":"fileName","dataType":"string"},
        {"name":"createdAt","dataType":"date"},{"name":"mediaType","dataType":"string"},
        {"name":"filesize","dataType":"int"}]})",
    // Present but without a camera entry: the default configuration holds.
    R"({"type":"Definition","category":"config","community":"north","fields":[
        {"name":"defType","dataType":"string"},{"name":"type","dataType":"string"},
        {"name":"definition","dataType":"string"}]})",
};

// A picture with detail for the encoder: a diagonal gradient under a few
// thousand coloured blocks of many sizes, the same in every run.
gfx::Image benchPhoto() {
    gfx::ImageContext ctx({double(kPhotoWidth), double(kPhotoHeight)}, true, 1);
    ctx.drawLinearGradient(gfx::Gradient({gfx::Color::rgba(0.9, 0.6, 0.3), gfx::Color::rgba(0.1, 0.3, 0.7)}),
                           {0, 0}, {double(kPhotoWidth), double(kPhotoHeight)});
    std::mt19937 random(31);
    std::uniform_real_distribution<double> unit(0, 1);
    const int blocks = tqbench::sized(6000, 600);
    for (int i = 0; i < blocks; ++i) {
        // Drawn into locals first: the order arguments are evaluated in is unspecified.
        double v[8];
        for (double& x : v) x = unit(random);
        ctx.setFillColor(gfx::Color::rgba(v[0], v[1], v[2], 0.3 + 0.7 * v[3]));
        const double side = 4 + 200 * v[4] * v[4];
        ctx.fillRect(fnd::Rect(v[5] * kPhotoWidth, v[6] * kPhotoHeight, side, side * (0.5 + v[7])));
    }
    return ctx.makeImage();
}

struct PhotoFixture {
    tqbench::TempStore temp{"Photo", "tqbench-photo"};
    gfx::Image photo = benchPhoto();

    PhotoFixture() {
        for (const char* schema : kPhotoBenchSchemas)
            temp.store()->processItemSchema(tq::TQMItemSchema::initWithJSONString(schema), schema);
    }
};

PhotoFixture& photoFixture() {
    static PhotoFixture f;
    return f;
}

double photoSecondsSince(PhotoClock::time_point from) {
    return std::chrono::duration<double>(PhotoClock::now() - from).count();
}

// Picker time is the benchmark's (manual) time; the figure is picker over
// baseline, both peaks are counters.
void BM_PhotoPickerBesideScaleAndEncode(benchmark::State& state) {
    auto& f = photoFixture();
    auto picker = tq::TQKImagePickerController::sharedInstance();
    picker->resetForTesting();
    const ui::ImagePickerInfo info{f.photo, std::nullopt, std::nullopt};
    tqbench::RatioFigure figure("photo picker / scale and encode by hand", "picker_per_encode");
    std::size_t pickerPeak = 0, baselinePeak = 0, jpegBytes = 0;
    bool delivered = true;

    auto runPicker = [&] {
        bool got = false;
        picker->setDidSelectImageHandler(
            [&](const std::shared_ptr<tq::TQMItem>& media, const fnd::Data& jpeg, int) {
                got = media && !jpeg.empty();
                jpegBytes = jpeg.size();
            });
        gfx::Image::resetPeakImageBytes();
        const auto start = PhotoClock::now();
        picker->processMediaInfo(info);
        fnd::testing::drainMainQueue();
        const double seconds = photoSecondsSince(start);
        pickerPeak = std::max(pickerPeak, gfx::Image::peakImageBytes());
        delivered = delivered && got;
        return seconds;
    };
    auto runBaseline = [&] {
        gfx::Image::resetPeakImageBytes();
        const auto start = PhotoClock::now();
        {
            const gfx::Image scaled = f.photo.scaledToFit(kPhotoBox, 1.0);
            auto jpeg = scaled.encodeJpeg(0.75);
            benchmark::DoNotOptimize(jpeg);
        }
        const double seconds = photoSecondsSince(start);
        baselinePeak = std::max(baselinePeak, gfx::Image::peakImageBytes());
        return seconds;
    };

    for (auto _ : state) {
        state.SetIterationTime(figure.takeTurns(runPicker, runBaseline));
    }
    if (!delivered) state.SkipWithError("the picker delivered no item or no JPEG");
    state.counters["jpeg_KB"] = double(jpegBytes) / 1024;
    state.counters["peak_MB"] = double(pickerPeak) / 1e6;
    state.counters["peak_pictures"] = double(pickerPeak) / kPhotoBytes;
    state.counters["baseline_peak_pictures"] = double(baselinePeak) / kPhotoBytes;
    figure.report(state);
}

BENCHMARK(BM_PhotoPickerBesideScaleAndEncode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(tqbench::rounds(10));

}  // namespace

BENCHMARK_MAIN();
