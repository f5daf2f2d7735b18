// Tests of module descriptions, version signatures and the keep-or-restore choice, over
// small NE and LX files.
#include "vidbatch/transfer/module_version.h"

#include <gtest/gtest.h>

#include "platform/testing/test_machine.h"
#include "vidbatch/transfer/module_fixture.h"

namespace {

// Checks the version code in three steps: parsing a signature from plain text, reading a
// description out of module files, and choosing between two files. The first needs no files; the
// other two share a fixture whose machine holds small modules built by ModuleFileBytes. Each test
// walks a table of cases and names the failing row in its message.
TEST(VersionSignature, FormsOfTheSignature) {
    struct SignatureCase {
        const char* description;
        bool present;
        const char* name;
        uint32_t major;
        uint32_t minor;
    };
    // In "@#@:1#@" the search for the closing mark starts at index 2 and finds it at 5, so the
    // name is the "@" between the opening mark and the colon. Spaces are kept in a name but
    // skipped before a number, as the " Kyr Video" row shows.
    const SignatureCase cases[] = {
        {"@#KYR:2.1#@ Display driver", true, "KYR", 2, 1},
        {"Display @#KYR:3#@", true, "KYR", 3, 0},                   // minor missing
        {"@#KYR:3.01#@", true, "KYR", 3, 1},                        // leading zeros do not count
        {"@#KYR:007.000#@", true, "KYR", 7, 0},
        {"@#KYR 3.1#@", false, "", 0, 0},                           // no colon
        {"@#KYR:3.1", false, "", 0, 0},                             // no closing "#@"
        {"KYR:3.1#@", false, "", 0, 0},                             // no opening "@#"
        {"@#KYR#@ 3:1#@", false, "", 0, 0},                         // the colon after the first "#@"
        {"@#@:1#@", true, "@", 1, 0},                               // "#@" must come after "@#"
        {"@# Kyr Video: +4.-1#@", true, " Kyr Video", 4, 4294967295u},   // a sign; -1 is the top
        {"@#KYR: \t12abc.7x#@", true, "KYR", 12, 7},                // white space, stop at a letter
        {"@#KYR:99999999999.4294967296#@", true, "KYR", 4294967295u, 4294967295u},   // past 32 bits
        {"@#KYR:4294967295.0#@", true, "KYR", 4294967295u, 0},
        {"@#KYR:#@", true, "KYR", 0, 0},
        {"@#A:1#@ @#B:9#@", true, "A", 1, 0},                       // the first signature counts
        {"", false, "", 0, 0},
    };
    for (const SignatureCase& c : cases) {
        // All four fields are checked for absent signatures too, so a rejected description must
        // leave the empty name and zeros, not a half-filled result.
        VersionSignature signature = ParseVersionSignature(c.description);
        EXPECT_EQ(signature.fPresent, c.present) << c.description;
        EXPECT_EQ(signature.name, c.name) << c.description;
        EXPECT_EQ(signature.ulMajor, c.major) << c.description;
        EXPECT_EQ(signature.ulMinor, c.minor) << c.description;
    }
}

class ModuleFileTest : public ::testing::Test {
protected:
    // The test framework builds a new fixture object for each test, so files written in one test
    // do not reach the next.
    kyr::testing::TestMachine machine;
};

TEST_F(ModuleFileTest, DescriptionIsTheFirstNonResidentNameOfNeAndLxFiles) {
    struct FileCase {
        const char* what;
        std::string bytes;
        bool found;
        std::string description;
    };
    // The description has 21 characters, followed by 5 bytes of a second entry. Cutting 12 bytes
    // leaves 14 characters, among them the whole signature, yet the read must fail because the
    // length byte still promises 21.
    std::string cut = ModuleFileBytes("LX", "@#KYR:1.0#@ cut short");
    // Found and empty are separate results: a zero length byte gives true with an empty text,
    // while a missing table or a foreign header gives false.
    const FileCase cases[] = {
        {"LX", ModuleFileBytes("LX", "@#KYR:1.2#@ LX driver"), true, "@#KYR:1.2#@ LX driver"},
        {"NE", ModuleFileBytes("NE", "@#KYR:3.4#@ NE driver"), true, "@#KYR:3.4#@ NE driver"},
        {"empty description", ModuleFileBytes("NE", ""), true, ""},
        {"longest description", ModuleFileBytes("LX", std::string(255, 'd')), true, std::string(255, 'd')},
        {"no name table", ModuleFileBytes("LX", "@#KYR:1.0#@", false), false, ""},
        {"foreign new header", ModuleFileBytes("PE", "@#KYR:1.0#@"), false, ""},
        {"no MZ", "ZM" + ModuleFileBytes("LX", "@#KYR:1.0#@").substr(2), false, ""},
        {"shorter than the first 64 bytes", "MZ", false, ""},
        {"description cut short", cut.substr(0, cut.size() - 12), false, ""},
        {"plain text", "@#KYR:9.9#@ but no module", false, ""},
    };
    for (const FileCase& c : cases) {
        machine.WriteFile("C:\\M.DLL", c.bytes);
        // The stale text shows that a failed read clears the caller's string and that a successful
        // one replaces it.
        std::string description = "stale";
        EXPECT_EQ(ReadModuleDescription("C:\\M.DLL", description), c.found) << c.what;
        EXPECT_EQ(description, c.description) << c.what;
    }
    // A file that cannot be opened must clear the string as well, though that path returns before
    // any header is read.
    std::string description = "stale";
    EXPECT_FALSE(ReadModuleDescription("C:\\MISSING.DLL", description));
    EXPECT_EQ(description, "");
}

TEST_F(ModuleFileTest, KeepOrRestoreTable) {
    struct ChoiceCase {
        const char* what;
        const char* newDescription;   // none: the new file is no module
        const char* oldDescription;
        VersionChoice choice;
    };
    // Minor numbers compare as whole numbers, so 2.10 is above 2.9 and 2.01 equals 2.1. In the row
    // past 32 bits both majors become 4294967295, a tie, and a tie keeps the new file.
    const ChoiceCase cases[] = {
        {"old lower major", "@#KYR:2.0#@", "@#KYR:1.9#@", VersionChoice::KeepNew},
        {"old lower minor", "@#KYR:2.10#@", "@#KYR:2.9#@", VersionChoice::KeepNew},
        {"same version", "@#KYR:2.01#@", "@#kyr:2.1#@", VersionChoice::KeepNew},
        {"old higher minor", "@#KYR:2.1#@", "@#KYR:2.2#@", VersionChoice::RestoreOld},
        {"old higher major", "@#KYR:2.9#@", "@#KYR:3#@", VersionChoice::RestoreOld},
        {"old past 32 bits, new negative", "@#KYR:-1#@", "@#KYR:99999999999#@", VersionChoice::KeepNew},
        {"numbers compare unsigned", "@#KYR:-1#@", "@#KYR:5#@", VersionChoice::KeepNew},
        {"other name", "@#KYR:9.0#@", "@#ABC:1.0#@", VersionChoice::RestoreOld},
        {"old without signature", "@#KYR:1.0#@", "no signature", VersionChoice::KeepNew},
        {"new without signature", "no signature", "@#KYR:1.0#@", VersionChoice::RestoreOld},
        {"new is no module", nullptr, "@#KYR:1.0#@", VersionChoice::RestoreOld},
        {"neither has one", "plain", nullptr, VersionChoice::KeepNew},
    };
    for (const ChoiceCase& c : cases) {
        // The new file as NE, the old one as LX: the format does not decide.
        machine.WriteFile("C:\\NEW.DLL", c.newDescription ? ModuleFileBytes("NE", c.newDescription) : "text");
        // A null description writes four bytes of text, too short for the 64-byte header, so the
        // file counts as having no signature.
        machine.WriteFile("C:\\OLD.DLL", c.oldDescription ? ModuleFileBytes("LX", c.oldDescription) : "text");
        EXPECT_EQ(CompareVersions("C:\\NEW.DLL", "C:\\OLD.DLL"), c.choice) << c.what;
    }
}

}  // namespace
