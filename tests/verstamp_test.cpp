// Scenario tests of the verstamp command line on a machine.
#include <gtest/gtest.h>

#include <string>

#include "tests/scenario.h"

namespace {

// A level file whose header points at a record at offset 40 holding level "OLD0001".
std::string LevelFile() {
    std::string file(40 + 128, '\0');
    file[33] = 40;
    // Eight characters replace eight, so the file stays 168 bytes long; the level starts 7 bytes
    // into the record, at offset 47.
    file.replace(40 + 7, 8, "OLD0001_");
    return file;
}

TEST(VerstampCommand, StampsTheNamedFile) {
    scenario::Machine machine;
    machine.Write("C:\\KYR\\SYSLEVEL.KYR", LevelFile());
    scenario::RunResult run = machine.Run(scenario::BinPath("verstamp"), {"C:\\KYR\\SYSLEVEL.KYR", "NEW0002"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    std::string after = machine.Read("C:\\KYR\\SYSLEVEL.KYR");
    // The new level, padded to eight characters with an underscore, takes offsets 47 to 54, and
    // the old one now stands behind it at 55 to 62.
    EXPECT_EQ(after.substr(47, 16), "NEW0002_OLD0001_");
}

TEST(VerstampCommand, TooFewArgumentsChangeNothing) {
    scenario::Machine machine;
    machine.Write("C:\\KYR\\SYSLEVEL.KYR", LevelFile());
    // First no arguments at all, then a file without a level.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"C:\\KYR\\SYSLEVEL.KYR"}}) {
        scenario::RunResult run = machine.Run(scenario::BinPath("verstamp"), args);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_EQ(machine.Read("C:\\KYR\\SYSLEVEL.KYR"), LevelFile());
    }
}

TEST(VerstampCommand, MissingFileEndsWithItsErrorCode) {
    scenario::Machine machine;
    // The file is never written here, and the exact code is checked, not just a nonzero one.
    scenario::RunResult run = machine.Run(scenario::BinPath("verstamp"), {"C:\\KYR\\NONE.KYR", "NEW0002"});
    EXPECT_EQ(run.exitCode, 2);
}

}  // namespace
