/*
 * Exercises the process-wide event bus: blocks are registered under an event name, a post calls
 * them with its value, and the results come back as an array. Removal goes by the token handed out
 * at registration. The bus is shared by the whole process, so the fixture resets it after each
 * test to keep one test's listeners out of the next.
 */
#include <gtest/gtest.h>

#include "uikit/TQKEvent.h"

using tq::TQKEvent;

namespace {

class EventBusTest : public ::testing::Test {
protected:
    void TearDown() override { TQKEvent::resetForTesting(); }
    TQKEvent& bus = TQKEvent::sharedInstance();
};

}  // namespace

TEST_F(EventBusTest, ListenerChangesDuringAPostTakeEffectFromTheNextPost) {
    TQKEvent::Token c;
    bus.addListener([](const fnd::Value&) { return fnd::Value("a"); }, "close");
    bus.addListener(
        [&](const fnd::Value&) {
            // c is captured by reference because it is assigned after this block is registered. In
            // the first post the removal leaves the running round alone, so "c" is still answered;
            // the second answers just "a". This block's nil result appears in neither array.
            bus.removeListener(c, "close");
            return fnd::Value();
        },
        "close");
    c = bus.addListener([](const fnd::Value&) { return fnd::Value("c"); }, "close");

    EXPECT_EQ(bus.postEventName("close", {}), (fnd::Array{fnd::Value("a"), fnd::Value("c")}));
    EXPECT_EQ(bus.postEventName("close", {}), (fnd::Array{fnd::Value("a")}));
}

TEST_F(EventBusTest, TokensIdentifyListenersAndEmptyNamesGo) {
    TQKEvent::ListenerBlock block = [](const fnd::Value& args) { return args; };
    auto token = bus.addListener(block, "edit");
    EXPECT_EQ(bus.addListener(token, "edit"), token);  // registered once per token
    EXPECT_EQ(bus.postEventName("edit", fnd::Value("")), (fnd::Array{fnd::Value("")}));  // an empty text counts
    EXPECT_TRUE(bus.postEventName("other", fnd::Value(1)).empty());

    // A new handle around the same block is not the registration.
    bus.removeListener(std::make_shared<TQKEvent::Listener>(block), "edit");
    EXPECT_EQ(bus.postEventName("edit", fnd::Value(true)).size(), 1u);

    bus.removeListener(token, "edit");
    EXPECT_TRUE(bus.postEventName("edit", fnd::Value(true)).empty());
    EXPECT_TRUE(bus.events().allKeys().empty());

    bus.addListener(block, "a");
    bus.addListener(block, "a");
    EXPECT_EQ(bus.postEventName("a", fnd::Value(2)).size(), 2u);  // two registrations
    bus.removeAllEventsForKey("a");
    EXPECT_TRUE(bus.postEventName("a", fnd::Value(2)).empty());
    bus.removeListener(token, "never");  // unknown name: nothing happens
}
