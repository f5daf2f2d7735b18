// Scenario test of the unpack program a new machine holds, on a packed file made by kyrpack.
#include <gtest/gtest.h>

#include <string>

#include "tests/scenario.h"

namespace {

// Packs one file with kyrpack, then runs the machine's own UNPACK.EXE to list the package, to
// expand it onto drive C: and to copy a file that was never packed. kyrpack is given host paths,
// while the unpack program is given KYR paths. The packing is checked with an ASSERT because the
// list and expand runs need VGA.PAK.
TEST(Unpack, TheInstalledProgramExpandsWhatKyrpackPacked) {
    scenario::Machine machine;
    machine.Write("C:\\MEDIUM\\VGA.DLL", "a display driver");
    machine.Write("C:\\MEDIUM\\README.TXT", "plain");
    scenario::RunResult packed =
        machine.Run(scenario::BinPath("kyrpack"), {machine.Host("C:\\MEDIUM") + "/VGA.PAK",
                                                   "C:\\KYR\\DLL\\VGA.DLL=" + machine.Host("C:\\MEDIUM\\VGA.DLL")});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;

    std::string unpack = machine.Host("C:\\KYR\\UNPACK.EXE");
    scenario::RunResult shown = machine.Run(unpack, {"C:\\MEDIUM\\VGA.PAK", "/SHOW"});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(scenario::Lines(shown.out),
              (std::vector<std::string>{"KYR file expansion program, version 1.00", "->C:\\KYR\\DLL\\VGA.DLL"}));
    // The target names only the drive: the directories come from the path stored in the package,
    // so the file lands in C:\KYR\DLL.
    scenario::RunResult expanded = machine.Run(unpack, {"C:\\MEDIUM\\VGA.PAK", "C:"});
    EXPECT_EQ(expanded.exitCode, 0) << expanded.out;
    EXPECT_EQ(machine.Read("C:\\KYR\\DLL\\VGA.DLL"), "a display driver");
    scenario::RunResult copied = machine.Run(unpack, {"C:\\MEDIUM\\README.TXT", "C:\\DOC"});
    EXPECT_EQ(scenario::Lines(copied.out),
              (std::vector<std::string>{"KYR file expansion program, version 1.00", "- C:\\DOC\\README.TXT",
                                        " 1 file copied."}));
    EXPECT_EQ(machine.Read("C:\\DOC\\README.TXT"), "plain");
}

}  // namespace
