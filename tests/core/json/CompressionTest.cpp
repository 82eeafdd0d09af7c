/*
 * Round-trips data through gzip and zlib compression and checks what the inflaters accept. The
 * gzip inflater reads both framings while the zlib one takes only its own. Damaged or cut streams
 * yield no result, whereas empty input yields an empty result, so callers can tell the two apart.
 */
#include "core/Compression.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace tq {
namespace {

fnd::Data randomBytes(std::size_t n) {
    // The fixed seed gives the same bytes on every run.
    std::mt19937 gen(42);
    fnd::Data d(n);
    for (auto& b : d) b = static_cast<std::uint8_t>(gen());
    return d;
}

TEST(Compression, GzipRoundTripOfIncompressibleData) {
    // 102400 random bytes hardly shrink, so the output needs at least seven 16384-byte steps.
    const fnd::Data in = randomBytes(100 * 1024);  // several 16384-byte deflate steps
    const auto gz = gzipDeflate(in);
    ASSERT_TRUE(gz);
    ASSERT_GT(gz->size(), 16384u);
    EXPECT_EQ((*gz)[0], 0x1f);
    EXPECT_EQ((*gz)[1], 0x8b);
    EXPECT_EQ(gzipInflate(*gz, fnd::kNoInflateLimit), in);
    EXPECT_FALSE(zlibInflate(*gz, fnd::kNoInflateLimit));  // zlib framing only
}

TEST(Compression, ZlibOutputInflatesWithBothInflaters) {
    const std::string text(50000, 'k');
    const fnd::Data in(text.begin(), text.end());
    const auto z = zlibDeflate(in);
    ASSERT_TRUE(z);
    EXPECT_EQ((*z)[0], 0x78);  // zlib header, 32 KiB window
    EXPECT_EQ(zlibInflate(*z, fnd::kNoInflateLimit), in);
    EXPECT_EQ(gzipInflate(*z, fnd::kNoInflateLimit), in);
}

TEST(Compression, BrokenStreamsGiveNil) {
    const fnd::Data in = randomBytes(3000);
    const fnd::Data gz = *gzipDeflate(in);
    fnd::Data badCrc = gz;
    // The compressed data stays intact, so only the checksum comparison can reveal this change.
    badCrc[gz.size() - 8] ^= 0x01;  // first byte of the CRC-32 trailer
    const fnd::Data truncated(gz.begin(), gz.begin() + static_cast<long>(gz.size() / 2));
    const fnd::Data z = *zlibDeflate(in);
    // All the compressed data is present here; the missing checksum alone must cause the refusal.
    const fnd::Data zTruncated(z.begin(), z.end() - 4);  // Adler-32 trailer missing

    EXPECT_FALSE(gzipInflate(badCrc, fnd::kNoInflateLimit));
    EXPECT_FALSE(gzipInflate(truncated, fnd::kNoInflateLimit));
    EXPECT_FALSE(zlibInflate(zTruncated, fnd::kNoInflateLimit));
    EXPECT_FALSE(zlibInflate(fnd::Data{0x01}, fnd::kNoInflateLimit));
}

TEST(Compression, EmptyInputComesBackUnchanged) {
    const fnd::Data empty;
    for (auto* f : {&zlibInflate, &gzipInflate}) {
        // Calls through a function pointer get no default arguments, so the third one is spelled
        // out.
        const auto out = f(empty, fnd::kNoInflateLimit, nullptr);
        ASSERT_TRUE(out);
        EXPECT_TRUE(out->empty());
    }
    for (auto* f : {&zlibDeflate, &gzipDeflate}) {
        const auto out = f(empty);
        ASSERT_TRUE(out);
        EXPECT_TRUE(out->empty());
    }
}

}  // namespace
}  // namespace tq
