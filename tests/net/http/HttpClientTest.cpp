// The curl transport against a loopback server: bodies on the wire, answers,
// gzip streaming, downloads, redirects, time-outs on the manual clock,
// cancelling and certificate checks.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/DispatchQueue.h"
#include "foundation/Gzip.h"
#include "foundation/RunLoop.h"
#include "foundation/Thread.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "net/CookieStore.h"
#include "net/HttpClient.h"
#include "net/HttpRequest.h"
#include "net/NetError.h"
#include "support/LoopbackServer.h"
#include "support/SpinWait.h"

namespace {

using fnd::testing::runUntil;
using nettest::LoopbackServer;
using nettest::RecordedRequest;
using nettest::Reply;

// Drives real requests through the shared HTTP client to a loopback server whose lambda chooses
// the reply, then compares what the server recorded with what the callbacks saw. Most tests go
// through the fixture: watch() hooks the callbacks to an Outcome, run() starts the request and
// pumps the main queue until it finishes or fails. Tests that must act in mid-transfer call
// watch() and startAsync() themselves and steer the server with a gate or a stall. The client and
// the cookie store are shared objects, so the fixture resets them around the tests. The helpers at
// the top build gzip bodies and read files back.
std::string gzipText(const std::string& text) {
    auto packed = fnd::gzip(fnd::ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return std::string(packed->begin(), packed->end());
}

// One gzip stream in two pieces: the first ends at a sync flush, so it
// inflates to exactly `first` on its own.
std::pair<std::string, std::string> gzipInTwoPieces(const std::string& first, const std::string& second) {
    // Window bits of 31 mean 15 for the 32 KiB window plus 16, which makes zlib write a gzip
    // header and trailer instead of its own.
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    auto pump = [&](const std::string& text, int flush) {
        // deflate() is called once per piece, so its whole output must fit: the spare 256 bytes
        // cover the header, trailer and flush marker of short texts. A 12-byte text gets a
        // 268-byte buffer, and the part deflate() left unused is cut off below.
        std::string out(text.size() + 256, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        stream.avail_in = static_cast<uInt>(text.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, flush);
        out.resize(out.size() - stream.avail_out);
        return out;
    };
    // Both pieces come from the same stream, so the order matters: the header is in the first, and
    // the second carries on from its state and ends with the trailer. The second cannot be
    // inflated alone.
    auto a = pump(first, Z_SYNC_FLUSH);
    auto b = pump(second, Z_FINISH);
    deflateEnd(&stream);
    return {a, b};
}

// Zero bytes inside a std::string are kept, as compressed bodies need. A literal passed here is
// first turned into a string and would end at its first zero byte.
fnd::Data bytes(const std::string& text) {
    return fnd::Data(text.begin(), text.end());
}

// Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty string, so
// a caller that must tell the two apart has to check for the file itself.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the callbacks of one request saw, in order, on the main thread.
struct Outcome {
    // One word per callback: "headers", "data", "finished" or "failed". Comparing the whole list
    // checks order and number at once.
    std::vector<std::string> events;
    // Copy of what the header callback was given, kept apart from the final response so that the
    // two can be compared.
    std::optional<net::HttpResponse> head;
    std::optional<net::HttpResponse> response;
    // Set by the failure callback; a test asserts on this or on the response before it reads
    // through either.
    std::optional<fnd::Error> error;
    std::vector<std::string> chunks;
    // Either ending counts, so a wait on it also stops when a request fails that was expected to
    // finish.
    bool ended() const { return response || error; }
};

// Must be called before the request starts, or early callbacks are lost. The handlers share
// ownership of the outcome, so one that runs late still writes to a live object. Data is hooked up
// only when streamed is set, because an onData handler changes where the body goes: into the
// chunks, with the final response's body left empty.
std::shared_ptr<Outcome> watch(const std::shared_ptr<net::HttpRequest>& request, bool streamed = false) {
    auto outcome = std::make_shared<Outcome>();
    request->onResponseHeaders([outcome](const net::HttpResponse& head) {
        outcome->events.push_back("headers");
        outcome->head = head;
    });
    if (streamed) {
        request->onData([outcome](const fnd::Data& chunk) {
            outcome->events.push_back("data");
            outcome->chunks.emplace_back(chunk.begin(), chunk.end());
        });
    }
    request->onFinished([outcome](const net::HttpResponse& response) {
        outcome->events.push_back("finished");
        outcome->response = response;
    });
    request->onFailed([outcome](const fnd::Error& error) {
        outcome->events.push_back("failed");
        outcome->error = error;
    });
    return outcome;
}

class HttpClientTest : public ::testing::Test {
  protected:
    // Resetting before the test as well as after it means that cookies and client settings left by
    // an earlier user of these shared objects do not decide the result.
    void SetUp() override {
        net::HttpClient::shared().resetForTesting();
        net::CookieStore::shared().resetForTesting();
    }
    void TearDown() override { net::HttpClient::shared().resetForTesting(); }

    // Runs the request and waits (bounded) for its end on the main queue.
    std::shared_ptr<Outcome> run(const std::shared_ptr<net::HttpRequest>& request, bool streamed = false) {
        auto outcome = watch(request, streamed);
        request->startAsync();
        // EXPECT is used because ASSERT cannot return from a function with a value. After a
        // time-out the caller gets an outcome with neither response nor error, which is why the
        // tests assert on one of them before using it.
        EXPECT_TRUE(runUntil([&] { return outcome->ended(); }, 10));
        return outcome;
    }
};

TEST_F(HttpClientTest, GetFinishesWithStatusLineHeadersAndBodyForAnyStatus) {
    LoopbackServer server([](const RecordedRequest& request) {
        Reply reply;
        // A 500 is still an answer: the request is expected to finish, not to fail, and the caller
        // reads the status.
        reply.status = request.target == "/broken" ? 500 : 200;
        reply.headers = {{"X-Answer", "42"}};
        reply.chunks = {"hello"};
        return reply;
    });
    for (auto [path, status, line] : {std::tuple{"/ok", 200, "HTTP/1.1 200 OK"},
                                      std::tuple{"/broken", 500, "HTTP/1.1 500 Internal Server Error"}}) {
        SCOPED_TRACE(path);
        // The server records the target, so a request still sent to this first address would show
        // up as "/wrong" below.
        auto request = net::HttpRequest::create(server.url("/wrong"));
        request->setUrl(server.url(path));  // replaced after creation
        request->setUserAgent("tqkit.test/1.0");
        request->setHeader("X-Token", "first");
        request->setHeader("x-token", "second");  // replaces, whatever the case
        auto outcome = run(request);
        ASSERT_TRUE(outcome->response);
        // The header callback runs once, ahead of the end, and no data event appears because no
        // onData handler was set.
        EXPECT_EQ(outcome->events, (std::vector<std::string>{"headers", "finished"}));
        EXPECT_EQ(outcome->response->status, status);
        EXPECT_EQ(outcome->response->statusLine, line);
        EXPECT_EQ(outcome->response->headers.get("x-answer"), "42");
        EXPECT_EQ(outcome->response->text(), "hello");
        EXPECT_EQ(outcome->response->finalUrl, server.url(path));
        EXPECT_EQ(outcome->head->status, status);
        // The head is reported before the body is read, so its copy holds none of "hello".
        EXPECT_TRUE(outcome->head->body.empty());
    }
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/ok");
    EXPECT_EQ(seen[0].header("User-Agent"), "tqkit.test/1.0");
    EXPECT_EQ(seen[0].header("X-Token"), "second");
}

// Only a response's first line is its status line: a header line inside the
// head that begins "HTTP/" neither replaces the status (nor drops the fields
// read before it) nor overflows the reader with its digits.
TEST_F(HttpClientTest, AHeaderLineThatLooksLikeAStatusLineIsNoStatus) {
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply;
        // The two lookalikes stand between real fields: dropping what was read before them would
        // lose X-Before, and stopping at them would lose X-After. The second one's number is far
        // too large for a 64-bit integer, so converting it unchecked would overflow or throw.
        reply.headers = {{"X-Before", "1"},
                         {"HTTP/1.1 204 No Content", "x"},
                         {"HTTP/1.1 99999999999999999999999", "y"},
                         {"X-After", "2"}};
        reply.chunks = {"hello"};
        return reply;
    });
    auto outcome = run(net::HttpRequest::create(server.url("/")));
    ASSERT_TRUE(outcome->response);
    EXPECT_EQ(outcome->response->status, 200);
    EXPECT_EQ(outcome->response->statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(outcome->response->headers.get("X-Before"), "1");
    EXPECT_EQ(outcome->response->headers.get("X-After"), "2");
    EXPECT_EQ(outcome->response->text(), "hello");
}

// Sends three POST requests one after the other, so the recorded requests can be read by index:
// form, multipart, JSON.
TEST_F(HttpClientTest, BodiesGoOnTheWireAsFormMultipartAndGzipJson) {
    LoopbackServer server([](const RecordedRequest&) { return Reply{200, {}, {""}}; });

    auto form = net::HttpRequest::create(server.url("/form"), "POST");
    // Characters that have a meaning in a form body must be escaped: the space becomes "+", "&"
    // becomes "%26" and "=" becomes "%3D", giving "user+name=a%26b%3Dc". Unescaped, the value
    // would read as two fields.
    form->addFormField("user name", "a&b=c");
    form->addFormField("community", "Acme Corp");
    run(form);

    auto multipart = net::HttpRequest::create(server.url("/multi"), "POST");
    multipart->addMultipartField("community", "Acme");
    // The entry lists field name, file name, content type, content and path. Content given here is
    // sent as it is, and the path stays empty. The file is added between two fields on purpose, to
    // fix where it ends up in the body.
    multipart->addMultipartFile({"payloads", "data.gz", "application/gzip",
                                 bytes("\x1f\x8b"
                                       "zz"),
                                 ""});
    multipart->addMultipartField("loginToken", "t1");
    run(multipart);

    auto json = net::HttpRequest::create(server.url("/json"), "POST");
    // The second argument asks for compression, which the Content-Encoding check below confirms.
    json->setJsonBody(bytes(R"([{"a":1}])"), true);
    run(json);

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[0].body, "user+name=a%26b%3Dc&community=Acme+Corp");

    const std::string type = seen[1].header("Content-Type");
    ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u);
    // The request picks the boundary, so the test reads it from the header; the first "=" in that
    // value is the one after "boundary".
    const std::string boundary = type.substr(type.find('=') + 1);
    // Plain fields come first and files last, whatever the order of the calls: loginToken was
    // added after the file yet stands before it. The last delimiter closes the body with two more
    // dashes.
    EXPECT_EQ(seen[1].body,
              "--" + boundary + "\r\nContent-Disposition: form-data; name=\"community\"\r\n\r\nAcme\r\n" +
                  "--" + boundary + "\r\nContent-Disposition: form-data; name=\"loginToken\"\r\n\r\nt1\r\n" +
                  "--" + boundary +
                  "\r\nContent-Disposition: form-data; name=\"payloads\"; filename=\"data.gz\"\r\n"
                  "Content-Type: application/gzip\r\n\r\n\x1f\x8bzz\r\n" +
                  "--" + boundary + "--\r\n");

    EXPECT_EQ(seen[2].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[2].header("Content-Encoding"), "gzip");
    // Compared after inflating, because the exact compressed bytes depend on the compressor.
    auto inflated = fnd::gunzip(bytes(seen[2].body));
    ASSERT_TRUE(inflated);
    EXPECT_EQ(std::string(inflated->begin(), inflated->end()), R"([{"a":1}])");
}

// Covers the other form of a file entry, with no content but a path: a readable file is sent, an
// absent one fails the request before the server sees anything.
TEST_F(HttpClientTest, MultipartFileEntryIsReadFromItsPathAndAMissingFileFails) {
    nettest::TempFolder folder;
    const std::string path = folder.path() + "/manifest.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the request reads it.
    std::ofstream(path) << "{}";
    LoopbackServer server([](const RecordedRequest&) { return Reply{200, {}, {""}}; });

    auto request = net::HttpRequest::create(server.url("/upload"), "POST");
    // The name sent is the one given here, not the name of the file on disk, which is
    // manifest.json.
    request->addMultipartFile({"manifest", "summaryManifest.json", "application/json", std::nullopt, path});
    ASSERT_TRUE(run(request)->response);
    EXPECT_NE(server.requests().at(0).body.find(
                  "filename=\"summaryManifest.json\"\r\nContent-Type: application/json\r\n\r\n{}\r\n"),
              std::string::npos);

    auto missing = net::HttpRequest::create(server.url("/upload"), "POST");
    missing->addMultipartFile(
        {"manifest", "m.json", "application/json", std::nullopt, folder.path() + "/absent"});
    auto outcome = run(missing);
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->code(), net::kNetErrorFile);
    EXPECT_EQ(server.requestCount(), 1u);  // nothing was sent
}

TEST_F(HttpClientTest, GzipBodyIsInflatedPerChunkAsItArrives) {
    const std::string first = "[{\"item\":1},", second = "{\"eom\":true}]";
    auto pieces = gzipInTwoPieces(first, second);
    LoopbackServer server([&](const RecordedRequest&) {
        Reply reply;
        reply.headers = {{"Content-Encoding", "gzip"}};
        reply.chunks = {pieces.first, pieces.second};
        // The server sends the first piece and then waits for openGate(), so whatever arrives
        // before that call was inflated without the rest of the stream.
        reply.holdAfterFirstChunk = true;
        return reply;
    });
    auto request = net::HttpRequest::create(server.url("/items"), "POST");
    auto outcome = watch(request, true);
    request->startAsync();
    // The first piece arrives inflated while the server still holds the rest.
    ASSERT_TRUE(runUntil([&] { return !outcome->chunks.empty(); }, 10));
    // Checked while the gate is still shut: one data event, and its text is exactly the first
    // piece.
    EXPECT_EQ(outcome->events, (std::vector<std::string>{"headers", "data"}));
    EXPECT_EQ(outcome->chunks, (std::vector<std::string>{first}));
    server.openGate();
    ASSERT_TRUE(runUntil([&] { return outcome->ended(); }, 10));
    ASSERT_TRUE(outcome->response);
    // How the remaining bytes are split into chunks is left open, so the pieces are joined before
    // comparing.
    std::string joined;
    for (const auto& chunk : outcome->chunks) joined += chunk;
    EXPECT_EQ(joined, first + second);
    // A streamed body has gone to the handler and is not kept a second time in the response.
    EXPECT_TRUE(outcome->response->body.empty());
    EXPECT_EQ(outcome->events.back(), "finished");
}

TEST_F(HttpClientTest, GzipBodyIsInflatedWholeAndACorruptOneFails) {
    const std::string json = R"({"status":"ok"})";
    const std::string packed = gzipText(json);
    LoopbackServer server([&](const RecordedRequest& request) {
        Reply reply;
        reply.headers = {{"Content-Encoding", "gzip"}};
        if (request.target == "/good") reply.chunks = {packed};
        // Begins with the two gzip magic bytes, but the third byte, which must name the
        // compression method 8, is a space.
        if (request.target == "/corrupt") reply.chunks = {"\x1f\x8b not gzip at all"};
        // Cuts off the last four bytes, the length field of the gzip trailer. The compressed data
        // is whole and could be inflated, so the failure has to come from noticing that the stream
        // never reached its end.
        if (request.target == "/truncated") reply.chunks = {packed.substr(0, packed.size() - 4)};
        return reply;
    });
    auto good = run(net::HttpRequest::create(server.url("/good")));
    ASSERT_TRUE(good->response);
    EXPECT_EQ(good->response->text(), json);
    for (const char* path : {"/corrupt", "/truncated"}) {
        SCOPED_TRACE(path);
        auto bad = run(net::HttpRequest::create(server.url(path)));
        ASSERT_TRUE(bad->error);
        EXPECT_EQ(bad->error->code(), net::kNetErrorBadBody);
    }
}

// A body stays within the request's limit, in memory, to onData or to a
// download file: a gzip body in the bytes it inflates to, a plain one in
// its bytes as they came. Past it the request fails and the partial download
// is removed. Only a reader that takes the body as it came bounds it itself.
TEST_F(HttpClientTest, BodyPastTheRequestLimitFailsAndLeavesNoDownload) {
    constexpr std::size_t kLimit = 256 * 1024;
    const std::string bomb = gzipText(std::string(64 * kLimit, ' '));  // a few kilobytes for 16 MiB
    const std::string fitting(kLimit, 'f');
    // Four times the limit, 1,048,576 bytes.
    const std::string plain(4 * kLimit, 'p');
    LoopbackServer server([&](const RecordedRequest& request) {
        Reply reply;
        if (request.target == "/plain") {
            // The first chunk is exactly the limit and still allowed; the body goes past it with
            // the second, so the bytes must be added up across chunks.
            reply.chunks = {plain.substr(0, kLimit), plain.substr(kLimit)};
            return reply;
        }
        if (request.target == "/plainFitting") {
            // 1,000 and 261,144 bytes add up to the limit of 262,144 to the byte, which must still
            // pass.
            reply.chunks = {fitting.substr(0, 1000), fitting.substr(1000)};
            return reply;
        }
        reply.headers = {{"Content-Encoding", "gzip"}};
        const std::string packed = request.target == "/bomb" ? bomb : gzipText(fitting);
        // Splitting the compressed bytes at an arbitrary point makes the inflater carry its state
        // from one chunk to the next.
        const std::size_t half = packed.size() / 2;
        reply.chunks = {packed.substr(0, half), packed.substr(half)};
        return reply;
    });
    nettest::TempFolder folder;
    // Where the body goes: into the response, to onData, to a file, or to onData without decoding.
    // The last one is exempt from the limit.
    enum class Sink { Memory, Streamed, File, AsItCame };
    struct Case {
        const char* name;
        const char* path;
        Sink sink;
        std::optional<std::string> body;  // nullopt: fails as too large
    };
    const std::vector<Case> cases = {
        {"bomb in memory", "/bomb", Sink::Memory, std::nullopt},
        {"bomb to onData", "/bomb", Sink::Streamed, std::nullopt},
        {"bomb to a file", "/bomb", Sink::File, std::nullopt},
        {"the limit to the byte in memory", "/fitting", Sink::Memory, fitting},
        {"the limit to the byte to a file", "/fitting", Sink::File, fitting},
        {"plain body past the limit", "/plain", Sink::Memory, std::nullopt},
        {"plain body past the limit to onData", "/plain", Sink::Streamed, std::nullopt},
        {"plain body past the limit to a file", "/plain", Sink::File, std::nullopt},
        {"plain body to the byte in memory", "/plainFitting", Sink::Memory, fitting},
        {"plain body to the byte to a file", "/plainFitting", Sink::File, fitting},
        {"plain body to a reader that takes it as it came", "/plain", Sink::AsItCame, plain},
    };
    int downloads = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = net::HttpRequest::create(server.url(c.path));
        // Set before the download target is chosen: the file cases below still fail at this limit,
        // so an explicit value is not replaced by the larger download default.
        request->setMaxInflatedBodyBytes(kLimit);
        // A new name per case, so a file left by one case cannot influence the existence check of
        // another.
        const std::string file = folder.path() + "/download-" + std::to_string(++downloads);
        if (c.sink == Sink::File) request->downloadToFile(file);
        if (c.sink == Sink::AsItCame) request->setDeliversEncodedData(true);
        auto outcome = run(request, c.sink == Sink::Streamed || c.sink == Sink::AsItCame);
        ASSERT_TRUE(outcome->ended());
        // Gathers the body from wherever the case sent it: chunks first, then the response text,
        // which is empty for a streamed body. For a finished download the file's content takes
        // their place.
        std::string received;
        for (const auto& chunk : outcome->chunks) received += chunk;
        if (outcome->response) received += outcome->response->text();
        if (c.sink == Sink::File && outcome->response) received = readFile(file);
        if (!c.body) {
            ASSERT_TRUE(outcome->error);
            EXPECT_EQ(outcome->error->code(), net::kNetErrorBodyTooLarge);
            // The wording tells a plain body from a compressed one. The path is compared as a
            // std::string because comparing two const char pointers would compare addresses, not
            // text.
            EXPECT_EQ(outcome->error->localizedDescription(),
                      std::string(c.path == std::string("/plain") ? "The response body runs past"
                                                                  : "The response body inflates past") +
                          " 262144 bytes.");
            // Matters for the streamed cases, where chunks may be delivered before the limit is
            // hit: what the reader got must not exceed it either.
            EXPECT_LE(received.size(), kLimit);
            EXPECT_FALSE(std::filesystem::exists(file));
        } else {
            ASSERT_TRUE(outcome->response);
            EXPECT_EQ(received, *c.body);
        }
    }
}

// No request is started here, so neither the address nor the download path has to exist.
TEST_F(HttpClientTest, InflatedBodyLimitDefaultsByWhereTheBodyGoes) {
    auto request = net::HttpRequest::create("http://127.0.0.1:1/");
    EXPECT_EQ(request->maxInflatedBodyBytes(), net::HttpRequest::kDefaultMaxInflatedBodyBytes);
    request->downloadToFile("/nonexistent/file");
    EXPECT_EQ(request->maxInflatedBodyBytes(), net::HttpRequest::kDefaultMaxInflatedDownloadBytes);
    EXPECT_GT(net::HttpRequest::kDefaultMaxInflatedDownloadBytes,
              net::HttpRequest::kDefaultMaxInflatedBodyBytes);
    // An explicit value wins over the default, even after a download target has raised that
    // default.
    request->setMaxInflatedBodyBytes(1000);
    EXPECT_EQ(request->maxInflatedBodyBytes(), 1000u);
}

TEST_F(HttpClientTest, DownloadsToAFileAndFailsWhenTheFileCannotBeWritten) {
    nettest::TempFolder folder;
    const std::string content(100000, 'x');
    // Two chunks of 50,000 bytes, so the file is right only if the second is appended to the
    // first.
    LoopbackServer server([&](const RecordedRequest&) {
        return Reply{200, {}, {content.substr(0, 50000), content.substr(50000)}};
    });

    auto request = net::HttpRequest::create(server.url("/restData"));
    request->downloadToFile(folder.path() + "/restData-1");
    auto outcome = run(request);
    ASSERT_TRUE(outcome->response);
    EXPECT_TRUE(outcome->response->body.empty());
    EXPECT_EQ(readFile(folder.path() + "/restData-1"), content);

    auto unwritable = net::HttpRequest::create(server.url("/restData"));
    // Missing parent folders are not created; the request fails with the file error instead.
    unwritable->downloadToFile(folder.path() + "/no/such/folder/file");
    auto failed = run(unwritable);
    ASSERT_TRUE(failed->error);
    EXPECT_EQ(failed->error->code(), net::kNetErrorFile);
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyWhenAsked) {
    LoopbackServer server([&](const RecordedRequest& request) {
        // The Location is a bare path, so following it means resolving it against the request's
        // own address, which the finalUrl check covers.
        if (request.target == "/moved") return Reply{302, {{"Location", "/target"}}, {"moved"}};
        return Reply{200, {}, {"arrived"}};
    });
    auto plain = run(net::HttpRequest::create(server.url("/moved")));
    ASSERT_TRUE(plain->response);
    EXPECT_EQ(plain->response->status, 302);
    EXPECT_EQ(plain->head->status, 302);
    EXPECT_EQ(plain->response->headers.get("Location"), "/target");
    // Counted before the second request starts: the 302 was handed over as the answer and
    // "/target" was not fetched.
    EXPECT_EQ(server.requestCount(), 1u);

    auto request = net::HttpRequest::create(server.url("/moved"));
    request->setFollowRedirects(true);
    auto followed = run(request);
    ASSERT_TRUE(followed->response);
    EXPECT_EQ(followed->response->status, 200);
    EXPECT_EQ(followed->head->status, 200);  // the hop's head is not reported
    EXPECT_EQ(followed->response->text(), "arrived");
    EXPECT_EQ(followed->response->finalUrl, server.url("/target"));
}

TEST_F(HttpClientTest, IdleTimeOutFailsTheRequestOnTheManualClock) {
    // Created before the request, so that the idle time is measured on this clock and moves only
    // when the test advances it.
    fnd::testing::ScopedManualClock clock;
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply;
        reply.chunks = {"partial"};
        // The server sends its chunk and then leaves the answer unfinished, so nothing but the
        // time-out can end the request.
        reply.stall = true;
        return reply;
    });
    auto request = net::HttpRequest::create(server.url("/stall"));
    request->setTimeoutSeconds(10);
    auto outcome = watch(request, true);
    request->startAsync();
    ASSERT_TRUE(runUntil([&] { return outcome->chunks.size() == 1; }, 10));

    // 9.5 seconds is just short of the 10 allowed. Waiting for idle and draining the queue give a
    // time-out that came too early the chance to show itself before the check.
    clock->advance(9.5);
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    fnd::testing::drainMainQueue();
    EXPECT_FALSE(outcome->ended());

    // 10.5 seconds have now passed since the chunk arrived, which is past the limit.
    clock->advance(1);
    ASSERT_TRUE(runUntil([&] { return outcome->ended(); }, 10));
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->code(), net::kNetErrorTimedOut);
    EXPECT_EQ(outcome->events, (std::vector<std::string>{"headers", "data", "failed"}));
}

TEST_F(HttpClientTest, CancelStopsTheTransferAndNoCallbackRuns) {
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply;
        reply.stall = true;
        return reply;
    });
    auto request = net::HttpRequest::create(server.url("/stall"));
    auto outcome = watch(request);
    request->startAsync();
    // Waits for the request to reach the server, so that cancelling meets a transfer already under
    // way.
    ASSERT_TRUE(runUntil([&] { return server.requestCount() == 1; }, 10));
    request->cancel();
    EXPECT_TRUE(request->isCancelled());
    fnd::testing::drainMainQueue();
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    EXPECT_FALSE(outcome->ended());

    // A blocked startSync returns once another thread cancels it.
    auto blocking = net::HttpRequest::create(server.url("/stall"));
    std::atomic<bool> arrived{false};
    std::thread canceller([&] {
        // Two requests means the first stalled one plus the blocking one. The cancel follows even
        // if the wait gives up, as startSync() would otherwise have nothing to end it; the flag
        // then explains the failure.
        arrived = tqtest::spinUntil([&] { return server.requestCount() >= 2; });
        blocking->cancel();
    });
    net::HttpResult result = blocking->startSync();
    canceller.join();
    EXPECT_TRUE(arrived) << "the blocked request never reached the server";
    EXPECT_FALSE(result.finished());
    EXPECT_EQ(result.error.code(), net::kNetErrorCancelled);
}

TEST_F(HttpClientTest, StartSyncRunsCallbacksOnTheCallingThreadAndAGivenExecutorIsUsed) {
    LoopbackServer server([](const RecordedRequest&) { return Reply{201, {}, {"made"}}; });
    auto request = net::HttpRequest::create(server.url("/sync"));
    const auto caller = std::this_thread::get_id();
    bool headersOnCaller = false;
    // Captures locals by reference, which holds because startSync() returns within their lifetime.
    request->onResponseHeaders(
        [&](const net::HttpResponse&) { headersOnCaller = std::this_thread::get_id() == caller; });
    net::HttpResult result = request->startSync();
    ASSERT_TRUE(result.finished());
    EXPECT_EQ(result.response->status, 201);
    EXPECT_EQ(result.response->text(), "made");
    EXPECT_TRUE(headersOnCaller);

    auto queue = fnd::DispatchQueue::serial("net.test.callbacks");
    auto onQueue = net::HttpRequest::create(server.url("/queued"));
    onQueue->setExecutor(queue);
    std::atomic<int> ranOnQueue{0};
    // Zero means not run yet, 1 run on the queue and 2 run elsewhere. A callback on the wrong
    // thread thus ends the wait at once and fails the check below, instead of looking like a
    // time-out.
    onQueue->onFinished([&](const net::HttpResponse&) { ranOnQueue = queue->isCurrent() ? 1 : 2; });
    onQueue->startAsync();
    ASSERT_TRUE(runUntil([&] { return ranOnQueue != 0; }, 10));
    EXPECT_EQ(ranOnQueue, 1);
}

// Callbacks bound for a thread's run loop whose thread ends before they run
// can never be delivered: the request lets go of its handlers, which here
// capture the owner that holds the request, so neither is kept for ever.
// The answer comes after the thread ended, or is queued on the loop as it
// ends.
TEST_F(HttpClientTest, AnAnswerForAnEndedThreadReleasesTheHandlers) {
    // Closes the ring that has to be broken: the owner holds the request, the request its
    // handlers, and the handlers the owner.
    struct Owner {
        std::shared_ptr<net::HttpRequest> request;
    };
    for (const bool queuedBeforeTheEnd : {false, true}) {
        SCOPED_TRACE(queuedBeforeTheEnd ? "queued before the end" : "answered after the end");
        LoopbackServer server([](const RecordedRequest&) {
            Reply reply;
            reply.chunks = {"first", "rest"};
            // Keeps the answer incomplete until openGate(), so the test decides whether it ends
            // before or after the thread does.
            reply.holdAfterFirstChunk = true;
            return reply;
        });
        auto thread = fnd::Thread::create("net.test.ending", [] { fnd::RunLoop::current()->run(); });
        thread->start();
        // The busy block below is released and the thread ended on every
        // way out, a failed ASSERT's too.
        auto release = std::make_shared<std::atomic<bool>>(false);
        // Declared after the server and the thread, so it runs before they are destroyed. It also
        // runs after the explicit stopAndJoinForTesting() calls below, so that method has to
        // accept a second call.
        const tqtest::ScopeGuard ended([&] {
            *release = true;
            thread->stopAndJoinForTesting();
        });
        // The loop is null until the new thread has set it up.
        ASSERT_TRUE(runUntil([&] { return thread->runLoop() != nullptr; }, 10));
        auto loop = thread->runLoop();

        std::atomic<bool> delivered{false};
        auto owner = std::make_shared<Owner>();
        owner->request = net::HttpRequest::create(server.url("/late"));
        owner->request->setExecutor(loop);
        // On a normal delivery the handler breaks the ring itself by dropping the request. The
        // flag shows that this was not what released the owner.
        owner->request->onFinished([owner, &delivered](const net::HttpResponse&) {
            delivered = true;
            owner->request.reset();
        });
        owner->request->onFailed([owner, &delivered](const fnd::Error&) {
            delivered = true;
            owner->request.reset();
        });
        owner->request->startAsync();
        std::weak_ptr<Owner> ownerWeak = owner;
        // From here on only the handlers keep the owner alive, so the weak pointer expires when
        // the request lets go of them.
        owner.reset();
        ASSERT_TRUE(runUntil([&] { return server.requestCount() == 1; }, 10));

        if (queuedBeforeTheEnd) {
            // Occupies the loop, so that the callback for the answer has to wait in the queue
            // behind this block.
            loop->perform([release] { tqtest::spinUntil([&] { return release->load(); }); });
            server.openGate();
            ASSERT_TRUE(runUntil([&] { return loop->pendingCount() == 1; }, 10));
            // The loop is stopped before the block is released. The other way round, the loop
            // could go on to run the waiting callback, and delivered would become true.
            loop->stop();
            *release = true;
            thread->stopAndJoinForTesting();
        } else {
            // The thread has ended before the server may finish its answer, so the callback finds
            // no running loop.
            thread->stopAndJoinForTesting();
            server.openGate();
        }
        // The handlers may be released on another thread a little later, hence a wait and not a
        // single check.
        EXPECT_TRUE(runUntil([&] { return ownerWeak.expired(); }, 10));
        EXPECT_FALSE(delivered);
    }
}

TEST_F(HttpClientTest, ARefusedConnectionFailsWithoutAResponse) {
    int port = 0;
    {
        // Started just to obtain a port number; leaving the scope closes the server, so nothing is
        // expected to listen there when the request is made.
        LoopbackServer closed([](const RecordedRequest&) { return Reply{}; });
        port = closed.port();
    }
    auto outcome = run(net::HttpRequest::create("http://127.0.0.1:" + std::to_string(port) + "/"));
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->code(), net::kNetErrorCannotConnect);
    // No header event comes first, since there was no answer to report.
    EXPECT_EQ(outcome->events, (std::vector<std::string>{"failed"}));
}

TEST_F(HttpClientTest, CookiesSetByTheServerAreSentBackAndSessionOnesCanBeCleared) {
    LoopbackServer server([](const RecordedRequest& request) {
        // The cookie has no expiry, which makes it a session cookie, and its path of "/" covers
        // the later requests.
        if (request.target == "/login") return Reply{200, {{"Set-Cookie", "session=abc; Path=/"}}, {""}};
        return Reply{200, {}, {""}};
    });
    run(net::HttpRequest::create(server.url("/login")));
    run(net::HttpRequest::create(server.url("/next")));
    // Runs between the second and third requests: "/next" still carries the cookie and "/after" no
    // longer does.
    net::HttpClient::shared().clearSessionCookiesAndCredentials();
    run(net::HttpRequest::create(server.url("/after")));
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].header("Cookie"), "session=abc");
    EXPECT_EQ(seen[2].header("Cookie"), "");
}

// Adds two sets of certificates made independently of each other, so a test can trust the wrong
// authority as well as the right one.
class HttpsTest : public HttpClientTest {
  protected:
    // Must stay above the certificates: members are initialised in the order of declaration, and
    // both sets are written into this folder.
    nettest::TempFolder folder;
    nettest::TestCertificates trusted = nettest::makeTestCertificates(folder.path(), "trusted");
    nettest::TestCertificates other = nettest::makeTestCertificates(folder.path(), "other");
};

TEST_F(HttpsTest, TheTestCaIsTrustedOnlyWhenConfigured) {
    // Passing certificates makes the loopback server speak TLS; the tests above leave them out.
    LoopbackServer server([](const RecordedRequest&) { return Reply{200, {}, {"secure"}}; }, &trusted);

    // The system store alone does not know the test CA.
    auto unknown = run(net::HttpRequest::create(server.url("/")));
    ASSERT_TRUE(unknown->error);
    EXPECT_EQ(unknown->error->code(), net::kNetErrorCertificateRejected);

    // Another CA does not vouch for this server either.
    net::HttpClient::shared().addTrustedCaFile(other.caPemPath);
    auto wrong = run(net::HttpRequest::create(server.url("/")));
    ASSERT_TRUE(wrong->error);
    EXPECT_EQ(wrong->error->code(), net::kNetErrorCertificateRejected);

    // Added while the other CA is still configured, and it takes effect for the next request
    // without a reset of the client.
    net::HttpClient::shared().addTrustedCaFile(trusted.caPemPath);
    auto good = run(net::HttpRequest::create(server.url("/")));
    ASSERT_TRUE(good->response);
    EXPECT_EQ(good->response->text(), "secure");
    EXPECT_EQ(server.requestCount(), 1u);  // refused peers never got the request
}

TEST_F(HttpsTest, TheHostNameIsChecked) {
    // A certificate from the trusted CA, but for another name.
    auto elsewhere = nettest::makeTestCertificates(folder.path(), "elsewhere", "DNS:elsewhere.test");
    // With the issuing CA trusted, the name in the certificate is the one thing left to reject.
    net::HttpClient::shared().addTrustedCaFile(elsewhere.caPemPath);
    LoopbackServer server([](const RecordedRequest&) { return Reply{200, {}, {"secure"}}; }, &elsewhere);
    auto outcome = run(net::HttpRequest::create(server.url("/")));
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->code(), net::kNetErrorCertificateRejected);
    // The check comes before the request is sent, so the server records none.
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
