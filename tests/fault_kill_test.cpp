// Kill tests: the long install ended by SIGKILL at its fault points (every mutating host
// call), each time on a fresh copy of the machine. After every kill each file is as it was
// when the interrupted operation began (no file is ever seen half-written), and a second run
// ends with 0 and leaves the machine byte for byte as one uninterrupted run does, without the
// whole-file writer's temporaries. `make test` kills at a bounded number of points spread
// over the run; KYR_FAULTS_ALL=1 (`make faults`) kills at every one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/fault_medium.h"
#include "tests/machine_snapshot.h"
#include "tests/scenario.h"
#include "vidbatch/transfer/module_fixture.h"

namespace {

using scenario::Machine;
using scenario::MachineSnapshot;

constexpr size_t kRecordSize = 48;   // one record of KYR_FAULT_COUNT
constexpr size_t kBoundedPoints = 60;
constexpr int kKilledExit = 128 + 9;

// The calls of a fault point record that begin an operation of their own; the others (writes
// through an open handle, a size change, the steps of a whole-file replacement) carry on the
// operation begun before them.
bool BeginsOperation(const std::string& call) {
    static const std::set<std::string> starts = {
        "OpenFile",  "WriteFileAtomically", "AtomicBegin",       "AtomicFlush", "FlushFileSystem", "CopyFile",
        "MoveFile",  "DeleteFile",          "CreateDir",         "DeleteDir",   "SetPathAttributes"};
    return starts.count(call) != 0;
}

// The calls of one program's points in a count file, in order (point 1 first).
std::vector<std::string> PointsOf(const std::string& countFile, const std::string& program) {
    std::string records = scenario::ReadHostFile(countFile);
    std::vector<std::string> calls;
    for (size_t at = 0; at + kRecordSize <= records.size(); at += kRecordSize) {
        std::string record = records.substr(at, kRecordSize);
        if (record.compare(0, program.size() + 1, program + " ") != 0) continue;
        std::string call = record.substr(16, 31);
        calls.push_back(call.substr(0, call.find(' ')));
    }
    return calls;
}

// The points to kill at: every one with KYR_FAULTS_ALL=1, else at most `bounded` spread evenly.
std::vector<size_t> Chosen(size_t count, size_t bounded) {
    std::vector<size_t> chosen;
    const char* all = std::getenv("KYR_FAULTS_ALL");
    if ((all != nullptr && std::string(all) == "1") || count <= bounded) {
        for (size_t number = 1; number <= count; ++number) chosen.push_back(number);
    } else {
        for (size_t i = 0; i < bounded; ++i) chosen.push_back(1 + i * (count - 1) / (bounded - 1));
    }
    return chosen;
}

// Host entries of the host layer's own (lock files, whole-file temporaries) begin with ".".
bool IsHostLayerEntry(const std::string& path) {
    std::string name = path.substr(path.rfind('/', path.size() - 2) + 1);
    return name[0] == '.';
}

MachineSnapshot Files(const MachineSnapshot& snapshot) {
    return Without(snapshot,
                   [](const std::string& path) { return faults::IsInstallLog(path) || IsHostLayerEntry(path); });
}

// True when the log says that the file at a snapshot path holds an old file set aside.
bool NamedAsSetAside(const std::string& log, const std::string& path) {
    if (path.rfind("drive_", 0) != 0 || path.size() < 8) return false;
    std::string kyrPath = std::string(1, static_cast<char>(std::toupper(path[6]))) + ":" + path.substr(7);
    for (char& c : kyrPath)
        if (c == '/') c = '\\';
    return log.find(" is set aside as " + kyrPath + " until") != std::string::npos;
}

// A file's kind and bytes in a snapshot ("" when it has none).
std::string Content(const MachineSnapshot& snapshot, const std::string& path) {
    auto found = snapshot.entries.find(path);
    return found == snapshot.entries.end() ? "" : found->second.kind + ":" + found->second.bytes;
}

class FaultKill : public ::testing::Test {
protected:
    FaultKill() { faults::PrepareLongInstall(original); }

    // One uninterrupted run with its fault points counted: what every kill is measured by.
    void SetUp() override {
        reference = Machine::CopyOf(original);
        countFile = reference->Dir() + "/.faults";
        scenario::RunResult run = faults::RunLongInstall(*reference, {{"KYR_FAULT_COUNT", countFile}});
        ASSERT_EQ(run.exitCode, 0) << run.err << reference->Read(faults::kLog);
        finished = Without(scenario::TakeSnapshot(*reference), faults::IsInstallLog);
    }

    // The machine after a kill at point `number`, taken on a copy that is then run again.
    struct Killed {
        scenario::RunResult first;   // the run that was killed (or whose child was)
        bool childRan = false;
        MachineSnapshot state;
        scenario::RunResult second;
        MachineSnapshot after;
        std::string killedLog;   // the log after the killed run
        std::string log;         // the log after both runs
    };
    Killed KillAt(size_t number, const std::string& program = "VIDBATCH") const {
        std::unique_ptr<Machine> machine = Machine::CopyOf(original);
        Killed result;
        result.first = faults::RunLongInstall(*machine, {{"KYR_FAULT_KILL", program + ":" + std::to_string(number)},
                                                         {"KYR_FAULT_COUNT", machine->Dir() + "/.faults"}});
        if (program == "VIDBATCH") {
            EXPECT_EQ(result.first.exitCode, kKilledExit) << result.first.err;
        }
        // A child (an unpack program) runs beside the installer: how far it got when both were
        // ended depends on timing, so such a state is no measure of whole files.
        std::string records = scenario::ReadHostFile(machine->Dir() + "/.faults");
        result.childRan = records.find(" KilledWithChildren ") != std::string::npos;
        result.state = scenario::TakeSnapshot(*machine);
        result.killedLog = machine->Read(faults::kLog);
        result.second = faults::RunLongInstall(*machine);
        result.after = scenario::TakeSnapshot(*machine);
        result.log = machine->Read(faults::kLog);
        return result;
    }

    Machine original;
    std::unique_ptr<Machine> reference;   // after one uninterrupted run
    std::string countFile;                // that run's fault points
    MachineSnapshot finished;             // that run's machine, the install log aside
};

// The installer's points are killed in kPieces tests of their own, each taking every
// kPieces-th chosen point, so that they run side by side and none runs long.
constexpr int kPieces = 4;

class FaultKillPiece : public FaultKill, public ::testing::WithParamInterface<int> {};

TEST_P(FaultKillPiece, EveryPointLeavesWholeFilesAndASecondRunFinishesTheInstall) {
    for (const char* written :
         {faults::kDriver, faults::kPlainDriver, faults::kOldFont, faults::kConfigSys, faults::kAutoexec,
          faults::kUserProfile, faults::kSystemProfile, faults::kOtherProfile, faults::kIniRc, faults::kWinFileList,
          faults::kSystemIni, faults::kWinIni})
        EXPECT_NE(reference->Read(written), original.Read(written)) << written << " is one of the install's writers";
    const std::vector<std::string> points = PointsOf(countFile, "VIDBATCH");
    ASSERT_GE(points.size(), 50u) << "the long install reaches too few fault points";

    std::vector<size_t> chosen;
    const std::vector<size_t> all = Chosen(points.size(), kBoundedPoints);
    for (size_t i = static_cast<size_t>(GetParam()); i < all.size(); i += kPieces) chosen.push_back(all[i]);

    // The files at kill points that begin an operation; none where a child ran at the kill.
    std::map<size_t, std::optional<MachineSnapshot>> states;
    auto StateAt = [&](size_t number) -> const std::optional<MachineSnapshot>& {
        auto found = states.find(number);
        if (found == states.end()) {
            Killed result = KillAt(number);
            found = states.emplace(number, result.childRan ? std::nullopt : std::optional(Files(result.state))).first;
        }
        return found->second;
    };
    size_t killed = 0, childRuns = 0;
    for (size_t number : chosen) {
        const std::string& call = points[number - 1];
        SCOPED_TRACE("point " + std::to_string(number) + " of " + std::to_string(points.size()) + ": " + call);
        Killed result = KillAt(number);
        ++killed;
        if (result.childRan) ++childRuns;
        MachineSnapshot files = Files(result.state);
        if (BeginsOperation(call)) {
            states.emplace(number, result.childRan ? std::nullopt : std::optional(files));
        } else if (!result.childRan) {
            // The operation this call carries on began at the last point that begins one: every
            // file must still be as it was then.
            size_t begun = number;
            while (begun > 1 && !BeginsOperation(points[begun - 1])) --begun;
            if (states.count(begun) == 0) ++killed;
            if (StateAt(begun)) {
                EXPECT_EQ(Differences(*StateAt(begun), files), "") << "a file was seen half-written";
            }
        }
        EXPECT_EQ(result.second.exitCode, 0) << result.second.err << result.log;
        EXPECT_EQ(Differences(finished, Without(result.after, faults::IsInstallLog)), "")
            << "the second run does not end where one uninterrupted run does";
        for (const auto& [path, entry] : result.after.entries)
            EXPECT_FALSE(scenario::IsReplaceTemporary(path)) << path << " is left behind";
    }
    std::printf("killed the long install at %zu of its %zu fault points (%zu while a child ran)\n",
                killed, points.size(), childRuns);
}

INSTANTIATE_TEST_SUITE_P(Fault, FaultKillPiece, ::testing::Range(0, kPieces));

// The unpack program killed at its points (each start counted on from the last): the
// installer reports the failed transfer and ends non-zero, every driver file is its old or
// its new version, and a second run ends where one uninterrupted run does.
TEST_F(FaultKill, UnpackKilledAtItsPointsLeavesWholeDriverFiles) {
    const size_t points = PointsOf(countFile, "UNPACK").size();
    ASSERT_GE(points, 10u) << "the unpack program reaches too few fault points";

    const MachineSnapshot before = scenario::TakeSnapshot(original);
    const char* drivers[] = {faults::kDriver, faults::kPlainDriver, faults::kOldFont, "C:\\VFLTX.SYS",
                             "C:\\KYR\\DLL\\VFLT.FON"};
    for (size_t number : Chosen(points, 20)) {
        SCOPED_TRACE("unpack point " + std::to_string(number) + " of " + std::to_string(points));
        Killed result = KillAt(number, "UNPACK");
        EXPECT_NE(result.first.exitCode, 0) << result.killedLog;
        for (const char* driver : drivers) {
            std::string relative = original.Host(driver).substr(original.Dir().size() + 1);
            std::string now = Content(result.state, relative);
            EXPECT_TRUE(now == Content(before, relative) || now == Content(finished, relative))
                << driver << " is neither its old nor its new version: " << result.killedLog;
        }
        EXPECT_EQ(result.second.exitCode, 0) << result.log;
        EXPECT_EQ(Differences(finished, Without(result.after, faults::IsInstallLog)), "");
    }
}

// A kill between the whole-file writer's steps leaves its temporary ".NAME.newXXXXXX" beside
// the file; the next run removes it.
TEST_F(FaultKill, LeftoverOfAWholeFileWriteIsRemovedByTheNextRun) {
    const std::vector<std::string> points = PointsOf(countFile, "VIDBATCH");
    size_t rename = 0;
    while (rename < points.size() && points[rename] != "AtomicRename") ++rename;
    ASSERT_LT(rename, points.size());

    Killed result = KillAt(rename + 1);
    std::vector<std::string> leftovers;
    for (const auto& [path, entry] : result.state.entries)
        if (scenario::IsReplaceTemporary(path)) leftovers.push_back(path);
    ASSERT_EQ(leftovers.size(), 1u) << "the kill leaves the temporary of the file being replaced";
    EXPECT_EQ(result.second.exitCode, 0) << result.log;
    EXPECT_EQ(result.after.entries.count(leftovers[0]), 0u) << leftovers[0] << " is left behind";
}

// A kill while an old file is set aside leaves it under its temporary name, which the log
// and the set-aside record name; the next run puts it back before it installs the file again,
// so that nothing of the killed run stays behind.
TEST_F(FaultKill, SetAsideFileOfAKilledRunIsPutBackByTheNextRun) {
    const std::vector<std::string> points = PointsOf(countFile, "VIDBATCH");
    // The set-aside is the first move of a file of the run.
    size_t move = 0;
    while (move < points.size() && points[move] != "MoveFile") ++move;
    ASSERT_LT(move, points.size());

    Killed result = KillAt(move + 2);
    std::string setAside;
    for (const auto& [path, entry] : result.state.entries)
        if (finished.entries.count(path) == 0 && NamedAsSetAside(result.log, path)) setAside = path;
    ASSERT_NE(setAside, "") << "the kill leaves the old file under the temporary name the log gives";
    EXPECT_EQ(result.second.exitCode, 0) << result.log;
    EXPECT_EQ(result.after.entries.count(setAside), 0u) << setAside << " is left behind";
    EXPECT_EQ(Differences(finished, Without(result.after, faults::IsInstallLog)), "");
    // Putting it back is a change of the second run, logged as one right after its line.
    std::string secondLog = result.log.substr(result.killedLog.size());
    size_t putBack = secondLog.find(" is put back from ");
    ASSERT_NE(putBack, std::string::npos) << secondLog;
    size_t lineStart = secondLog.rfind('\n', putBack) + 1;
    std::string target = secondLog.substr(lineStart, putBack - lineStart);
    size_t lineEnd = secondLog.find("\r\n", putBack);
    EXPECT_EQ(secondLog.find("Vidmount Change: restored " + target + "\r\n"), lineEnd + 2) << secondLog;
}

// The start-up install killed at the points of its commit phase: from the open of CONFIG.SYS
// for its one write to the end of the run. Each start-up file is written once, so after every
// kill each is exactly its old or exactly its new text, and a second run ends with 0 and
// leaves the machine as one uninterrupted run does. The points of the two writes are all
// taken; of the log lines between and after them (the changes, the last lines) `make test`
// takes a bounded number spread over them, KYR_FAULTS_ALL=1 every one. As the long
// install's, the points are shared among kPieces tests that run side by side.
class FaultKillStartup : public ::testing::TestWithParam<int> {};

TEST_P(FaultKillStartup, EveryPointOfTheCommitLeavesEachStartupFileOldOrNew) {
    Machine original;
    faults::PrepareStartupInstall(original);
    std::unique_ptr<Machine> reference = Machine::CopyOf(original);
    const std::string countFile = reference->Dir() + "/.faults";
    scenario::RunResult run = faults::RunLongInstall(*reference, {{"KYR_FAULT_COUNT", countFile}});
    ASSERT_EQ(run.exitCode, 0) << run.err << reference->Read(faults::kLog);
    const MachineSnapshot finished = Without(scenario::TakeSnapshot(*reference), faults::IsInstallLog);
    const std::vector<std::string> points = PointsOf(countFile, "VIDBATCH");

    struct StartupFile {
        const char* path;
        std::string before, after;
    };
    std::vector<StartupFile> files;
    for (const char* path : {faults::kConfigSys, faults::kAutoexec}) {
        files.push_back({path, original.Read(path), reference->Read(path)});
        ASSERT_NE(files.back().before, files.back().after) << path << " is changed by the install";
    }

    // The last two whole-file writes are the start-up files' (an earlier one belongs to the
    // start of the run); the open right before the first begins the commit phase. A write's
    // points are the open before it and the writer's steps up to its rename.
    std::vector<size_t> writes;
    for (size_t i = 1; i < points.size(); ++i)
        if (points[i] == "WriteFileAtomically") writes.push_back(i);
    ASSERT_GE(writes.size(), files.size());
    writes.erase(writes.begin(), writes.end() - static_cast<std::ptrdiff_t>(files.size()));
    ASSERT_EQ(points[writes.front() - 1], "OpenFile");
    std::vector<size_t> own, logged;   // point numbers, from 1
    bool inWrite = false;
    for (size_t i = writes.front() - 1; i < points.size(); ++i) {
        if (i + 1 < points.size() && std::count(writes.begin(), writes.end(), i + 1) != 0) inWrite = true;
        (inWrite ? own : logged).push_back(i + 1);
        if (points[i] == "AtomicRename") inWrite = false;
    }
    std::vector<size_t> all = own;
    for (size_t index : Chosen(logged.size(), 20)) all.push_back(logged[index - 1]);
    std::vector<size_t> chosen;
    for (size_t i = static_cast<size_t>(GetParam()); i < all.size(); i += kPieces) chosen.push_back(all[i]);

    for (size_t number : chosen) {
        SCOPED_TRACE("point " + std::to_string(number) + " of " + std::to_string(points.size()) + ": " +
                     points[number - 1]);
        std::unique_ptr<Machine> machine = Machine::CopyOf(original);
        scenario::RunResult killed = faults::RunLongInstall(
            *machine, {{"KYR_FAULT_KILL", "VIDBATCH:" + std::to_string(number)},
                       {"KYR_FAULT_COUNT", machine->Dir() + "/.faults"}});
        EXPECT_EQ(killed.exitCode, kKilledExit) << killed.err;
        for (const StartupFile& file : files) {
            std::string now = machine->Read(file.path);
            EXPECT_TRUE(now == file.before || now == file.after) << file.path << " is neither old nor new:\n" << now;
        }
        scenario::RunResult second = faults::RunLongInstall(*machine);
        EXPECT_EQ(second.exitCode, 0) << second.err << machine->Read(faults::kLog);
        MachineSnapshot after = scenario::TakeSnapshot(*machine);
        EXPECT_EQ(Differences(finished, Without(after, faults::IsInstallLog)), "")
            << "the second run does not end where one uninterrupted run does";
        for (const auto& [path, entry] : after.entries)
            EXPECT_FALSE(scenario::IsReplaceTemporary(path)) << path << " is left behind";
    }
    std::printf("killed the start-up install at %zu of its %zu commit points (%zu are the writes')\n", chosen.size(),
                own.size() + logged.size(), own.size());
}

INSTANTIATE_TEST_SUITE_P(Fault, FaultKillStartup, ::testing::Range(0, kPieces));

// A held-file install: three installed modules that the system holds in use (two newer ones
// that the install keeps back, one in each :FILES line, and an older one it replaces) and a
// plain file beside them. Killed
// at each of its points, each time on a fresh copy with the files held through both runs:
// no installed file is lost at the kill (its bytes stay on the machine, under its own name or
// where the release or the set-aside put it), and a second run ends with 0 and leaves the
// machine as one uninterrupted install does, with no scratch file of the release left.
class FaultKillHeld : public ::testing::TestWithParam<int> {
protected:
    static constexpr char kKeptBack[] = "C:\\KYR\\DLL\\VHLD.DLL";   // installed 1.4, medium 1.2
    static constexpr char kPackedKeptBack[] = "C:\\KYR\\HLD\\HLDA.DLL";   // installed 3.1, medium 3.0
    static constexpr char kReplaced[] = "C:\\KYR\\HLD\\HLDB.DLL";   // installed 1.0, medium 2.0
    static constexpr char kPlain[] = "C:\\KYR\\HLD\\VHLD.SYS";      // not held, replaced
    static constexpr char kScratch[] = "C:\\KYR\\INSTALL\\DISP$DW";

    FaultKillHeld() {
        original.AddDrive('D', "fixed");
        original.Write("C:\\KYR\\INSTALL\\HLD.DSC", "HLD1 \"\" VGA 0 1 HLDKEY \"\" \"HELD 1\" DISK1 \"\"\n");
        original.Write("D:\\DRV\\DISK1\\HLD.DSP",
                       ":KEY\r\nHLDKEY\r\n:TITLE\r\nHeld files\r\n"
                       ":FILES\r\nVHLD.DLL C:\\KYR\\DLL\r\nHLDDRV.PAK C:\\KYR\\HLD\r\n"
                       ":CONFIG\r\nDEVICE=C:\\KYR\\HLD\\VHLD.SYS\r\n");
        original.Write("D:\\DRV\\DISK1\\VHLD.DLL", ModuleFileBytes("NE", "@#HLD:1.2#@ medium"));
        faults::WritePacked(original, "D:\\DRV\\DISK1\\HLDDRV.PAK",
                            {{"HLDA.DLL", ModuleFileBytes("LX", "@#HLDA:3.0#@ medium")},
                             {"HLDB.DLL", ModuleFileBytes("LX", "@#HLDB:2.0#@ medium")},
                             {"VHLD.SYS", faults::DriverBytes("VHLD.SYS new", 4000)}});
        original.Write(kKeptBack, ModuleFileBytes("NE", "@#HLD:1.4#@ installed"));
        original.Write(kPackedKeptBack, ModuleFileBytes("LX", "@#HLDA:3.1#@ installed"));
        original.Write(kReplaced, ModuleFileBytes("LX", "@#HLDB:1.0#@ installed"));
        original.Write(kPlain, faults::DriverBytes("VHLD.SYS old", 3000));
        original.Write(faults::kConfigSys, "BUFFERS=30\r\n");
    }

    // The three modules held in use on a machine, as the system holds a loaded module.
    static std::vector<std::unique_ptr<scenario::Background>> Hold(const Machine& machine) {
        std::vector<std::unique_ptr<scenario::Background>> holds;
        for (const char* path : {kKeptBack, kPackedKeptBack, kReplaced}) {
            holds.push_back(machine.Start(scenario::BinPath("kyrmachine"), {"hold", machine.Dir(), path}));
            const scenario::Background& hold = *holds.back();
            EXPECT_TRUE(scenario::WaitFor([&] { return hold.Output() == "holding " + std::string(path) + "\n"; }))
                << hold.Output();
        }
        return holds;
    }

    static scenario::RunResult Install(const Machine& machine, const std::map<std::string, std::string>& env = {}) {
        return machine.Vidbatch({"/PK:VGA", "/SK:None", "/S:D:\\DRV"}, "", env);
    }

    Machine original;
};

// As the long install's, the points are shared among kPieces tests that run side by side.
TEST_P(FaultKillHeld, EveryPointLosesNoInstalledFileAndASecondRunFinishesTheInstall) {
    std::unique_ptr<Machine> reference = Machine::CopyOf(original);
    const std::string countFile = reference->Dir() + "/.faults";
    {
        auto holds = Hold(*reference);
        scenario::RunResult run = Install(*reference, {{"KYR_FAULT_COUNT", countFile}});
        ASSERT_EQ(run.exitCode, 0) << run.err << reference->Read(faults::kLog);
    }
    const MachineSnapshot finished = Files(scenario::TakeSnapshot(*reference));
    for (const char* keptBack : {kKeptBack, kPackedKeptBack})
        ASSERT_EQ(reference->Read(keptBack), original.Read(keptBack)) << keptBack << ", the newer, is kept back";
    ASSERT_NE(reference->Read(kReplaced), original.Read(kReplaced)) << "the older installed module is replaced";
    const std::vector<std::string> points = PointsOf(countFile, "VIDBATCH");
    ASSERT_GE(points.size(), 3u * 8u) << "the install reaches too few points: three releases have eight each";

    std::vector<size_t> chosen;
    const std::vector<size_t> all = Chosen(points.size(), 24);
    for (size_t i = static_cast<size_t>(GetParam()); i < all.size(); i += kPieces) chosen.push_back(all[i]);
    for (size_t number : chosen) {
        SCOPED_TRACE("point " + std::to_string(number) + " of " + std::to_string(points.size()) + ": " +
                     points[number - 1]);
        std::unique_ptr<Machine> machine = Machine::CopyOf(original);
        auto holds = Hold(*machine);
        scenario::RunResult killed = Install(*machine, {{"KYR_FAULT_KILL", "VIDBATCH:" + std::to_string(number)},
                                                         {"KYR_FAULT_COUNT", machine->Dir() + "/.faults"}});
        EXPECT_EQ(killed.exitCode, kKilledExit) << killed.err;
        const MachineSnapshot state = scenario::TakeSnapshot(*machine);
        // Until a target holds its final version, its installed bytes are on the machine.
        for (const char* installed : {kKeptBack, kPackedKeptBack, kReplaced, kPlain}) {
            const std::string bytes = "file:" + original.Read(installed);
            bool kept = machine->Read(installed) == reference->Read(installed) ||
                        std::any_of(state.entries.begin(), state.entries.end(), [&](const auto& entry) {
                            return entry.second.kind + ":" + entry.second.bytes == bytes;
                        });
            EXPECT_TRUE(kept) << "the installed " << installed << " is lost:\n" << machine->Read(faults::kLog);
        }
        scenario::RunResult second = Install(*machine);
        EXPECT_EQ(second.exitCode, 0) << second.err << machine->Read(faults::kLog);
        EXPECT_FALSE(machine->Exists(kScratch)) << machine->Read(faults::kLog);
        EXPECT_EQ(Differences(finished, Files(scenario::TakeSnapshot(*machine))), "")
            << "the second run does not end where one uninterrupted install does:\n"
            << machine->Read(faults::kLog);
    }
    std::printf("killed the held-file install at %zu of its %zu fault points\n", chosen.size(), points.size());
}

INSTANTIATE_TEST_SUITE_P(Fault, FaultKillHeld, ::testing::Range(0, kPieces));

}  // namespace
