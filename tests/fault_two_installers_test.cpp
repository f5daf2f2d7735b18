// Two installers started together on one machine, again and again, each pair on a fresh copy
// of the long install's machine: one of them installs and ends with 0, the other finds the
// machine taken, says so in the log and ends with 8 before it changes anything. Neither loses
// a log line to the other's writes, and the machine ends as one install leaves it.
// `make test` starts a few pairs of each kind; KYR_FAULTS_ALL=1 (`make faults`) 40.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <ostream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/fault_medium.h"
#include "tests/machine_snapshot.h"
#include "tests/scenario.h"

namespace {

using scenario::Machine;
using scenario::MachineSnapshot;

constexpr int kBoundedPairs = 3;
constexpr int kAllPairs = 40;
const char kMachineTaken[] = "The queue \\queues\\transsem exists: another installer runs on this machine.";
const char kLostLine[] = "could not be written";

int Pairs() {
    const char* all = std::getenv("KYR_FAULTS_ALL");
    return all != nullptr && std::string(all) == "1" ? kAllPairs : kBoundedPairs;
}

MachineSnapshot Files(const MachineSnapshot& snapshot) {
    return Without(snapshot,
                   [](const std::string& path) { return faults::IsInstallLog(path) || scenario::IsHostLockFile(path); });
}

// The log's lines without the two that carry the time of a run.
std::multiset<std::string> UntimedLines(const std::string& log) {
    std::multiset<std::string> lines;
    for (const std::string& line : scenario::Lines(log))
        if (line.rfind("Vidmount Run Started ", 0) != 0 && line.rfind("Vidmount Run Ended ", 0) != 0)
            lines.insert(line);
    return lines;
}

size_t Count(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

std::unique_ptr<scenario::Background> StartInstaller(const Machine& machine) {
    return machine.Start(machine.Host("C:\\KYR\\INSTALL\\VIDBATCH.EXE"), {"/PK:VGA", "/SK:None", "/S:D:\\DRV"});
}

struct Case {
    const char* how;
    // While the log is held by another program both installers wait at their first line
    // and go on at the same moment when it is let go.
    bool logHeldAtStart;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.how;
}

class FaultTwoInstallers : public ::testing::TestWithParam<Case> {
protected:
    FaultTwoInstallers() {
        faults::PrepareLongInstall(original);
        original.Write(faults::kLog, "");
    }

    void SetUp() override {
        std::unique_ptr<Machine> alone = Machine::CopyOf(original);
        scenario::RunResult run = faults::RunLongInstall(*alone);
        ASSERT_EQ(run.exitCode, 0) << run.err << alone->Read(faults::kLog);
        installed = Files(scenario::TakeSnapshot(*alone));
        installLines = UntimedLines(alone->Read(faults::kLog));
    }

    Machine original;
    MachineSnapshot installed;             // the machine after one install alone
    std::multiset<std::string> installLines;   // that install's log
};

TEST_P(FaultTwoInstallers, OneInstallsTheOtherEndsWith8AndNoLineIsLost) {
    const Case& c = GetParam();
    const int pairs = Pairs();
    int firstWon = 0;
    int otherOutcome = 0;   // pairs that did not end with one 0 and one 8
    for (int pair = 1; pair <= pairs; ++pair) {
        SCOPED_TRACE(std::string(c.how) + ", pair " + std::to_string(pair) + " of " + std::to_string(pairs));
        std::unique_ptr<Machine> machine = Machine::CopyOf(original);
        std::unique_ptr<scenario::Background> hold;
        if (c.logHeldAtStart) {
            hold = machine->Start(scenario::BinPath("kyrmachine"), {"hold", machine->Dir(), faults::kLog});
            ASSERT_TRUE(scenario::WaitFor([&] { return hold->Output().find("holding") != std::string::npos; }, 10));
        }
        std::unique_ptr<scenario::Background> first = StartInstaller(*machine);
        std::unique_ptr<scenario::Background> second = StartInstaller(*machine);
        if (hold) {
            // Both are at their first line by now; far less than the log's wait for a writer.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            hold->CloseInput();
            ASSERT_EQ(hold->Wait(10).exitCode, 0);
        }
        scenario::RunResult runs[] = {first->Wait(60), second->Wait(60)};
        const std::string log = machine->Read(faults::kLog);
        const std::vector<std::string> lines = scenario::Lines(log);

        std::vector<int> codes = {runs[0].exitCode, runs[1].exitCode};
        std::sort(codes.begin(), codes.end());
        if (codes != std::vector<int>{0, 8}) {
            ADD_FAILURE() << "exit codes " << runs[0].exitCode << " and " << runs[1].exitCode << "\n"
                          << runs[0].err << runs[1].err << log;
            ++otherOutcome;
            continue;
        }
        if (runs[0].exitCode == 0) ++firstWon;
        for (const scenario::RunResult& run : runs)
            EXPECT_EQ(run.err.find(kLostLine), std::string::npos) << run.err;

        EXPECT_EQ(Differences(installed, Files(scenario::TakeSnapshot(*machine))), "")
            << "the machine is not as one install leaves it";
        // The one that did not install said why; every line of the install is in the log.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), kMachineTaken), 1) << log;
        EXPECT_EQ(Count(lines, "Vidmount Response File Startup"), 2u) << log;
        EXPECT_EQ(Count(lines, "Vidmount After Child Application"), 1u) << log;
        std::multiset<std::string> logged = UntimedLines(log);
        EXPECT_TRUE(std::includes(logged.begin(), logged.end(), installLines.begin(), installLines.end())) << log;
        for (const char* ended : {": exit code 0, installed", ": exit code 8, failed"}) {
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& line) {
                                        return line.rfind("Vidmount Run Ended ", 0) == 0 &&
                                               line.find(ended) != std::string::npos;
                                    }),
                      1)
                << ended << "\n" << log;
        }
    }
    std::printf("%s: %d pairs, %d not ending with one 0 and one 8; the first started installed in %d\n", c.how,
                pairs, otherOutcome, firstWon);
}

const Case kCases[] = {
    {"started one right after the other", false},
    {"let go together from a held log", true},
};

INSTANTIATE_TEST_SUITE_P(Fault, FaultTwoInstallers, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return info.param.logHeldAtStart ? std::string("LogHeldAtStart")
                                                              : std::string("OneRightAfterTheOther");
                         });

}  // namespace
