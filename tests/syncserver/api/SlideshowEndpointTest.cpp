// A community's first-sync slideshow: the list with its addresses filled in,
// the pictures, and 404 for anything outside the community's folder.
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "syncserver/TestServer.h"

namespace syncserver::testing {
namespace {

// Fetches a community's slideshow list and one picture without any login, then checks that other
// communities, folders and methods are refused. The dataset "loginflow" supplies the pictures for
// Acme.
class SlideshowEndpointTest : public LoopbackServerTest {
  protected:
    void SetUp() override {
        SyncServerOptions options;
        options.datasetFolder = fixtureDataset("loginflow");
        ASSERT_NO_FATAL_FAILURE(startServer(options));
    }
};

TEST_F(SlideshowEndpointTest, ListAndPicturesWithoutATokenAndNothingElse) {
    const auto list = request(port(), "GET", "/tq/Acme/registrationImages/images.json");
    ASSERT_EQ(list.status, 200);
    const fnd::Value urls = fnd::Json::parse(list.body);
    ASSERT_EQ(urls.array().size(), 3u);
    EXPECT_EQ(urls[0].stringValue(), "http://127.0.0.1/tq/Acme/registrationImages/red.png")
        << "the address the client used";

    const auto picture = request(port(), "GET", "/tq/Acme/registrationImages/red.png");
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.headers.at("content-type"), "image/png");
    // A PNG file starts with one non-text byte followed by these three letters, so the real
    // picture was sent.
    EXPECT_EQ(picture.body.substr(1, 3), "PNG");

    // "%2F" is an encoded slash: decoded, the third target would climb two folders up to
    // server.json, and the last would leave the community's folder the same way.
    for (const char* target : {"/tq/Beta/registrationImages/images.json", "/tq/Nowhere/registrationImages/images.json",
                               "/tq/Acme/registrationImages/..%2F..%2Fserver.json", "/tq/Acme/registrationImages/",
                               "/tq/Acme/other/red.png", "/tq/..%2Fglobal/registrationImages/images.json"})
        EXPECT_EQ(request(port(), "GET", target).status, 404) << target;
    // The address exists, so a wrong method gives 405 and not 404.
    EXPECT_EQ(request(port(), "POST", "/tq/Acme/registrationImages/images.json").status, 405);
}

}  // namespace
}  // namespace syncserver::testing
