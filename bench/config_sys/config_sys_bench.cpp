// The CONFIG.SYS searches on the files that are worst for them: one line of nothing but the
// searched name, and a file of nothing but statements for it. Every query reads the file and
// looks at each of its lines once, so the time grows with the file's size and no faster.
#include <benchmark/benchmark.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/testing/test_machine.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/startup/config_sys.h"

namespace {

enum Content { WORDS, STATEMENTS };

// A CONFIG.SYS of `size` bytes: one line of "COUNTRY " words without "=" (every word is an
// occurrence in a line that is no statement), or lines that are all COUNTRY statements.
std::string ConfigOf(Content content, size_t size) {
    const std::string unit = content == WORDS ? "COUNTRY " : "COUNTRY=049,C:\\KYR\\SYSTEM\\COUNTRY.SYS\r\n";
    std::string text;
    while (text.size() + unit.size() <= size) text += unit;
    text.append(size - text.size(), ' ');
    return text;
}

// A machine whose CONFIG.SYS holds the benchmark's content.
void PrepareMachine(const benchmark::State& state) {
    static kyr::testing::TestMachine machine;
    std::strcpy(g_state.szConfigSys, "C:\\CONFIG.SYS");
    machine.WriteFile(g_state.szConfigSys,
                      ConfigOf(static_cast<Content>(state.range(1)), static_cast<size_t>(state.range(0))));
}

void SetLabel(benchmark::State& state) {
    state.SetLabel(state.range(1) == WORDS ? "one line of COUNTRY words" : "COUNTRY statements");
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The floor every search stands on: reading the file into its upper-case image.
void ReadImage(benchmark::State& state) {
    PrepareMachine(state);
    for (auto _ : state) benchmark::DoNotOptimize(ReadConfigImage());
    SetLabel(state);
}

// What start-up asks: the length of COUNTRY's value, then the value.
void QueryCountry(benchmark::State& state) {
    PrepareMachine(state);
    char value[64];
    for (auto _ : state) {
        uint32_t length = QueryKeywordValue("COUNTRY");
        benchmark::DoNotOptimize(QueryKeywordValue("COUNTRY", value, sizeof value));
        benchmark::DoNotOptimize(length);
    }
    SetLabel(state);
}

void FindCountryLoader(benchmark::State& state) {
    PrepareMachine(state);
    for (auto _ : state) benchmark::DoNotOptimize(FindLoaderLine("DEVICE", "COUNTRY"));
    SetLabel(state);
}

// A removal on the line of words: every word holds the text, in a line that is no statement.
void RemoveLineHolding(benchmark::State& state) {
    PrepareMachine(state);
    for (auto _ : state) {
        char text[] = "COUNTRY";
        benchmark::DoNotOptimize(RemoveLineContaining(text));
    }
    SetLabel(state);
}

void Sizes(benchmark::internal::Benchmark* benchmark, std::initializer_list<int64_t> contents) {
    for (int64_t content : contents)
        for (int64_t size : {64 * 1024, 256 * 1024}) benchmark->Args({size, content});
    benchmark->ArgNames({"bytes", "content"})->Unit(benchmark::kMillisecond);
}

void BothContents(benchmark::internal::Benchmark* benchmark) {
    Sizes(benchmark, {WORDS, STATEMENTS});
}

void WordsOnly(benchmark::internal::Benchmark* benchmark) {
    Sizes(benchmark, {WORDS});
}

BENCHMARK(ReadImage)->Apply(WordsOnly);
BENCHMARK(QueryCountry)->Apply(BothContents);
BENCHMARK(FindCountryLoader)->Apply(BothContents);
BENCHMARK(RemoveLineHolding)->Apply(WordsOnly);

}  // namespace

BENCHMARK_MAIN();
