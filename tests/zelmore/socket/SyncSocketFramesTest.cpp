// The push socket's frame reader on its own: compressed frames inflate within
// a limit, counted by the inflater, and a frame past it gives no elements.
#include <gtest/gtest.h>

#include <string>

#include "foundation/Gzip.h"
#include "zelmore/TZCSyncSocketFrames.h"

namespace {

using tq::TZCSyncSocketFrames;

fnd::Data bytesOf(const std::string& text) { return fnd::Data(text.begin(), text.end()); }

TEST(SyncSocketFrames, BinaryFramesInflateWithinTheLimitAndABombIsRefusedWhileBounded) {
    constexpr std::size_t kLimit = TZCSyncSocketFrames::kMaxInflatedFrameBytes;
    // `pad` spaces inside a valid element array: only the size tells them apart.
    auto frameText = [](std::size_t pad) { return R"([{"eom": true})" + std::string(pad, ' ') + "]"; };
    const std::size_t frame = frameText(0).size();
    struct Case {
        const char* name;
        std::size_t inflatedSize;
        bool accepted;
    };
    const Case cases[] = {
        {"small", frame, true},
        {"exactly the limit", kLimit, true},
        {"one byte past", kLimit + 1, false},
        {"a bomb of 4 times the limit", 4 * kLimit, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto packed = fnd::gzip(bytesOf(frameText(c.inflatedSize - frame)));
        ASSERT_TRUE(packed);
        fnd::InflateReport report;
        const auto elements = TZCSyncSocketFrames::elementsOfBinary(*packed, &report);
        EXPECT_EQ(elements.has_value(), c.accepted);
        if (elements) { EXPECT_EQ(elements->size(), 1u); }
        EXPECT_EQ(report.failure, c.accepted ? fnd::InflateFailure::None : fnd::InflateFailure::TooLarge);
        // What the output buffers held at once, never the bomb's size.
        EXPECT_LE(report.peakBytes, 2 * (kLimit + 1));
    }
}

}  // namespace
