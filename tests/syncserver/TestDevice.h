#pragma once
// A device as the server's tests play it: logged in to Acme with its own
// device id, manifest set up, and the requests of the sync client's second
// half (getItems, submit, poll, verify) sent the way the client sends them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/Gzip.h"
#include "foundation/Json.h"
#include "syncserver/TestHttp.h"

namespace syncserver::testing {

inline std::string gzipText(const std::string& text) {
    const auto bytes =
        fnd::gzip(fnd::ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The elements of a stream response, inflated when it came compressed; the
// closing {"eom": true} is checked and left out.
inline fnd::Array streamElements(const TestResponse& response) {
    std::string text = response.body;
    const auto encoding = response.headers.find("content-encoding");
    if (encoding != response.headers.end() && encoding->second == "gzip") {
        const auto inflated =
            fnd::gunzip(fnd::ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        EXPECT_TRUE(inflated.has_value());
        if (!inflated) return {};
        text.assign(inflated->begin(), inflated->end());
    }
    const fnd::Value document = fnd::Json::parse(text);
    EXPECT_TRUE(document.isArray()) << text;
    fnd::Array list = document.array();
    EXPECT_FALSE(list.empty());
    if (list.empty()) return list;
    EXPECT_EQ(fnd::Json::write(list.back()), R"({"eom":true})");
    list.pop_back();
    return list;
}

class TestDevice {
  public:
    TestDevice(std::uint16_t port, const std::string& user, const std::string& password,
               const std::string& deviceId)
        : port_(port) {
        const auto login = tokenRequest(port, user, password, "community=Acme deviceId=" + deviceId + " ");
        token_ = fnd::Json::parse(login.body)["access_token"].stringValue();
        formPost(port, "/tz/api/sync/3.1/setupManifest", "", token_);
        itemCount_ =
            fnd::Json::parse(formPost(port, "/tz/api/sync/3.1/manifestStatus", "", token_).body)["itemCount"]
                .integerValue();
    }

    const std::string& token() const { return token_; }
    std::int64_t itemCount() const { return itemCount_; }

    TestResponse getItems(const std::string& form = "count=5000&weight=250000") const {
        return request(port_, "POST", "/tz/api/sync/3.1/getItems",
                       headers("application/x-www-form-urlencoded"), "requestId=R&" + form);
    }

    // getItems until an answer holds nothing; every element received.
    fnd::Array drain() const {
        fnd::Array all;
        for (int round = 0; round < 50; ++round) {
            const fnd::Array part = streamElements(getItems());
            if (part.empty()) break;
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }

    // A gzip JSON body, with "Content-Encoding: gzip" or recognised by its
    // magic bytes alone.
    TestResponse gzipPost(const std::string& path, const fnd::Value& body, bool encodingHeader = true) const {
        auto h = headers("application/json");
        if (encodingHeader) h.emplace_back("Content-Encoding", "gzip");
        return request(port_, "POST", path, h, gzipText(fnd::Json::write(body).value_or("")));
    }
    TestResponse submit(const fnd::Value& items, bool encodingHeader = true) const {
        return gzipPost("/tz/api/transactions/submit", items, encodingHeader);
    }
    TestResponse poll(const fnd::Value& pairs) const {
        return request(port_, "POST", "/tz/api/transactions/poll", headers("application/json"),
                       fnd::Json::write(pairs).value_or(""));
    }
    TestResponse verify(const fnd::Value& revisions) const {
        return gzipPost("/tz/api/sync/3.1/verifyChanges", revisions);
    }

  private:
    std::vector<std::pair<std::string, std::string>> headers(const std::string& contentType) const {
        return {{"Accept-Encoding", "gzip"},
                {"Authorization", "Bearer " + token_},
                {"Content-Type", contentType}};
    }

    std::uint16_t port_;
    std::string token_;
    std::int64_t itemCount_ = 0;
};

// {"item": ...} and {"deleteItem": ...} elements as "item <clientId>" and
// "delete <clientId>", in order; other kinds by their kind.
inline std::vector<std::string> itemSummary(const fnd::Array& elements) {
    std::vector<std::string> out;
    for (const auto& element : elements) {
        if (element.contains("item")) {
            out.push_back("item " + element["item"]["headers"]["clientId"].stringValue());
        } else if (element.contains("deleteItem")) {
            out.push_back("delete " + element["deleteItem"]["headers"]["clientId"].stringValue());
        } else {
            out.push_back(element.dictionary().begin()->first);
        }
    }
    return out;
}

}  // namespace syncserver::testing
