/*
 * Checks an error value made of a domain, a code and a user info dictionary. The readable text is
 * looked up in that dictionary, and a sentence built from domain and code stands in when no text
 * is found there.
 */
#include <gtest/gtest.h>

#include "foundation/Error.h"

namespace {

TEST(Error, LocalizedDescriptionReadsTheUserInfo) {
    auto e = fnd::Error::withDescription("Connection", 0, "Unable to connect to the internet.");
    EXPECT_EQ(e.domain(), "Connection");
    EXPECT_EQ(e.code(), 0);
    EXPECT_EQ(e.localizedDescription(), "Unable to connect to the internet.");
    // withDescription stores its text under this key, so both routes must give the same string.
    EXPECT_EQ(e.userInfo().at("NSLocalizedDescription").string(), "Unable to connect to the internet.");
    EXPECT_EQ(e.description(), "Error Domain=Connection Code=0 \"Unable to connect to the internet.\"");
}

TEST(Error, WithoutADescriptionNamesDomainAndCode) {
    fnd::Error e("Zelmore", 701);
    EXPECT_NE(e.localizedDescription().find("Zelmore error 701"), std::string::npos);
    fnd::Dictionary info;
    info["NSLocalizedDescription"] = 5;  // not a text: ignored
    e.setUserInfo(info);
    EXPECT_NE(e.localizedDescription().find("Zelmore error 701"), std::string::npos);
}

TEST(Error, EqualityCoversDomainCodeAndUserInfo) {
    EXPECT_EQ(fnd::Error("Zelmore", 700), fnd::Error("Zelmore", 700));
    // Each pair differs in one part alone, so a comparison that skipped that part would fail here.
    EXPECT_FALSE(fnd::Error("Zelmore", 700) == fnd::Error("Zelmore", 702));
    EXPECT_FALSE(fnd::Error("Zelmore", 700) == fnd::Error("Other", 700));
    EXPECT_FALSE(fnd::Error::withDescription("Zelmore", 700, "a") == fnd::Error::withDescription("Zelmore", 700, "b"));
}

}  // namespace
