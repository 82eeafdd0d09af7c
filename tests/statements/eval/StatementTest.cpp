/*
 * Runs statements from text to value. The scanner cuts a statement into fragments; a fragment is a
 * literal, a variable, a field, a block path, a relation or a function call, and its value is
 * written back where the fragment stood, unless it is the whole statement, which may give an item
 * or a list. Relations draw on the item path, the context, context entries and the store, which
 * the fixture's world stands in for. Functions live in one manager shared by the process, so
 * registrations outlast a test, and tests register what they use. Nesting and total work are
 * limited.
 */
#include <gtest/gtest.h>

#include <thread>

#include "EvalFixture.h"
#include "datamodel/TQMEnumeration.h"
#include "foundation/testing/Pin.h"
#include "statements/TQMFunctionManager.h"
#include "statements/TQMStatementEvaluator.h"
#include "support/BoundedRun.h"

using tq::TQMContext;
using tq::TQMFunctionManager;
using tq::TQMItemPath;
using tq::TQMStatementEvaluator;

namespace {

// Registered in the shared manager, so a test that needs the function calls this first and does
// not rely on another test having run. A value that is no text gives nil, which a statement shows
// as an empty text.
void registerToUpper() {
    TQMFunctionManager::sharedInstance().registerFunction1("toUpper", [](const fnd::Value& v) -> fnd::Value {
        if (!v.isString()) return {};
        std::string s = v.string();
        // std::toupper is undefined for negative values, which a plain char can hold for bytes
        // above 127, hence the cast to unsigned char.
        for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return fnd::Value(s);
    });
}

// Collects the fragments in the order the scanner reports them. The callback holds a reference to
// the local list, which is still alive because the calls come before fragment returns.
std::vector<std::string> fragments(const std::string& text) {
    std::vector<std::string> out;
    TQMStatementEvaluator::fragment(text, [&out](const std::string& f) { out.push_back(f); });
    return out;
}

// Default arguments are evaluated at each call, so a statement gets a fresh context unless one is
// passed. To evaluate with no context at all, a test has to pass nullptr.
fnd::Value eval(const tq::TQMItemPtr& item, const std::string& statement,
                const std::shared_ptr<TQMContext>& context = TQMContext::context(),
                const tq::TQMItemPathPtr& path = nullptr,
                const TQMStatementEvaluator::Variables& vars = std::nullopt) {
    return TQMStatementEvaluator::valueForStatement(item, statement, context, path, vars);
}

}  // namespace

TEST(StatementScanner, CutsAtBlanksOutsideQuotes) {
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    };
    // A blank cuts and a tab does not. A quote cuts as well, without any blank: "x"y is two
    // fragments. An escaped quote does not close the literal, an unclosed one runs to the end, and
    // runs of blanks yield no empty fragments.
    const std::vector<Case> cases = {
        {"a  b", {"a", "b"}},
        {"a\tb", {"a\tb"}},
        {"\"x y\" z", {"\"x y\"", "z"}},
        {"\"x\"y", {"\"x\"", "y"}},
        {"y\"x\"", {"y", "\"x\""}},
        {R"("a \"b\" c" d)", {R"("a \"b\" c")", "d"}},
        {"\"open end", {"\"open end"}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(fragments(c.text), c.expected) << c.text;
}

TEST(Statement, LiteralsLoseTheirQuotesOnlyWithEvenQuotes) {
    evaltest::World world;
    const auto item = world.order();
    struct Case {
        std::string statement, expected;
    };
    // The quotes are counted, escaped ones included. "a \"b\" c" has four, so the outer pair and
    // the backslashes go; "a \"b c" has three and stays exactly as written. An unknown field or a
    // broken call becomes an empty text, and h_ reads from the header.
    const std::vector<Case> cases = {
        {"\"x y\" status", "x y open"},
        {R"("a \"b\" c")", R"(a "b" c)"},
        {R"("a \"b c")", R"("a \"b c")"},
        {"\"open end", "\"open end"},
        {"\"null\"", "null"},
        {"nosuchfield", ""},
        {"x(", ""},
        {"h_type number", "Order 42"},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(item, c.statement), fnd::Value(c.expected)) << c.statement;
    // No statement at all gives nil, unlike an empty result, which is a text.
    EXPECT_TRUE(TQMStatementEvaluator::valueForStatement(item, std::nullopt).isNil());
}

TEST(Statement, OneStatementThroughEveryFragmentKind) {
    evaltest::World world;
    registerToUpper();
    const auto item = world.order();
    // The order has no customer of its own; the context supplies the one that Customer.name reads.
    auto context = TQMContext::contextWithItem(world.make("Customer", {{"name", "Ann"}}));
    // Two literals, a field, a relation, a block path and a function call. The selector [sku:A2]
    // picks the second line, whose qty is 3.
    EXPECT_EQ(eval(item, R"("Order" number "for" Customer.name lines/qty[sku:A2] toUpper(status))", context),
              fnd::Value("Order 42 for Ann 3 OPEN"));
}

TEST(Statement, NullTextVariablesAndItemResults) {
    evaltest::World world;
    const auto item = world.order();
    // A field whose text is "null" is written as nothing, while the quoted literal in the next
    // statement keeps the word; the blank between them remains, hence " null".
    item->setValueForKey("f", "null");
    const auto customer = world.make("Customer", {{"name", "Ann"}});
    // The name status is also a field of the order, with the value "open"; the variable has to
    // win.
    const fnd::Dictionary vars{{"who", fnd::Value(customer)}, {"status", "shadow"},
                               {"pair", fnd::Array{"a", "b"}}, {"twice", fnd::Array{"a", "a"}}};
    EXPECT_EQ(eval(item, "f \"null\"", TQMContext::context(), nullptr, vars), fnd::Value(" null"));
    // As the whole statement, the variable gives the item itself. Beside other fragments an item
    // has no text to offer, so the name "who" stays as written.
    EXPECT_EQ(eval(item, "who", TQMContext::context(), nullptr, vars), fnd::Value(customer));
    EXPECT_EQ(eval(item, "who \"x\"", TQMContext::context(), nullptr, vars), fnd::Value("who x"));
    EXPECT_EQ(eval(item, "status", TQMContext::context(), nullptr, vars), fnd::Value("shadow"));
    // A list likewise passes through whole when alone. Mixed with text, it is written as quoted
    // elements joined by commas, and equal elements are kept.
    EXPECT_EQ(eval(item, "pair", TQMContext::context(), nullptr, vars), fnd::Value(fnd::Array{"a", "b"}));
    EXPECT_EQ(eval(item, "pair \"!\"", TQMContext::context(), nullptr, vars), fnd::Value("'a','b' !"));
    EXPECT_EQ(eval(item, "twice \"!\"", TQMContext::context(), nullptr, vars), fnd::Value("'a','a' !"));
    // Each fragment is replaced where it stands: the literal "number" stays
    // as written, not replaced by the value of the later fragment "number".
    EXPECT_EQ(eval(item, "\"number\" number"), fnd::Value("number 42"));
}

TEST(StatementRelation, ThroughTheStoreWithSupportingItemsFromThePath) {
    evaltest::World world;
    const auto item = world.order();
    const auto account = world.make("Account", {{"name", "Acme"}});
    world.services->relations["Manager"] = fnd::Array{fnd::Value(world.make("Customer", {{"name", "Bob"}}))};
    auto path = std::make_shared<TQMItemPath>();
    path->addItem(account);
    // Neither the order nor the context knows Manager, so the store is asked. It is handed the
    // path's items, by type, as supporting items.
    EXPECT_EQ(eval(item, "Manager.name", TQMContext::context(), path), fnd::Value("Bob"));
    EXPECT_EQ(world.services->lastSupporting.count("Account"), 1u);
    // A relation that the store cannot answer gives an empty text and no error.
    EXPECT_EQ(eval(item, "Nobody.name"), fnd::Value(""));
    // "->" without "." has no relation name and never asks the store.
    const int calls = world.services->relationCalls;
    EXPECT_EQ(eval(item, "Manager->name"), fnd::Value(""));
    EXPECT_EQ(world.services->relationCalls, calls);
}

TEST(StatementRelation, PathCurrentAndEntries) {
    evaltest::World world;
    const auto item = world.order();
    const auto older = world.make("Account", {{"name", "Old"}});
    const auto newer = world.make("Account", {{"name", "New"}});
    const auto last = world.make("Customer", {{"name", "Last"}});
    // An entry bears the reserved name on purpose, to show when "Current" means the path and when
    // it is a plain name.
    world.services->entries["Current"] = world.make("Customer", {{"name", "Entry"}});
    auto path = std::make_shared<TQMItemPath>();
    // The path holds two accounts and ends with a customer, so that searching by type and taking
    // the last item give different answers.
    path->addItem(older);
    path->addItem(newer);
    path->addItem(last);
    auto context = TQMContext::contextWithItem(world.make("Customer", {{"name", "InContext"}}));
    context->setItemForType(world.make("Customer", {{"name", "Held"}}), "Current");

    struct Case {
        std::string statement;
        bool withPath;
        std::string expected;
    };
    // Without a path (and no context to give one), "Current" is an entry or
    // type name like any other.
    const std::vector<Case> cases = {
        {"Path.Account.name", true, "New"},
        {"Current.name", true, "Last"},
        {"Current.name", false, "Entry"},
        {"Customer.name", true, "InContext"},
        {"Path.name", true, ""},
    };
    // The cases without a path drop the context too, since a context would bring a path of its
    // own.
    for (const auto& c : cases)
        EXPECT_EQ(eval(item, c.statement, c.withPath ? context : nullptr, c.withPath ? path : tq::TQMItemPathPtr()),
                  fnd::Value(c.expected))
            << c.statement << " " << c.withPath;

    // Without a path the context's own path is used: its last item.
    EXPECT_EQ(eval(item, "Current.name", context, nullptr), fnd::Value("Held"));
    // An entry beats a context item of the same type.
    world.services->entries["Customer"] = world.make("Customer", {{"name", "FromEntry"}});
    EXPECT_EQ(eval(item, "Customer.name", context), fnd::Value("FromEntry"));
}

TEST(StatementRelation, ContextItemValuesStayUnconvertedAndReachBlocks) {
    evaltest::World world;
    const auto item = world.make("Customer", {{"name", "x"}});
    const auto order = world.order();
    auto context = TQMContext::contextWithItem(order);
    registerToUpper();
    // Reports the kind of value that a function receives, which the text of a finished statement
    // would hide.
    TQMFunctionManager::sharedInstance().registerFunction1("kindOf", [](const fnd::Value& v) {
        return fnd::Value(v.kindName());
    });
    // The argument arrives as the number 42, not as the text "42".
    EXPECT_EQ(eval(item, "kindOf(Order.number)", context), fnd::Value(fnd::Value(42).kindName()));
    // What follows the relation's dot may be a block path with a selector: the line with qty 3 has
    // sku A2.
    EXPECT_EQ(eval(item, "Order.lines/sku[qty:3]", context), fnd::Value("A2"));
    // An argument "g(a.b)" is the relation a.b; g never runs.
    EXPECT_EQ(eval(item, "toUpper(g(Order.status))", context), fnd::Value("OPEN"));
}

TEST(StatementRelation, ContextEntryDefaultStatement) {
    evaltest::World world;
    evaltest::LogCapture log;
    const auto item = world.order();
    const auto customer = world.make("Customer", {{"name", "Ann"}});
    // "Account" is an item type the context does not hold: its entry's
    // default statement gives the item.
    TQMFunctionManager::sharedInstance().registerFunction0("buyerItem", [customer] { return fnd::Value(customer); });
    // Stored items are looked up by type and name, joined by a slash.
    world.services->stored["ContextEntry/Account"] = world.make("ContextEntry", {{"defaultStatement", "buyerItem()"}});
    EXPECT_EQ(eval(item, "Account.name", TQMContext::context()), fnd::Value("Ann"));
    EXPECT_EQ(log.count("Checking for ContextEntries named Account, to see if there is a defaultStatement"), 1u);
    EXPECT_EQ(log.count("ContextEntry named Account had a defaultStatement of buyerItem() which evaluated to an "
                        "item"),
              1u);
    EXPECT_EQ(log.countContaining("Ann"), 0u) << "the item's values stay out of the log";

    // An entry whose default statement names itself ends at the nesting limit.
    world.services->stored["ContextEntry/CoreItem"] =
        world.make("ContextEntry", {{"defaultStatement", "CoreItem.name"}});
    // Evaluating CoreItem.name needs the default statement, which is CoreItem.name again. The
    // limit ends the loop with an empty value and leaves the rest of the statement standing: the
    // "x" and its blank.
    EXPECT_EQ(eval(item, "\"x\" CoreItem.name", TQMContext::context()), fnd::Value("x "));
    EXPECT_EQ(log.count("Statement nesting limit reached: CoreItem.name"), 1u);
    // A default statement that gives no item gives no value.
    world.services->stored["ContextEntry/Customer"] = world.make("ContextEntry", {{"defaultStatement", "status"}});
    // The default statement gives the text "open", which is no item to read a name from.
    EXPECT_EQ(eval(item, "Customer.name", TQMContext::context()), fnd::Value(""));
}

TEST(StatementFunction, EvalOfAFieldAndItsNestingLimit) {
    evaltest::World world;
    evaltest::LogCapture log;
    registerToUpper();
    auto customer = world.make("Customer", {{"name", "ann"}});
    // eval(f) reads the text of the field and evaluates that text as a statement.
    customer->setValueForKey("f", "toUpper(name)");
    EXPECT_EQ(eval(customer, "eval(f)"), fnd::Value("ANN"));
    // Now the field's text asks for the field again, without end.
    customer->setValueForKey("f", "eval(f)");
    EXPECT_EQ(eval(customer, "eval(f)"), fnd::Value(""));
    // Logged once, where the limit is hit, and not again at each level on the way back.
    EXPECT_EQ(log.count("Statement nesting limit reached: "), 1u);
    // The guard is released again: a later statement evaluates normally.
    EXPECT_EQ(eval(customer, "name"), fnd::Value("ann"));
}

// A value that names itself several times: the nesting limit alone lets the
// work grow as references to the power of the depth (three took minutes).
// The whole evaluation is bounded: it ends with nil and a logged reason, at
// about the same time however many references there are. Each run is a
// bounded run: a hang fails it.
TEST(StatementFunction, AValueNamingItselfSeveralTimesEndsWithinTheWorkLimit) {
    evaltest::World world;
    struct Case {
        const char* name;
        const char* key;                 // the recorded time's name
        std::function<void(int)> setUp;  // for n references
        tq::TQMItemPtr item;
        const char* statement;
    };
    auto customer = world.make("Customer", {{"name", "ann"}});
    auto order = world.order();
    // Joins n copies with blanks: for eval(f) and 3 this gives "eval(f) eval(f) eval(f)", so one
    // level of nesting starts three more.
    const auto repeated = [](const std::string& fragment, int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += (i ? " " : "") + fragment;
        return text;
    };
    const std::vector<Case> cases = {
        {"a field of eval()s", "field", [&](int n) { customer->setValueForKey("f", repeated("eval(f)", n)); }, customer,
         "eval(f)"},
        {"a context default", "default", [&](int n) {
             // The order's relation is not held by the context, so its default statement is used,
             // which names the same relation n times.
             world.services->stored["ContextEntry/Order"] =
                 world.make("ContextEntry", {{"defaultStatement", repeated("Order.s", n)}});
         }, order, "Order.s"},
    };
    // A tenth of the shipped limit: each statement costs much under the
    // sanitizers, and three references to the depth of the nesting limit
    // still ask for thousands of times more.
    struct WorkLimitRestore {
        // A failed ASSERT leaves the test at once. Restoring in a destructor covers that path too;
        // otherwise the lowered limit would stay in force for the tests that follow.
        ~WorkLimitRestore() { TQMStatementEvaluator::setWorkLimitForTesting(TQMStatementEvaluator::kWorkLimit); }
    } restore;
    // Confirms that the run starts from the shipped limit, before it is lowered.
    EXPECT_EQ(TQMStatementEvaluator::workLimit(), TQMStatementEvaluator::kWorkLimit);
    TQMStatementEvaluator::setWorkLimitForTesting(TQMStatementEvaluator::kWorkLimit / 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a bound on the work, going from 3 to 6 references would multiply it by 2 for
        // each level of depth.
        for (const int references : {3, 6}) {
            c.setUp(references);
            // The work gets its own copies of the item and the statement, so it does not depend on
            // the loop's variables should it overrun the 60 seconds.
            const auto run = tqtest::runBounded(
                [item = c.item, statement = std::string(c.statement)] {
                    // Made inside the run, so that it counts the messages of this run alone.
                    evaltest::LogCapture log;
                    const fnd::Value value = eval(item, statement);
                    // A bounded run hands back a text, so the kind of value and the number of
                    // messages are packed into one string.
                    return value.kindName() + std::string("|") +
                           std::to_string(log.count("Statement work limit reached: "));
                },
                60);
            ASSERT_TRUE(run.finished) << references << " references did not end within 60 s";
            // The value is nil, not an empty text as at the nesting limit, and the reason is
            // logged once however many statements were cut short.
            EXPECT_EQ(run.text, fnd::Value().kindName() + std::string("|1"));
            // The time is printed and recorded for comparison; the test itself asserts no more
            // than the 60 second bound.
            std::printf("[ time ] %s, %d references: %.3f s\n", c.name, references, run.seconds);
            ::testing::Test::RecordProperty(std::string(c.key) + "_refs_" + std::to_string(references) + "_ms",
                                            static_cast<int>(run.seconds * 1000));
        }
    }
    // Later statements on the thread have their whole budget again.
    customer->setValueForKey("f", "toUpper(name)");
    registerToUpper();
    // The lowered limit still applies here, so a count carried over from the runs would show as a
    // missing value.
    EXPECT_EQ(eval(customer, "eval(f)"), fnd::Value("ANN"));
}

// A statement is rebuilt in one pass: each fragment is replaced where it
// stands, never inside a value written before it, and a statement of many
// fragments takes time in proportion to them (200,000 took many seconds).
TEST(Statement, FragmentsAreReplacedWhereTheyStandInOnePass) {
    evaltest::World world;
    auto customer = world.make("Customer", {{"name", "ann"}, {"f", "name"}});
    // "f" holds the text "name": the value written for it is not evaluated again.
    EXPECT_EQ(eval(customer, "f name"), fnd::Value("name ann"));
    EXPECT_EQ(TQMStatementEvaluator::valueForStatementBasic(customer, "f name"), "name ann");
    // Ten times the fragments should take about ten times as long; work that grew with the square
    // would take a hundred times.
    for (const std::size_t count : {20000u, 200000u}) {
        std::string statement, expected;
        for (std::size_t n = 0; n < count; ++n) {
            statement += n ? " name" : "name";
            expected += n ? " ann" : "ann";
        }
        const auto run = tqtest::runBounded(
            [customer, statement, expected] {
                // Compared inside the run, so a mismatch does not print a text of 200,000 words.
                // The result has one digit for the full evaluation and one for the basic one.
                const bool full = eval(customer, statement) == fnd::Value(expected);
                const bool basic = TQMStatementEvaluator::valueForStatementBasic(customer, statement) == expected;
                return std::string(full ? "1" : "0") + (basic ? "1" : "0");
            },
            120);
        ASSERT_TRUE(run.finished) << count << " fragments did not end within 120 s";
        EXPECT_EQ(run.text, "11");
        std::printf("[ time ] %zu fragments, full and basic: %.3f s\n", count, run.seconds);
        ::testing::Test::RecordProperty("fragments_" + std::to_string(count) + "_ms",
                                        static_cast<int>(run.seconds * 1000));
    }
}

TEST(StatementFunction, OnlyRegisteredFunctionsAreReached) {
    evaltest::World world;
    const auto item = world.order();
    auto& manager = TQMFunctionManager::sharedInstance();
    // Host functions are registered by name and by number of arguments, here none and one.
    manager.registerFunction0("hostAnswer", [] { return fnd::Value("host"); });
    manager.registerFunction1("hostEcho", [](const fnd::Value& v) { return fnd::Value("<" + v.stringValue() + ">"); });
    registerToUpper();
    struct Case {
        std::string statement, expected;
    };
    // Names that look like methods of the manager or of its base give an empty text, as does a
    // name nobody registered. The number of arguments must fit as well: toUpper() and
    // hostAnswer(status) both find nothing. self passes the item, whose text is its description.
    const std::vector<Case> cases = {
        {"hostAnswer()", "host"},
        {"hostEcho(number)", "<42>"},
        {"hostEcho(self)", "<" + item->description() + ">"},
        {"description()", ""},
        {"dealloc()", ""},
        {"compareDate:toDate:withComparision:(x)", ""},
        {"noSuchFunction(status)", ""},
        {"toUpper()", ""},
        {"hostAnswer(status)", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(item, c.statement), fnd::Value(c.expected)) << c.statement;
    // The name must match exactly; a trailing colon, as in a selector, does not lead to toUpper.
    EXPECT_TRUE(manager.executeMethodNamed(std::string("toUpper:")).isNil());
    EXPECT_TRUE(manager.executeMethodNamed(std::nullopt).isNil());
    EXPECT_EQ(manager.executeMethodNamedWithArgument(std::string("toUpper"), "abc"), fnd::Value("ABC"));
}

TEST(StatementFunction, ParseAndUuid) {
    evaltest::World world;
    auto& manager = TQMFunctionManager::sharedInstance();
    auto path = std::make_shared<TQMItemPath>();
    path->addItem(world.order());
    // parse takes a statement but no item, so it evaluates against the path set here.
    manager.setPath(path);
    EXPECT_EQ(manager.executeMethodNamedWithArgument(std::string("parse"), "number"), fnd::Value("42"));
    // A quoted blank comes back unchanged, with its quotes.
    EXPECT_EQ(manager.executeMethodNamedWithArgument(std::string("parse"), "\" \""), fnd::Value("\" \""));
    const auto a = manager.executeMethodNamed(std::string("uuid"));
    // 32 hexadecimal digits and four hyphens.
    EXPECT_EQ(a.string().size(), 36u);
    EXPECT_NE(a, manager.executeMethodNamed(std::string("uuid")));
}

TEST(StatementFunction, EachThreadSeesItsOwnPath) {
    evaltest::World world;
    // Ignores its argument and reads the path from the manager, which is how a path belonging to
    // the other thread would show.
    TQMFunctionManager::sharedInstance().registerFunction1("pathStatus", [](const fnd::Value&) -> fnd::Value {
        const auto path = TQMFunctionManager::sharedInstance().path();
        const auto current = path ? path->currentItem() : nullptr;
        return current ? current->valueForKey("status") : fnd::Value();
    });
    // Item, path and context are made per thread; what the two threads share is the manager and
    // the world.
    auto run = [&world](const std::string& status, int* wrong) {
        const auto item = world.make("Order", {{"status", status}});
        auto path = std::make_shared<TQMItemPath>();
        path->addItem(item);
        auto context = TQMContext::context();
        // Many rounds, so that the evaluations of the two threads have a chance to overlap.
        for (int i = 0; i < 1000; ++i)
            if (TQMStatementEvaluator::valueForStatement(item, "pathStatus(self)", context, path) != fnd::Value(status))
                ++*wrong;
    };
    // Each thread writes to its own counter, and both are read after the joins, so they need no
    // lock.
    int wrongA = 0, wrongB = 0;
    std::thread a(run, "alpha", &wrongA);
    std::thread b(run, "beta", &wrongB);
    a.join();
    b.join();
    EXPECT_EQ(wrongA, 0);
    EXPECT_EQ(wrongB, 0);
}

TEST(StatementBasic, FullAndBasicEvaluationOnOneItem) {
    auto locale = fnd::testing::LocalePin("en_US");
    auto zone = fnd::testing::TimeZonePin("UTC");
    evaltest::World world;
    registerToUpper();
    const auto item = world.order();
    item->setValueForKey("flag", true);
    // An enumeration value, to show where basic evaluation stops.
    item->setValueForKey("kind", fnd::Value(std::make_shared<tq::TQMEnumeration>("Kinds", "rush")));
    struct Case {
        std::string statement, full, basic;
    };
    // Where no selector matches, full evaluation takes the first block and basic the last:
    // lines/sku gives A1 and A2. A selector that finds nothing, or lacks its closing bracket,
    // behaves as if absent. Basic evaluation gives an empty text for enumerations, functions and
    // relations.
    const std::vector<Case> cases = {
        {"lines/sku", "A1", "A2"},
        {"lines/sku[qty:2]", "A1", "A1"},
        {"lines/sku[qty:9]", "A1", "A2"},
        {"lines/sku[qty", "A1", "A2"},
        {"kind", "rush", ""},
        {"toUpper(status)", "OPEN", ""},
        {"flag", "1", "1"},
        {"\"n\" number", "n 42", "n 42"},
        {"Customer.name", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eval(item, c.statement), fnd::Value(c.full)) << c.statement;
        EXPECT_EQ(TQMStatementEvaluator::valueForStatementBasic(item, c.statement), c.basic) << c.statement;
    }
}

TEST(StatementBasic, DatesInBlockPathsAreWrittenAsDateAndTime) {
    auto locale = fnd::testing::LocalePin("en_US");
    auto zone = fnd::testing::TimeZonePin("UTC");
    evaltest::World world;
    const auto item = world.order();
    auto first = world.line("A1", 1);
    first->setValueForKey("due", fnd::Value(fnd::Date::fromTimeIntervalSince1970(0)));
    auto second = world.line("A2", 1);
    // One day and 13 hours after the epoch, so both the day and the half of the day differ from
    // the first line.
    second->setValueForKey("due", fnd::Value(fnd::Date::fromTimeIntervalSince1970(86400 + 3600 * 13)));
    item->setValueForKey("lines", fnd::Array{fnd::Value(first), fnd::Value(second)});
    // Full evaluation shows the first line's date and basic the last line's, in the same date and
    // time format.
    EXPECT_EQ(eval(item, "lines/due"), fnd::Value("01/01/70 12:00 AM"));
    EXPECT_EQ(TQMStatementEvaluator::valueForStatementBasic(item, "lines/due"), "01/02/70 01:00 PM");
}

TEST(StatementFunction, PerThreadIsoAndGmtFormatters) {
    auto locale = fnd::testing::LocalePin("en_US");
    // One moment, written in three zones.
    const auto date = fnd::Date::fromTimeIntervalSince1970(1700000000);  // 2023-11-14 22:13:20 GMT
    {
        auto zone = fnd::testing::TimeZonePin("UTC");
        // An offset of zero is written as Z, not as +0000.
        EXPECT_EQ(TQMFunctionManager::isoString(date), "2023-11-14T22:13:20Z");
    }
    {
        auto zone = fnd::testing::TimeZonePin("Asia/Kolkata");
        // Five and a half hours later is past midnight, so the day changes too.
        EXPECT_EQ(TQMFunctionManager::isoString(date), "2023-11-15T03:43:20+0530");
    }
    {
        auto zone = fnd::testing::TimeZonePin("America/New_York");
        // Summer time is over by mid-November, hence five hours and not four.
        EXPECT_EQ(TQMFunctionManager::isoString(date), "2023-11-14T17:13:20-0500");
    }
    {
        // Liberia kept -00:44:30 until 1972: "+hhmm" has no room for the
        // seconds, so the moment is written in GMT.
        auto zone = fnd::testing::TimeZonePin("Africa/Monrovia");
        // 13,089,600 seconds are 151.5 days, which is noon on the first of June.
        EXPECT_EQ(TQMFunctionManager::isoString(fnd::Date(13089600.0)), "1970-06-01T12:00:00Z");
    }
    EXPECT_EQ(TQMFunctionManager::isoDate("2023-11-14T22:13:20Z"), date);
    fnd::DateFormatter* mine = &TQMFunctionManager::gmtFormatter();
    fnd::DateFormatter* theirs = nullptr;
    // The other thread's formatter is made while this one still exists, so equal addresses would
    // mean one shared object. The pointer is compared and not used after the thread has ended.
    std::thread([&theirs] { theirs = &TQMFunctionManager::gmtFormatter(); }).join();
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(mine, &TQMFunctionManager::gmtFormatter());
    // The formatter has GMT as its own zone, whatever the current zone is.
    EXPECT_EQ(mine->timeZone().secondsFromGMT(date), 0);
}

TEST(StatementFunction, SharedFormattersKeepTheirConfiguration) {
    auto locale = fnd::testing::LocalePin("en_US");
    auto zone = fnd::testing::TimeZonePin("UTC");
    auto& manager = TQMFunctionManager::sharedInstance();
    // The style is set last, so the currency style's own digits apply; the
    // empty currency symbol stays.
    const std::string nonZero =
        manager.withNonZeroNumberFormatter([](fnd::NumberFormatter& f) { return f.format(1234.5); });
    // The currency style must not bring a currency symbol back.
    EXPECT_EQ(nonZero.find('$'), std::string::npos) << nonZero;
    // The manager's formatters took the locale current when it was made,
    // so grouping depends on which test made it first.
    std::string digits;
    // Dropping commas and blanks makes 1,234 and 1 234 look the same, so the check does not depend
    // on the grouping.
    for (char c : nonZero)
        if (c != ',' && c != ' ') digits += c;
    EXPECT_NE(digits.find("1234"), std::string::npos) << nonZero;
    // The manager lends its formatter to the callback; the formatted text is what leaves the call.
    const std::string longDate = manager.withLongDateFormatter(
        [](fnd::DateFormatter& f) { return f.format(fnd::Date::fromTimeIntervalSince1970(0)); });
    EXPECT_EQ(longDate, "Jan/01/1970 12:00:00 AM");
}

TEST(Statement, SubstitutionOfFunctionResultsAndParameters) {
    auto locale = fnd::testing::LocalePin("en_US");
    auto zone = fnd::testing::TimeZonePin("UTC");
    evaltest::World world;
    auto& manager = TQMFunctionManager::sharedInstance();
    // Three results that are not texts, to check how a function's value is written when it stands
    // among other fragments.
    manager.registerFunction0("enumValue", [] {
        return fnd::Value(std::make_shared<tq::TQMEnumeration>("Kinds", "rush"));
    });
    manager.registerFunction0("dateValue", [] { return fnd::Value(fnd::Date::fromTimeIntervalSince1970(0)); });
    manager.registerFunction0("numberValue", [] { return fnd::Value(2.5); });
    const auto item = world.order();
    // The enumeration gives its value "rush" without the name of its list, and the date is written
    // with its time.
    EXPECT_EQ(eval(item, "enumValue() dateValue() numberValue()"), fnd::Value("rush 01/01/70 12:00 AM 2.5"));
    // Parameters are evaluated one by one into a list of the same length. The number arrives as
    // the text "42", and an unknown name leaves an empty text, so the later positions do not
    // shift.
    EXPECT_EQ(TQMStatementEvaluator::evaluateParameters(item, {"number", "\"x\"", "nosuch"}),
              (fnd::Array{"42", "x", ""}));
}
