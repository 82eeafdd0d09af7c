/*
 * Checks compression and inflation of whole buffers, then StreamingInflater, which takes a stream
 * in pieces and appends the output to the caller's buffer. The whole-buffer functions answer with
 * an optional that is empty on failure; InflateReport adds the reason and the peak buffer size.
 * The streaming class answers each feed with a bool and keeps its state, finished, failed or too
 * large, between feeds. Both sides are tested for damaged input and for a limit on the inflated
 * size.
 */
#include "foundation/Gzip.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace fnd {
namespace {

// The fixed seed gives the same bytes on each run. Random bytes hardly compress, which complements
// the long runs of one letter used elsewhere.
Data randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Data d(n);
    for (auto& b : d) b = static_cast<std::uint8_t>(gen());
    return d;
}

Data textBytes(const std::string& s) { return Data(s.begin(), s.end()); }

TEST(Gzip, RoundTripsEachFraming) {
    const Data inputs[] = {randomBytes(100 * 1024, 1), textBytes(std::string(200000, 'a')), textBytes("x")};
    for (const Data& in : inputs) {
        const auto gz = gzip(in);
        ASSERT_TRUE(gz);
        ASSERT_GE(gz->size(), 2u);
        // 1f 8b are the two bytes that open a gzip stream.
        EXPECT_EQ((*gz)[0], 0x1f);
        EXPECT_EQ((*gz)[1], 0x8b);
        EXPECT_EQ(gunzip(*gz), in);
        EXPECT_EQ(inflateBytes(*gz, ZFraming::Gzip), in);

        const auto z = deflateBytes(in, ZFraming::Zlib);
        ASSERT_TRUE(z);
        EXPECT_EQ(inflateBytes(*z, ZFraming::Zlib), in);
        EXPECT_EQ(gunzip(*z), in);  // header detected
        // A framing named by the caller is binding: the other header is refused, whereas gunzip
        // accepts both.
        EXPECT_FALSE(inflateBytes(*z, ZFraming::Gzip));
        EXPECT_FALSE(inflateBytes(*gz, ZFraming::Zlib));
    }
}

TEST(Gzip, BrokenInputFails) {
    const Data in = textBytes(std::string(5000, 'q') + "tail");
    const Data gz = *gzip(in);

    Data badCrc = gz;
    // The gzip trailer is eight bytes, four of CRC-32 and four of length, so size - 6 is the third
    // byte of the checksum.
    badCrc[badCrc.size() - 6] ^= 0xff;  // inside the CRC-32 trailer
    // Only the last byte of the length field is gone. The compressed data is complete, yet the
    // stream must still be refused.
    Data truncated(gz.begin(), gz.end() - 1);
    Data badHeader = gz;
    badHeader[0] = 0;

    EXPECT_FALSE(gunzip(badCrc));
    EXPECT_FALSE(gunzip(truncated));
    EXPECT_FALSE(gunzip(badHeader));
    EXPECT_FALSE(gunzip(textBytes("not compressed at all")));
    EXPECT_FALSE(deflateBytes(in, ZFraming::Auto));  // no such framing for writing
}

TEST(Gzip, EmptyStaysEmptyAndTrailingBytesAreIgnored) {
    // Empty input passes through both ways without a header, so empty output here is a success and
    // not the empty optional of a failure.
    EXPECT_EQ(gzip(Data{}), Data{});
    EXPECT_EQ(gunzip(Data{}), Data{});

    Data twoMembers = *gzip(textBytes("first"));
    const Data second = *gzip(textBytes("second"));
    // Inflation ends with the first member, even when what follows is a valid gzip stream itself.
    twoMembers.insert(twoMembers.end(), second.begin(), second.end());
    EXPECT_EQ(gunzip(twoMembers), textBytes("first"));
}

// The limit holds to the byte, in each framing, and whatever the limit the
// output buffer never grows much past it: a small bomb is refused for what it
// would become, not after it became it.
TEST(Gzip, OutputLimitRefusesWhatInflatesPastIt) {
    constexpr std::size_t kLimit = 16 * 1024;
    struct Case {
        const char* name;
        std::size_t inflatedSize;
        std::size_t limit;
        InflateFailure failure;
    };
    const Case cases[] = {
        {"below the limit", kLimit - 1, kLimit, InflateFailure::None},
        {"exactly the limit", kLimit, kLimit, InflateFailure::None},
        {"one byte past", kLimit + 1, kLimit, InflateFailure::TooLarge},
        {"a bomb, 64 times the limit", 64 * kLimit, kLimit, InflateFailure::TooLarge},
        {"a limit of nothing", 1, 0, InflateFailure::TooLarge},
        {"no limit", 64 * kLimit, kNoInflateLimit, InflateFailure::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Data in(c.inflatedSize, 'z');
        for (const ZFraming framing : {ZFraming::Gzip, ZFraming::Zlib}) {
            const Data packed = *deflateBytes(in, framing);
            // Each stream is read with its own framing named and again with detection, as the
            // limit must hold on both paths.
            for (const ZFraming reading : {framing, ZFraming::Auto}) {
                InflateReport report;
                const auto out = inflateBytes(packed, reading, c.limit, &report);
                EXPECT_EQ(report.failure, c.failure);
                EXPECT_EQ(out.has_value(), c.failure == InflateFailure::None);
                if (out) { EXPECT_EQ(*out, in); }
                // For the 16384 byte limit the buffer may peak at 32770 bytes, far below the
                // 1048576 the bomb would need. With a limit of 0 the bound is 2. Without a limit
                // there is no bound to check.
                if (c.limit != kNoInflateLimit) { EXPECT_LE(report.peakBytes, 2 * (c.limit + 1)); }
            }
        }
    }
    // Within the limit, a broken stream is told from one that is too large.
    Data truncated = *gzip(Data(1000, 'q'));
    // At 1000 bytes the output is well within the limit, so the missing trailer byte is the only
    // reason to fail.
    truncated.pop_back();
    InflateReport report;
    EXPECT_FALSE(inflateBytes(truncated, ZFraming::Auto, kLimit, &report));
    EXPECT_EQ(report.failure, InflateFailure::Corrupt);
    EXPECT_EQ(gunzip(*gzip(Data(kLimit + 1, 'q')), kLimit), std::nullopt);
}

TEST(StreamingInflater, ChunkSizesGiveTheSameBytes) {
    Data in = randomBytes(4000, 7);
    const Data text = textBytes(std::string(300000, 'z'));  // expands far beyond one output step
    in.insert(in.end(), text.begin(), text.end());
    const Data gz = *gzip(in);
    // Chunks of one byte split the header and the trailer at each possible place; the last size
    // feeds the stream whole. The other sizes may leave a shorter last chunk, which std::min takes
    // care of.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, gz.size()}) {
        StreamingInflater inflater;
        Data out;
        for (std::size_t i = 0; i < gz.size(); i += chunk) {
            const std::size_t n = std::min(chunk, gz.size() - i);
            ASSERT_TRUE(inflater.feed(ByteSpan(gz.data() + i, n), out)) << chunk;
        }
        EXPECT_TRUE(inflater.finished()) << chunk;
        EXPECT_EQ(out, in) << chunk;
    }
}

TEST(StreamingInflater, StopsAtEndAndStaysFailed) {
    const Data gz = *gzip(textBytes("hello"));
    StreamingInflater a;
    Data out;
    EXPECT_FALSE(a.finished());
    // Holding back three bytes cuts inside the eight-byte trailer. The inflater has what it needs
    // for the text but may not report the end until the checksum and length are complete.
    ASSERT_TRUE(a.feed(ByteSpan(gz.data(), gz.size() - 3), out));
    EXPECT_FALSE(a.finished());  // trailer incomplete
    ASSERT_TRUE(a.feed(ByteSpan(gz.data() + gz.size() - 3, 3), out));
    EXPECT_TRUE(a.finished());
    const Data junk = textBytes("junk");
    EXPECT_TRUE(a.feed(junk, out));  // ignored after the end
    EXPECT_EQ(out, textBytes("hello"));

    StreamingInflater b;
    Data out2;
    EXPECT_FALSE(b.feed(junk, out2));
    EXPECT_TRUE(b.failed());
    // Failure is final: even a valid stream is refused afterwards, so a new stream needs a new
    // inflater.
    EXPECT_FALSE(b.feed(gz, out2));
    EXPECT_FALSE(b.finished());
}

// A stream's limit holds over all its feeds, to the byte and whatever the
// chunk size: a bomb fed whole appends at most one byte past the limit, and
// the inflater tells a stream too large from a broken one.
TEST(StreamingInflater, LimitHoldsOverTheWholeStream) {
    constexpr std::size_t kLimit = 40000;  // more than two output steps
    struct Case {
        const char* name;
        std::size_t inflatedSize;
        bool tooLarge;
    };
    const Case cases[] = {
        {"exactly the limit", kLimit, false},
        {"one byte past", kLimit + 1, true},
        {"a bomb, 256 times the limit", 256 * kLimit, true},
    };
    for (const Case& c : cases) {
        const Data in(c.inflatedSize, 'z');
        const Data gz = *gzip(in);
        for (std::size_t chunk : {std::size_t{5}, gz.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk));
            StreamingInflater inflater(ZFraming::Auto, kLimit);
            Data out;
            bool fed = true;
            // The loop ends at the first refused feed, so the output holds just what had been
            // appended by then.
            for (std::size_t i = 0; i < gz.size() && fed; i += chunk)
                fed = inflater.feed(ByteSpan(gz.data() + i, std::min(chunk, gz.size() - i)), out);
            EXPECT_EQ(fed, !c.tooLarge);
            EXPECT_EQ(inflater.tooLarge(), c.tooLarge);
            EXPECT_EQ(inflater.failed(), c.tooLarge);
            EXPECT_EQ(inflater.finished(), !c.tooLarge);
            EXPECT_EQ(inflater.producedBytes(), out.size());
            // The one extra byte, 40001 in all, is what shows that the stream goes past the limit;
            // a stream of exactly 40000 finishes normally. Callers must therefore expect a byte
            // too many in the buffer after such a failure.
            EXPECT_EQ(out.size(), c.tooLarge ? kLimit + 1 : kLimit);
            if (c.tooLarge) { EXPECT_FALSE(inflater.feed(gz, out)); }  // stays failed
        }
    }
    StreamingInflater broken(ZFraming::Auto, kLimit);
    Data out;
    EXPECT_FALSE(broken.feed(textBytes("junk"), out));
    // Both causes set failed(), so tooLarge() is what tells them apart.
    EXPECT_FALSE(broken.tooLarge());
}

}  // namespace
}  // namespace fnd
