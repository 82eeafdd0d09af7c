// Reading and writing a 10 MB JSON array of item-like records, beside a raw
// yajl parse of the same bytes (callbacks that build nothing): the gap is the
// cost of building and writing values. The figures, both sides in the same
// rounds taking turns going first, printed as "library / baseline" (no
// targets): the library's parse beside a yajl parse into a plain tree of the
// same shape (no sharing, no kinds beyond JSON's), and the library's writing
// of the values beside yajl_gen writing that plain tree.
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/BenchRounds.h"
#include <yajl/yajl_gen.h>
#include <yajl/yajl_parse.h>

#include "core/TQMJsonSerialization.h"
#include "support/RatioFigure.h"

namespace {

// The size document() aims for, counted in estimated records rather than measured bytes, so the
// real text can come out somewhat shorter or longer.
const std::size_t kTargetBytes = tqbench::sized<std::size_t>(10 * 1024 * 1024, 256 * 1024);

// Everything in a record follows from i, so two runs build equal records. Each one mixes nested
// objects, an array, short and long strings, integers, a double, a boolean and a null, so that one
// document exercises all the value kinds of JSON.
fnd::Value record(int i) {
    char id[40];
    // The id takes 36 characters and the terminator, which fits the 40 bytes. For i = 10 it is
    // 0000000A-0000-4000-8000-000000000046, since 10 * 7 is 70, hex 46.
    std::snprintf(id, sizeof id, "%08X-0000-4000-8000-%012X", i, i * 7);
    fnd::Dictionary header;
    header.insert({"id", fnd::Value(id)});
    header.insert({"type", fnd::Value("Account")});
    header.insert({"revision", fnd::Value(i % 17)});
    header.insert({"modified", fnd::Value("2016-03-01T14:05:09Z")});
    header.insert({"deleted", fnd::Value(false)});
    // Above 2147483647, the largest 32-bit signed integer, so this member needs a 64-bit value on
    // both sides.
    header.insert({"checksum", fnd::Value::int64(4000000000LL + i)});
    fnd::Dictionary data;
    // The escaped bytes are three two-byte UTF-8 letters, so each record also has text outside
    // ASCII.
    data.insert({"name", fnd::Value("Customer " + std::to_string(i) + " \xC3\xA6\xC3\xB8\xC3\xA5")});
    // i = 1 gives 1.25, but every fourth record gets a whole number: i = 4 gives 5.
    data.insert({"amount", fnd::Value(i * 1.25)});
    data.insert({"region", fnd::Value("/Geography/Country[Norway]/City[Oslo]")});
    data.insert({"tags", fnd::Value(fnd::Array{fnd::Value("gold"), fnd::Value("north"), fnd::Value::null()})});
    fnd::Dictionary item;
    item.insert({"header", fnd::Value(std::move(header))});
    item.insert({"data", fnd::Value(std::move(data))});
    return fnd::Value(std::move(item));
}

// Built at the first call and kept for the process, so all benchmarks here read the same bytes.
// They call it ahead of their loops, which keeps the making of the text out of the measured time.
const std::string& document() {
    static const std::string text = [] {
        fnd::Array items;
        std::size_t approx = 0;
        // Stops on the estimate: for 256 * 1024 = 262144 bytes, 794 records count as 262020, still
        // below, so a 795th is added.
        for (int i = 0; approx < kTargetBytes; ++i) {
            items.push_back(record(i));
            approx += 330;  // about one record's text
        }
        return *tq::TQMJsonSerialization::serializeJsonObjectToString(fnd::Value(std::move(items)));
    }();
    return text;
}

// Returning 1 lets yajl go on; 0 would cancel the parse. ctx is the counter handed to yajl_alloc.
int count(void* ctx) {
    ++*static_cast<long*>(ctx);
    return 1;
}
int countBool(void* ctx, int) { return count(ctx); }
int countText(void* ctx, const char*, size_t) { return count(ctx); }
int countString(void* ctx, const unsigned char*, size_t) { return count(ctx); }

void RawYajlParse(benchmark::State& state) {
    const std::string& text = document();
    // The order is fixed by yajl: null, boolean, integer, double, number, string, start map, map
    // key, end map, start array, end array. With the number callback set, yajl hands over the
    // digits as text, so this parse converts no numbers.
    const yajl_callbacks callbacks = {count, countBool, nullptr, nullptr, countText, countString,
                                      count, countString, count, count, count};
    for (auto _ : state) {
        long events = 0;
        // A handle holds the state of one parse, so each iteration allocates its own, and that
        // cost is part of the time.
        yajl_handle h = yajl_alloc(&callbacks, nullptr, &events);
        yajl_parse(h, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        yajl_complete_parse(h);
        yajl_free(h);
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The plain tree: what a JSON reader that builds a tree at least has to make.
struct PlainNode {
    enum class Kind : std::uint8_t { Null, Boolean, Integer, Double, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;
    double number = 0;
    std::string text;
    // For an object, elements[i] is the value of names[i], so the two must stay equally long. For
    // an array, names stays empty.
    std::vector<PlainNode> elements;  // of an array, or the member values of an object
    std::vector<std::string> names;   // the member names of an object
};

// Builds the tree from yajl's callbacks. stack and keys grow and shrink together, one entry for
// each open container. For {"a":[1]} the object is opened, "a" becomes its pending key, the array
// is opened above it and takes 1; closing the array moves it into the object under "a", and
// closing the object makes it root.
struct PlainBuilder {
    std::vector<PlainNode> stack;  // open containers
    std::vector<std::string> keys;  // the pending member name of each open container
    PlainNode root;

    static PlainBuilder& of(void* ctx) { return *static_cast<PlainBuilder*>(ctx); }
    // Takes a finished value: a scalar at once, a container only when it closes. With nothing open
    // the value is the whole document.
    void add(PlainNode node) {
        if (stack.empty()) {
            root = std::move(node);
        } else {
            // keys.back() belongs to the same container as stack.back(). The moved-from string is
            // assigned afresh by the next onMapKey.
            if (stack.back().kind == PlainNode::Kind::Object) stack.back().names.push_back(std::move(keys.back()));
            stack.back().elements.push_back(std::move(node));
        }
    }
    static int onNull(void* ctx) {
        of(ctx).add(PlainNode{});
        return 1;
    }
    static int onBoolean(void* ctx, int b) {
        PlainNode n;
        n.kind = PlainNode::Kind::Boolean;
        n.boolean = b != 0;
        of(ctx).add(std::move(n));
        return 1;
    }
    static int onNumber(void* ctx, const char* s, size_t l) {
        PlainNode n;
        // yajl gives a pointer and a length into its input without a terminator, which strtoll and
        // strtod need, hence the copy.
        const std::string text(s, l);
        // The spelling decides the kind: 4000000000 becomes an Integer, 1.25 and 1e3 become
        // Doubles.
        if (text.find_first_of(".eE") == std::string::npos) {
            n.kind = PlainNode::Kind::Integer;
            n.integer = std::strtoll(text.c_str(), nullptr, 10);
        } else {
            n.kind = PlainNode::Kind::Double;
            n.number = std::strtod(text.c_str(), nullptr);
        }
        of(ctx).add(std::move(n));
        return 1;
    }
    static int onString(void* ctx, const unsigned char* s, size_t l) {
        PlainNode n;
        n.kind = PlainNode::Kind::String;
        n.text.assign(reinterpret_cast<const char*>(s), l);
        of(ctx).add(std::move(n));
        return 1;
    }
    static int open(void* ctx, PlainNode::Kind kind) {
        auto& b = of(ctx);
        b.stack.emplace_back().kind = kind;
        // Arrays get an entry too, though they never use it, so that onEnd can pop both vectors
        // without asking for the kind.
        b.keys.emplace_back();
        return 1;
    }
    static int onStartMap(void* ctx) { return open(ctx, PlainNode::Kind::Object); }
    static int onStartArray(void* ctx) { return open(ctx, PlainNode::Kind::Array); }
    static int onMapKey(void* ctx, const unsigned char* s, size_t l) {
        of(ctx).keys.back().assign(reinterpret_cast<const char*>(s), l);
        return 1;
    }
    static int onEnd(void* ctx) {
        auto& b = of(ctx);
        // The container must leave both vectors before add runs, so that add finds the parent on
        // top, or an empty stack for the root. This serves maps and arrays alike.
        PlainNode done = std::move(b.stack.back());
        b.stack.pop_back();
        b.keys.pop_back();
        b.add(std::move(done));
        return 1;
    }
};

PlainNode plainTree(const std::string& text) {
    static constexpr yajl_callbacks callbacks = {
        PlainBuilder::onNull,     PlainBuilder::onBoolean, nullptr,
        nullptr,                  PlainBuilder::onNumber,  PlainBuilder::onString,
        PlainBuilder::onStartMap, PlainBuilder::onMapKey,  PlainBuilder::onEnd,
        PlainBuilder::onStartArray, PlainBuilder::onEnd};
    PlainBuilder builder;
    yajl_handle h = yajl_alloc(&callbacks, nullptr, &builder);
    yajl_parse(h, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    yajl_complete_parse(h);
    yajl_free(h);
    // A member of a local is not moved on return by itself; without std::move the whole tree would
    // be copied within the measured time.
    return std::move(builder.root);
}

// Both sides of each figure run on this thread: its CPU time is what each
// costs, whatever else the machine is doing.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The plain tree written by yajl_gen, as the library writes its values.
void writePlain(yajl_gen g, const PlainNode& node) {
    switch (node.kind) {
        case PlainNode::Kind::Null: yajl_gen_null(g); break;
        case PlainNode::Kind::Boolean: yajl_gen_bool(g, node.boolean); break;
        case PlainNode::Kind::Integer: yajl_gen_integer(g, node.integer); break;
        case PlainNode::Kind::Double: yajl_gen_double(g, node.number); break;
        case PlainNode::Kind::String:
            yajl_gen_string(g, reinterpret_cast<const unsigned char*>(node.text.data()), node.text.size());
            break;
        case PlainNode::Kind::Array:
            yajl_gen_array_open(g);
            for (const auto& element : node.elements) writePlain(g, element);
            yajl_gen_array_close(g);
            break;
        case PlainNode::Kind::Object:
            yajl_gen_map_open(g);
            // Name first, then value: inside a map yajl_gen takes what it is given alternately as
            // key and value.
            for (std::size_t i = 0; i < node.elements.size(); ++i) {
                yajl_gen_string(g, reinterpret_cast<const unsigned char*>(node.names[i].data()), node.names[i].size());
                writePlain(g, node.elements[i]);
            }
            yajl_gen_map_close(g);
            break;
    }
}

std::string plainText(const PlainNode& root) {
    yajl_gen g = yajl_gen_alloc(nullptr);
    writePlain(g, root);
    const unsigned char* bytes = nullptr;
    size_t length = 0;
    yajl_gen_get_buf(g, &bytes, &length);
    // The buffer belongs to the generator, so the text is copied out before yajl_gen_free.
    std::string text(reinterpret_cast<const char*>(bytes), length);
    yajl_gen_free(g);
    return text;
}

// The thread CPU seconds of a piece of work.
template <typename Work>
double cpuSecondsOf(Work work) {
    const double start = threadCpuSeconds();
    // What work creates locally is also destroyed before the second reading, so freeing the values
    // or the tree counts for both sides.
    work();
    return threadCpuSeconds() - start;
}

void ParseVsPlainTree(benchmark::State& state) {
    const std::string& text = document();
    // Made once outside the rounds, so wrapping the text in a Value is not charged to the parse.
    const fnd::Value input(text);
    tqbench::RatioFigure figure("JSON parse to values / yajl parse to a plain tree", "value_per_plain");
    std::size_t records = 0, plainRecords = 0;
    for (auto _ : state) {
        // The library's side is passed first and the baseline second, the order the figure's title
        // names them in. The answer becomes the iteration's time.
        state.SetIterationTime(figure.takeTurns(
            [&] {
                return cpuSecondsOf([&] {
                    fnd::Value v = tq::TQMJsonSerialization::parseJsonString(input);
                    records = v.isArray() ? v.array().size() : 0;
                    benchmark::DoNotOptimize(v);
                });
            },
            [&] {
                return cpuSecondsOf([&] {
                    PlainNode tree = plainTree(text);
                    plainRecords = tree.elements.size();
                    benchmark::DoNotOptimize(tree);
                });
            }));
    }
    // A ratio means nothing if one side stopped early. The counts are those of the last round and
    // cover only the outermost array; the test for 0 catches the case where both sides read
    // nothing.
    if (records == 0 || records != plainRecords) {
        state.SkipWithError("the parse read other records than yajl");
        return;
    }
    figure.report(state);
}

void SerializeVsPlainTree(benchmark::State& state) {
    const std::string& text = document();
    // Both inputs come from the same text and are made before the rounds, so only writing is
    // timed.
    const fnd::Value values = tq::TQMJsonSerialization::parseJsonString(fnd::Value(text));
    const PlainNode tree = plainTree(text);
    tqbench::RatioFigure figure("JSON write of values / yajl_gen of a plain tree", "write_per_plain");
    bool written = true;
    for (auto _ : state) {
        state.SetIterationTime(figure.takeTurns(
            [&] {
                return cpuSecondsOf([&] {
                    auto out = tq::TQMJsonSerialization::serializeJsonObjectToString(values);
                    // Once false it stays false, so one failed write in any round discards the
                    // figure.
                    written = written && out && !out->empty();
                    benchmark::DoNotOptimize(out);
                });
            },
            [&] {
                return cpuSecondsOf([&] {
                    std::string out = plainText(tree);
                    benchmark::DoNotOptimize(out);
                });
            }));
    }
    if (!written) {
        state.SkipWithError("the values were not written");
        return;
    }
    figure.report(state);
}

void Parse(benchmark::State& state) {
    const std::string& text = document();
    const fnd::Value input(text);
    for (auto _ : state) {
        fnd::Value v = tq::TQMJsonSerialization::parseJsonString(input);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void Serialize(benchmark::State& state) {
    const std::string& text = document();
    const fnd::Value v = tq::TQMJsonSerialization::parseJsonString(fnd::Value(text));
    for (auto _ : state) {
        auto out = tq::TQMJsonSerialization::serializeJsonObjectToString(v);
        benchmark::DoNotOptimize(out);
    }
    // Counts the bytes of document(), not of out, so the rate is on the same footing as Parse.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(RawYajlParse)->Unit(benchmark::kMillisecond);
BENCHMARK(Parse)->Unit(benchmark::kMillisecond);
// The time reported is the one given to SetIterationTime, which needs UseManualTime. The iteration
// count is set here instead of being chosen by the benchmark library, so it is the number of
// rounds.
BENCHMARK(ParseVsPlainTree)->Unit(benchmark::kMillisecond)->Iterations(tqbench::rounds(6))->UseManualTime();
BENCHMARK(Serialize)->Unit(benchmark::kMillisecond);
BENCHMARK(SerializeVsPlainTree)->Unit(benchmark::kMillisecond)->Iterations(tqbench::rounds(6))->UseManualTime();
BENCHMARK_MAIN();
