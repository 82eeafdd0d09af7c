/*
 * Tests how items change shape and content: turning a view item into its base type, copying,
 * transferring values between items, notifying observers and loading block lists. A fixture
 * registers three linked schemas, and the tests build items from them through a fake store. Writes
 * to an item reach its observers synchronously, whereas block loading reports through a callback
 * that the tests wait for on the main run loop. The last test also replaces the shared store and
 * puts the fixture's store back.
 */
#include <gtest/gtest.h>

#include "Support.h"
#include "foundation/RunLoop.h"

using namespace tq;
using tqtest::Services;

namespace {
const char* kLine = R"({"type":"Line","category":"block","community":"north","fields":[{"name":"sku"},{"name":"qty"}]})";
const char* kAccount = R"({"type":"Account","category":"sales","community":"north",
    "fields":[{"name":"refnum","primary":true},{"name":"name"},{"name":"city"},
              {"name":"lines","dataType":"list","listElementType":"block","blockType":"Line"}]})";
// Extending Account makes Account the base type of this view. The mainItem fields hold the
// identity of the base item, and "note" exists on the view alone.
const char* kAccountView = R"({"type":"AccountView","category":"sales","community":"north","extendsType":"Account",
    "fields":[{"name":"mainItemId"},{"name":"mainItemClientId"},{"name":"mainItemType"},{"name":"note"}]})";

// Keeps the reported changes in call order. Tests clear the list between steps, so a count covers
// just the step before it.
class RecordingObserver : public TQMValueObserver {
  public:
    void observeValueForKey(const TQMItem&, const std::string& key, const fnd::Value& newValue,
                            const fnd::Value& oldValue) override {
        calls.push_back({key, newValue, oldValue});
    }
    struct Call {
        std::string key;
        fnd::Value newValue, oldValue;
    };
    std::vector<Call> calls;
};

// GoogleTest builds a new fixture object for each test, so schemas and block answers set on this
// store do not carry over.
class Conversion : public ::testing::Test {
  protected:
    void SetUp() override {
        services.store->add(kLine);
        services.store->add(kAccount);
        services.store->add(kAccountView);
    }
    std::shared_ptr<TQMItem> line(const std::string& sku) {
        auto block = services.store->itemInstanceForTypeName("Line");
        block->setValueForKey("sku", fnd::Value(sku));
        return block;
    }
    Services services;
};
}  // namespace

TEST_F(Conversion, BaseItemTakesTheLinkFieldsAndCopiesBlocks) {
    auto view = services.store->itemInstanceForTypeName("AccountView");
    // The "view:" prefix is cut during conversion, which turns this into "C-1".
    view->header()->setClientId("view:C-1");
    view->header()->setId("view:S-1");
    view->setValueForKey("refnum", fnd::Value("R-9"));
    view->setValueForKey("name", fnd::Value("Acme"));
    view->setValueForKey("note", fnd::Value("view only"));
    view->setValueForKey("mainItemId", fnd::Value("S-100"));
    view->setValueForKey("mainItemClientId", fnd::Value(""));
    view->setValueForKey("lines", fnd::Value(fnd::Array{fnd::Value(line("a"))}));
    view->setItemSource(1);

    ASSERT_TRUE(view->hasBaseItem());
    // The same answer must be reachable by name through the accessor.
    EXPECT_TRUE(view->performAccessor("hasBaseItem").boolValue());
    auto base = view->baseItem();
    ASSERT_TRUE(base);
    EXPECT_EQ(base->itemSchema()->type(), "Account");
    // Type and category in the header come from the base schema, not from the view's header.
    EXPECT_EQ(base->header()->type(), "Account");
    EXPECT_EQ(base->header()->category(), "sales");
    EXPECT_EQ(base->header()->id(), "S-100");          // from "mainItemId"
    EXPECT_EQ(base->header()->clientId(), "C-1");      // empty link keeps the cut client id
    EXPECT_EQ(base->valueForKey("name").stringValue(), "Acme");
    EXPECT_EQ(base->dataDict().count("note"), 0u);     // not a field of Account
    EXPECT_EQ(base->itemSource(), 1u);
    const auto original = view->valueForKey("lines").array()[0].objectAs<TQMItem>();
    const auto copied = base->valueForKey("lines").array()[0].objectAs<TQMItem>();
    ASSERT_TRUE(copied);
    // Blocks are copied one by one, so an edit to a line of the base item does not reach the view.
    EXPECT_NE(original.get(), copied.get());

    // No link value: the id is cleared. An unknown type: a plain copy.
    auto unlinked = services.store->itemInstanceForTypeName("AccountView");
    unlinked->header()->setId("S-2");
    // "S-2" identifies the view, so without a link value it must not pass for the id of an
    // account.
    EXPECT_TRUE(unlinked->convertToType("Account")->header()->valueForKey("id").stringValue().empty());
    auto plain = view->convertToType("Nope");
    EXPECT_EQ(plain->itemSchema()->type(), "AccountView");
    EXPECT_NE(plain.get(), view.get());
}

TEST_F(Conversion, CopiesShareValuesButNotBlocksAndTransfersDifferOnMissingKeys) {
    auto account = services.store->itemInstanceForTypeName("Account");
    account->setValueForKey("name", fnd::Value("Acme"));
    account->setValueForKey("lines", fnd::Value(fnd::Array{fnd::Value(line("a")), fnd::Value(line("b"))}));
    EXPECT_FALSE(account->hasBaseItem());
    auto copy = account->copy();
    EXPECT_TRUE(copy->isEqual(*account));
    // Equal content, but a header of its own: changing the id of the copy leaves the original's
    // alone.
    EXPECT_NE(copy->header().get(), account->header().get());
    auto copiedBlock = copy->valueForKey("lines").array()[1].objectAs<TQMItem>();
    copiedBlock->setValueForKey("sku", fnd::Value("changed"));
    // The second block was changed through the copy; the original still reads "b".
    EXPECT_EQ(account->valueForKey("lines").array()[1].objectAs<TQMItem>()->valueForKey("sku").stringValue(), "b");

    auto other = services.store->itemInstanceForTypeName("Account");
    other->setValueForKey("city", fnd::Value("Oslo"));
    auto replaced = account->copy();
    // Replacing also drops keys the source lacks, while overwriting touches just the keys it has.
    // With name "Acme" here and city "Oslo" in the source, replacing leaves the city without the
    // name, and overwriting leaves both.
    replaced->replaceValuesFromItem(*other);
    EXPECT_EQ(replaced->dataDict().count("name"), 0u);
    EXPECT_EQ(replaced->valueForKey("city").stringValue(), "Oslo");
    auto overwritten = account->copy();
    overwritten->overwriteValuesFromItem(*other);
    EXPECT_EQ(overwritten->valueForKey("name").stringValue(), "Acme");
    EXPECT_EQ(overwritten->valueForKey("city").stringValue(), "Oslo");
    const auto before = account->dataDict().size();
    // With itself as the source, the item must not be emptied before its values are read.
    account->replaceValuesFromItem(*account);
    EXPECT_EQ(account->dataDict().size(), before);
}

TEST_F(Conversion, ObserversSeeWritesAndOnlyChangedKeys) {
    auto account = services.store->itemInstanceForTypeName("Account");
    account->setValueForKey("name", fnd::Value("Old"));
    account->setValueForKey("city", fnd::Value("Oslo"));
    auto observer = std::make_shared<RecordingObserver>();
    account->addValueChangeObserver(observer);
    account->addValueChangeObserver(observer);  // still one registration per field
    // Adding the same observer again without a key list does not stack, so one write gives one
    // call.
    EXPECT_EQ(account->observerRegistrationCount(observer, "name"), 1u);

    account->setValueForKey("name", fnd::Value("New"));
    ASSERT_EQ(observer->calls.size(), 1u);
    EXPECT_EQ(observer->calls[0].key, "name");
    EXPECT_EQ(observer->calls[0].newValue.stringValue(), "New");
    EXPECT_EQ(observer->calls[0].oldValue.stringValue(), "Old");

    observer->calls.clear();
    // The copy has no observers: its write to "city" below adds no call, and the one call counted
    // comes from the replace.
    auto other = account->copy();
    other->setValueForKey("city", fnd::Value("Bergen"));
    account->replaceValuesFromItem(*other);
    ASSERT_EQ(observer->calls.size(), 1u);  // name did not change
    EXPECT_EQ(observer->calls[0].key, "city");
    EXPECT_EQ(observer->calls[0].oldValue.stringValue(), "Oslo");

    observer->calls.clear();
    auto newOnly = std::make_shared<RecordingObserver>();
    // With an explicit key list repeats do count, so "name" is registered twice and one write
    // makes two calls. The last argument, 1, leaves out the old value.
    account->addValueChangeObserver(newOnly, {"name", "name", "nofield"}, 1);
    EXPECT_EQ(account->observerRegistrationCount(newOnly, "name"), 2u);
    account->removeValueChangeObserver(observer);
    // Writing a nil value removes the key. The observer taken off in the line before hears nothing
    // of it.
    account->setValueForKey("name", fnd::Value());  // a removal is reported too
    EXPECT_TRUE(observer->calls.empty());
    ASSERT_EQ(newOnly->calls.size(), 2u);
    EXPECT_TRUE(newOnly->calls[0].newValue.isNil());
    EXPECT_TRUE(newOnly->calls[0].oldValue.isNil());  // option 1: no old value
}

namespace {
// Answers a server lookup at once with a preset item and records what was asked. Success follows
// from the item: with "remote" left null the callback gets false.
class RemoteStore : public tqtest::FakeStore {
  public:
    void itemFromRDSofType(const std::string& type, const std::string& id, bool, RemoteItemHandler callback) override {
        askedType = type;
        askedId = id;
        callback(remote, remote != nullptr);
    }
    std::shared_ptr<TQMItem> remote;
    std::string askedType, askedId;
};
}  // namespace

TEST_F(Conversion, FaultBlocksCompletesOnTheCallingQueue) {
    auto account = services.store->itemInstanceForTypeName("Account");
    // Block answers are looked up by field name, so this feeds the "lines" field of the account.
    services.store->blockAnswers["lines"] = fnd::Array{fnd::Value(line("first")), fnd::Value(line("second"))};
    bool done = false, ok = false;
    account->faultBlocks([&](bool result, const std::shared_ptr<TQMItem>& item) {
        EXPECT_TRUE(fnd::RunLoop::main()->isCurrent());
        EXPECT_EQ(item.get(), account.get());
        ok = result;
        done = true;
    });
    // Runs the main loop until the callback has set the flag, with 10 as the limit. The ASSERT
    // ends the test on a timeout, before results that did not arrive are read.
    ASSERT_TRUE(fnd::RunLoop::main()->runUntil([&] { return done; }, 10));
    EXPECT_TRUE(ok);
    // Reads the item's own dictionary, which shows that the blocks were stored there and not just
    // handed to the callback.
    const auto lines = account->dataDict().at("lines").array();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].objectAs<TQMItem>()->valueForKey("sku").stringValue(), "second");

    // An item from a server query whose server copy is gone: NO, unchanged.
    auto remote = std::make_shared<RemoteStore>();
    // The new store needs the same schemas, or it could not build an AccountView.
    remote->schemas = services.store->schemas;
    StoreServices::setShared(remote);
    auto online = remote->itemInstanceForTypeName("AccountView");
    online->setItemSource(1);
    online->setValueForKey("refnum", fnd::Value("R-1"));
    // Snapshot for the comparison below: a failed load must leave the values as they were.
    const auto before = online->dataDict();
    // Without this reset the flag is still true from the first load, and the wait below would end
    // at once.
    done = false;
    online->faultBlocks([&](bool result, const std::shared_ptr<TQMItem>&) {
        ok = result;
        done = true;
    });
    ASSERT_TRUE(fnd::RunLoop::main()->runUntil([&] { return done; }, 10));
    EXPECT_FALSE(ok);
    EXPECT_EQ(online->dataDict(), before);
    // The lookup asks for the base type Account, not for the view, and takes the id from "refnum",
    // the primary field of Account.
    EXPECT_EQ(remote->askedType, "Account");
    EXPECT_EQ(remote->askedId, "R-1");
    // The shared store outlives this test, so the fixture's own store goes back in place of the
    // remote one.
    StoreServices::setShared(services.store);
}
