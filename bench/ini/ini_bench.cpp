// Setting 1,000 keys in an INI file of N lines: the text INI engine (load, 1,000 changes,
// write-back) against `crudini --merge` of the same changes in one call. Each iteration
// starts from the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/test_machine.h"
#include "vidbatch/winini/ini_file.h"

namespace {

const char kIni[] = "C:\\WIN\\SYSTEM.INI";
constexpr int kChanges = 1000;
constexpr int kKeysPerSection = 7;

struct Change {
    std::string section;   // the whole header, "[section12]"
    std::string key;
    std::string value;
};

// A file of `lines` lines: sections of a header, a comment, seven keys and a blank line.
std::string MakeIni(int lines) {
    std::string text;
    for (int section = 0; section * (kKeysPerSection + 3) < lines; ++section) {
        text += "[section" + std::to_string(section) + "]\r\n; settings of section " + std::to_string(section) + "\r\n";
        for (int key = 0; key < kKeysPerSection; ++key)
            text += "key" + std::to_string(key) + "=value" + std::to_string(section) + "_" + std::to_string(key) + "\r\n";
        text += "\r\n";
    }
    return text;
}

// 1,000 changes spread over the file's sections: four in five replace a key, one adds one.
std::vector<Change> MakeChanges(int lines) {
    int sections = lines / (kKeysPerSection + 3);
    std::vector<Change> changes;
    for (int c = 0; c < kChanges; ++c) {
        int section = static_cast<int>((c * 7919LL) % sections);
        std::string key = c % 5 == 0 ? "added" + std::to_string(c) : "key" + std::to_string(c % kKeysPerSection);
        changes.push_back({"[section" + std::to_string(section) + "]", key, "new" + std::to_string(c)});
    }
    return changes;
}

class IniFixture {
public:
    explicit IniFixture(int lines) : original(MakeIni(lines)), changes(MakeChanges(lines)) {
        CreateIniLock();
        changesPath = machine.HostPath("C:\\CHANGES.INI");
        std::string merge;
        for (const Change& change : changes)
            merge += change.section + "\n" + change.key + "=" + change.value + "\n";
        std::ofstream(changesPath, std::ios::binary) << merge;
    }
    void Restore() const { machine.WriteFile(kIni, original); }
    std::string HostIni() const { return machine.HostPath(kIni); }

    kyr::testing::TestMachine machine;
    std::string original;
    std::vector<Change> changes;
    std::string changesPath;
};

void BM_Engine(benchmark::State& state) {
    IniFixture fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        fixture.Restore();
        state.ResumeTiming();
        IniFile file;
        if (LoadIniFile(kIni, &file) != 0) {
            state.SkipWithError("load failed");
            break;
        }
        bool allSet = true;
        for (const Change& change : fixture.changes)
            allSet &= SetIniValue(&file, change.section.c_str(), change.key.c_str(), change.value.c_str());
        if (!allSet) {
            state.SkipWithError("a change was refused");
            break;
        }
        if (CloseIniFile(&file, true) != 0) {
            state.SkipWithError("write-back failed");
            break;
        }
    }
    state.counters["lines"] = static_cast<double>(state.range(0));
}

void BM_Crudini(benchmark::State& state) {
    IniFixture fixture(static_cast<int>(state.range(0)));
    // The machine's environment replaces PATH, so the run script names the program.
    const char* crudini = std::getenv("CRUDINI");
    std::string command = std::string(crudini != nullptr ? crudini : "/usr/bin/crudini") + " --merge '" + fixture.HostIni() + "' < '" + fixture.changesPath + "'";
    for (auto _ : state) {
        state.PauseTiming();
        fixture.Restore();
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("crudini failed");
            break;
        }
    }
    state.counters["lines"] = static_cast<double>(state.range(0));
}

BENCHMARK(BM_Engine)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crudini)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
