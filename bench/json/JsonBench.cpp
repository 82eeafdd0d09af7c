// Reading and writing a 10 MB JSON array of item-like records, beside a raw
// yajl parse of the same bytes (callbacks that build nothing): the gap is the
// cost of building and writing values.
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>
#include <yajl/yajl_parse.h>

#include "core/TQMJsonSerialization.h"

namespace {

constexpr std::size_t kTargetBytes = 10 * 1024 * 1024;

fnd::Value record(int i) {
    char id[40];
    std::snprintf(id, sizeof id, "%08X-0000-4000-8000-%012X", i, i * 7);
    fnd::Dictionary header;
    header.insert({"id", fnd::Value(id)});
    header.insert({"type", fnd::Value("Account")});
    header.insert({"revision", fnd::Value(i % 17)});
    header.insert({"modified", fnd::Value("2016-03-01T14:05:09Z")});
    header.insert({"deleted", fnd::Value(false)});
    header.insert({"checksum", fnd::Value::int64(4000000000LL + i)});
    fnd::Dictionary data;
    data.insert({"name", fnd::Value("Customer " + std::to_string(i) + " \xC3\xA6\xC3\xB8\xC3\xA5")});
    data.insert({"amount", fnd::Value(i * 1.25)});
    data.insert({"region", fnd::Value("/Geography/Country[Norway]/City[Oslo]")});
    data.insert({"tags", fnd::Value(fnd::Array{fnd::Value("gold"), fnd::Value("north"), fnd::Value::null()})});
    fnd::Dictionary item;
    item.insert({"header", fnd::Value(std::move(header))});
    item.insert({"data", fnd::Value(std::move(data))});
    return fnd::Value(std::move(item));
}

const std::string& document() {
    static const std::string text = [] {
        fnd::Array items;
        std::size_t approx = 0;
        for (int i = 0; approx < kTargetBytes; ++i) {
            items.push_back(record(i));
            approx += 330;  // about one record's text
        }
        return *tq::TQMJsonSerialization::serializeJsonObjectToString(fnd::Value(std::move(items)));
    }();
    return text;
}

int count(void* ctx) {
    ++*static_cast<long*>(ctx);
    return 1;
}
int countBool(void* ctx, int) { return count(ctx); }
int countText(void* ctx, const char*, size_t) { return count(ctx); }
int countString(void* ctx, const unsigned char*, size_t) { return count(ctx); }

void RawYajlParse(benchmark::State& state) {
    const std::string& text = document();
    const yajl_callbacks callbacks = {count, countBool, nullptr, nullptr, countText, countString,
                                      count, countString, count, count, count};
    for (auto _ : state) {
        long events = 0;
        yajl_handle h = yajl_alloc(&callbacks, nullptr, &events);
        yajl_parse(h, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        yajl_complete_parse(h);
        yajl_free(h);
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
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
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(RawYajlParse)->Unit(benchmark::kMillisecond);
BENCHMARK(Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(Serialize)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
