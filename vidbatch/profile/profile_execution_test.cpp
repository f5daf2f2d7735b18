// Tests of profile execution on a machine: which lines apply, what the walk collects and
// runs, what is committed, and the failures that end the run with their exit codes.
#include "vidbatch/profile/profile_execution.h"

#include <cstring>
#include <filesystem>

#include "vidbatch/common/undone_list.h"
#include "vidbatch/profile/display_settings.h"
#include "vidbatch/profile/profile_fixture.h"
#include "vidbatch/profile/profile_program.h"
#include "vidbatch/winini/win_ini_updates.h"

namespace {

// Runs profile text against a machine's files and compares CONFIG.SYS, AUTOEXEC.BAT, the log and
// the exit codes with what is expected. Tests either go through the whole of ExecuteProfile or
// call one step of it, such as AddFilesLine, AddAppendLine or RunProfileProgram, directly. Two
// kinds of failure are kept apart: a reported one ends the process and is checked with
// EXPECT_EXIT, while a malformed assignment comes back as a return value after a commit that
// discards. g_state and the machine's files outlive a single case, so loops set flags and empty
// files before the next one.
TEST(LineApplies, AdapterPassAndSystemFlags) {
    struct AppliesCase {
        uint32_t pass;
        uint32_t qualifiers;
        uint32_t envFlags;
        bool applies;
    };
    // PRIMARY and SECONDARY are alternatives, so a line with both applies on either pass, while
    // the other bits must all hold. QUAL_WINDOWS needs ENV_DOS and ENV_WINDOWS together: either
    // flag alone leaves one of its bits failing.
    const AppliesCase cases[] = {
        {1, 0, 0, true},
        {2, 0, 0, true},
        {1, QUAL_PRIMARY, 0, true},
        {2, QUAL_PRIMARY, 0, false},
        {1, QUAL_SECONDARY, 0, false},
        {2, QUAL_SECONDARY, 0, true},
        {2, QUAL_PRIMARY | QUAL_SECONDARY, 0, true},
        {1, QUAL_DOS, 0, false},
        {1, QUAL_DOS, ENV_DOS, true},
        {1, QUAL_WINDOWS, ENV_DOS, false},
        {1, QUAL_WINDOWS, ENV_WINDOWS, false},
        {1, QUAL_WINDOWS, ENV_DOS | ENV_WINDOWS, true},
        {1, QUAL_BIDI, ENV_DOS | ENV_WINDOWS | ENV_DUAL, false},
        {1, QUAL_BIDI, ENV_BIDI, true},
        {1, QUAL_DUAL, ENV_BIDI, false},
        {1, QUAL_DUAL, ENV_DUAL, true},
        {1, QUAL_PRIMARY | QUAL_DUAL, ENV_DUAL, true},
        {2, QUAL_PRIMARY | QUAL_DUAL, ENV_DUAL, false},
    };
    for (const AppliesCase& c : cases) {
        g_state.ulEnvFlags = c.envFlags;
        EXPECT_EQ(LineApplies(c.pass, c.qualifiers), c.applies)
            << "pass " << c.pass << " bits " << c.qualifiers << " flags " << c.envFlags;
    }
    // No fixture surrounds this test, so the flags of the last case would otherwise stay in the
    // global state.
    g_state.ulEnvFlags = 0;
}

// The same text is executed once per adapter pass. The unqualified line shows up in both results,
// and the WINDOWS line in neither, because only ENV_DOS is set.
TEST_F(ProfileExecutionTest, QualifiersChooseLinesPerPass) {
    const std::string content =
        ":KEY\r\nVGA\r\n"
        ":AUTO_EXEC :MODE PRIMARY\r\nECHO PRIMARY\r\n"
        ":AUTO_EXEC :MODE SECONDARY\r\nECHO SECONDARY\r\n"
        ":AUTO_EXEC\r\nECHO BOTH\r\n"
        ":AUTO_EXEC :MODE WINDOWS\r\nECHO WINDOWS\r\n";
    struct PassCase {
        uint32_t pass;
        const char* autoexec;
    };
    for (const PassCase& c : {PassCase{1, "ECHO PRIMARY\r\nECHO BOTH\r\n\x1A"}, PassCase{2, "ECHO SECONDARY\r\nECHO BOTH\r\n\x1A"}}) {
        g_state.ulEnvFlags = ENV_DOS;
        // AUTOEXEC.BAT is added to, not replaced; without the removal the lines of pass 1 would
        // still stand in the result of pass 2.
        std::filesystem::remove(machine.HostPath("C:\\AUTOEXEC.BAT"));
        EXPECT_EQ(Execute(content, c.pass), 0u);
        EXPECT_EQ(Autoexec(), c.autoexec) << "pass " << c.pass;
    }
}

// Covers AddUniqueLine as the walk uses it for the :CONFIG, :DEL_CONFIG_LINE and :AUTO_EXEC
// collections: an exact repeat is dropped, with letter case counting as a difference.
TEST_F(ProfileExecutionTest, IdenticalLinesAreAppliedOnce) {
    g_state.ulEnvFlags = ENV_VGA_ON_SVGA;
    machine.WriteFile("C:\\CONFIG.SYS", "DEVICE=C:\\A\\X.SYS\r\nDEVICE=C:\\B\\X.SYS\r\nDEVICE=C:\\C\\X.SYS\r\n");
    // One X.SYS deletion removes one matching line, so only the C:\A entry goes; had the repeat
    // been kept, C:\B would be gone as well.
    EXPECT_EQ(Execute(":DEL_CONFIG_LINE\r\nX.SYS\r\nX.SYS\r\n"
                      ":CONFIG\r\nDEVICE=C:\\KYR\\MDOS\\VVGA.SYS\r\nDEVICE=C:\\KYR\\MDOS\\VVGA.SYS\r\n"
                      ":AUTO_EXEC\r\nECHO A\r\nECHO A\r\necho a\r\n"),
              0u);
    // One removal, one VGA-on-SVGA rewrite, and the line that differs in case applied too.
    EXPECT_EQ(ConfigSys(), "DEVICE=C:\\B\\X.SYS\r\nDEVICE=C:\\C\\X.SYS\r\nDEVICE=C:\\KYR\\MDOS\\VSVGA.SYS\r\n");
    EXPECT_EQ(Autoexec(), "ECHO A\r\necho a\r\n\x1A");
    const std::string log = Log();
    size_t first = log.find("VGA on SVGA");
    ASSERT_NE(first, std::string::npos);
    // The search resumes just after the first hit, so a second rewrite message anywhere later in
    // the log fails the test.
    EXPECT_EQ(log.find("VGA on SVGA", first + 1), std::string::npos) << log;

    // Lines that differ only in letter case are both kept.
    machine.WriteFile("C:\\CONFIG.SYS", "DEVICE=C:\\A\\X.SYS\r\nDEVICE=C:\\B\\X.SYS\r\nDEVICE=C:\\C\\X.SYS\r\n");
    // Two deletions are now collected, and finding a CONFIG.SYS line disregards case, so A and B
    // are both removed and C remains.
    EXPECT_EQ(Execute(":DEL_CONFIG_LINE\r\nX.SYS\r\nx.sys\r\n"), 0u);
    EXPECT_EQ(ConfigSys(), "DEVICE=C:\\C\\X.SYS\r\n");
}

// These failures go through ReportStepFailure inside WalkLine, which ends the process with code
// 13, so CommitProfile is not reached and not even the discarding commit runs.
TEST_F(ProfileExecutionTest, ReportedWalkFailuresEndTheRunBeforeAnyCommit) {
    machine.WriteFile("C:\\CONFIG.SYS", "REM before\r\n");
    // Valid lines come before the failing one, so there is something collected that a wrongly run
    // commit would write.
    const std::string collected = ":CONFIG\r\nSET A=1\r\n:AUTO_EXEC\r\nECHO X\r\n";
    struct FailCase {
        const char* lines;
        const char* logLine;
    };
    const FailCase cases[] = {
        {":FILES\r\nMISSING.DLL C:\\KYR\\DLL\r\n", "The file C:\\SRC\\MISSING.DLL does not exist.\r\n"},
        {":FILES\r\nNOBLANK.DLL\r\n", "The file, C:\\SRC\\P.DSP, is not a valid profile control file.\r\n"},
        {":APPEND\r\nNOBLANK.DRV\r\n", "The file, C:\\SRC\\P.DSP, is not a valid profile control file.\r\n"},
    };
    for (const FailCase& c : cases) {
        machine.WriteFile(g_state.szLogFile, "");
        Load(collected + c.lines);
        ASSERT_NE(profile, nullptr);
        // The statement runs in a child process. Its changes to memory are lost to this test, but
        // the files it writes remain, which is why the log and CONFIG.SYS can be checked
        // afterwards.
        EXPECT_EXIT(ExecuteProfile(profile, 1), ::testing::ExitedWithCode(13), "") << c.lines;
        EXPECT_EQ(Log(), c.logLine);
        EXPECT_EQ(ConfigSys(), "REM before\r\n");
        EXPECT_EQ(Autoexec(), "<none>");
    }
}

TEST_F(ProfileExecutionTest, FilesLineCollectsSourceAndTargetDirectory) {
    machine.WriteFile("C:\\SRC\\X\\Y.DLL", "module");
    TransferFile* head = nullptr;
    TransferFile* tail = nullptr;
    // The name ends at the first blank and the run of blanks after it is skipped; the rest is the
    // directory, so "MY DLL" keeps its blank. The drive A: is dropped when the name is joined to
    // C:\SRC.
    EXPECT_EQ(AddFilesLine("A:\\X\\Y.DLL   C:\\KYR\\MY DLL", head, tail, "C:\\SRC"), 0u);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head, tail);
    EXPECT_STREQ(head->pszSourcePath, "C:\\SRC\\X\\Y.DLL");
    EXPECT_STREQ(head->pszTargetDir, "C:\\KYR\\MY DLL");
    // The source is checked before a TransferFile is allocated, so a missing file leaves the list
    // as it was, still with one entry.
    EXPECT_EQ(AddFilesLine("NONE.DLL C:\\", head, tail, "C:\\SRC"), 709u);
    EXPECT_STREQ(g_state.szMsgInsert, "C:\\SRC\\NONE.DLL");
    EXPECT_EQ(head->next, nullptr);
    char* errorText = nullptr;
    // Without commit nothing is copied; the call serves to release the list, and it sets head back
    // to null.
    RunFileTransfers(head, tail, false, &errorText);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(errorText, nullptr);
}

TEST_F(ProfileExecutionTest, RunProgramIsTakenFromTheProfileDirectoryThenPathThenAsWritten) {
    // Each script prints the place it was started from, its argument count and its arguments, so
    // the added line tells which copy ran. The count of 2 shows that blanks and tabs together only
    // separate /X from /Y.
    auto script = [](const std::string& where) {
        return "printf '%s\\r\\n' ':AUTO_EXEC' \"FROM " + where + " $# $1 $2\"\n";
    };
    WriteScript("C:\\SRC\\GEN.EXE", script("SRC"));
    WriteScript("C:\\KYR\\GEN.EXE", script("PATH"));
    WriteScript("C:\\TOOLS\\GEN.EXE", script("TOOLS"));
    struct ChoiceCase {
        const char* removeFirst;   // none: nothing removed before this run
        const char* line;
    };
    // The removals add up: every case takes away the copy that ran before it, so the next place in
    // the search order has to answer, until the last case finds none.
    const ChoiceCase cases[] = {
        {nullptr, "FROM SRC 2 /X /Y"},
        {"C:\\SRC\\GEN.EXE", "FROM PATH 2 /X /Y"},
        {"C:\\KYR\\GEN.EXE", "FROM TOOLS 2 /X /Y"},
        {"C:\\TOOLS\\GEN.EXE", nullptr},
    };
    for (const ChoiceCase& c : cases) {
        machine.WriteFile(g_state.szLogFile, "");
        if (c.removeFirst != nullptr) std::filesystem::remove(machine.HostPath(c.removeFirst));
        Load(":TITLE\r\nT\r\n");
        ASSERT_NE(profile, nullptr);
        RunProfileProgram(profile, "C:\\TOOLS\\GEN.EXE  /X \t /Y");
        // The title line stays first and program output is added behind it; when no program is
        // found the profile keeps just that line.
        std::vector<std::string> expected = {"4/0/1/T"};
        if (c.line != nullptr) expected.push_back(std::string("10/0/1/") + c.line);
        EXPECT_EQ(DescribeLines(profile), expected);
        EXPECT_STREQ(profile->pLastLine->pszText, c.line != nullptr ? c.line : "T");
        // A program found nowhere is not run, and the log says so.
        EXPECT_EQ(Log(), c.line != nullptr ? "" : "The program C:\\TOOLS\\GEN.EXE of a :RUN line was not run: it cannot be found.\r\n");
    }
}

TEST_F(ProfileExecutionTest, RunOutputIsReadAsProfileText) {
    // A header and one line, then comment lines up to `size` bytes of output in all.
    auto printing = [](size_t size) {
        const std::string header = ":CONFIG\r\nSET A=1\r\n";
        return "printf '%s' '" + header + "'\n/usr/bin/yes '*' | /usr/bin/head -c " +
               std::to_string(size - header.size()) + "\n";
    };
    struct OutputCase {
        const char* what;
        std::string body;
        std::vector<std::string> added;
        std::string log;
        bool undone;
    };
    // In the first case printf turns %% into one percent sign, so %BOOTDRIVE% reaches the profile
    // reader and becomes C. The DUAL bit is stored with the lines, to be tested when the walk gets
    // to them. Output that is not profile text is only logged, while output over the limit also
    // counts as left undone. The limit itself is still accepted; one byte more discards
    // everything, including the valid lines at the start.
    const OutputCase cases[] = {
        {"header, qualifiers and macros",
         "printf ':CONFIG :MODE DUAL\\r\\nSET A=%%BOOTDRIVE%%\\r\\n* note\\r\\nSET B=2\\r\\n'\n",
         {"1/32/1/SET A=C", "1/32/2/SET B=2"}, "", false},
        {"nothing printed", "true\n", {}, "", false},
        {"content before a header", "printf 'SET A=1\\r\\n:CONFIG\\r\\nSET B=2\\r\\n'\n", {},
         "The output of the program C:\\SRC\\OUT.CMD of a :RUN line is not profile text (690, line 1: a line "
         "before the first section header); it was not used.\r\n",
         false},
        {"as much output as is taken", printing(RUN_OUTPUT_LIMIT), {"1/0/1/SET A=1"}, "", false},
        {"one byte more", printing(RUN_OUTPUT_LIMIT + 1), {},
         "The program C:\\SRC\\OUT.CMD of a :RUN line printed more than " + std::to_string(RUN_OUTPUT_LIMIT) +
             " bytes; it was stopped and its output was not used.\r\n",
         true},
    };
    for (const OutputCase& c : cases) {
        WriteScript("C:\\SRC\\OUT.CMD", c.body);
        machine.WriteFile(g_state.szLogFile, "");
        Load(":TITLE\r\nT\r\n");
        ASSERT_NE(profile, nullptr);
        // Undone entries pile up over the cases, so each case looks at the growth and not at the
        // total.
        const size_t undoneBefore = UndoneDetails().size();
        RunProfileProgram(profile, "OUT.CMD");
        std::vector<std::string> expected = {"4/0/1/T"};
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(DescribeLines(profile), expected) << c.what;
        EXPECT_EQ(Log(), c.log) << c.what;
        EXPECT_EQ(UndoneDetails().size() - undoneBefore, c.undone ? 1u : 0u) << c.what;
    }
}

// A malformed assignment does not end the process: WalkLine returns a code, the loop breaks and
// CommitProfile runs with commit false. The :CONFIG section after the bad line is therefore never
// walked, and the one before it is discarded.
TEST_F(ProfileExecutionTest, MalformedAssignmentStopsTheWalkWithNothingCommitted) {
    machine.WriteFile("C:\\CONFIG.SYS", "REM before\r\n");
    const char* const malformed[] = {
        ":SET_RESOLUTION\r\nWIDTH\r\n",
        ":SET_RESOLUTION\r\nDEPTH=8\r\n",
        ":SET_DRIVER\r\nNAME=\"My Driver\r\n",
    };
    for (const char* lines : malformed) {
        machine.WriteFile(g_state.szLogFile, "");
        EXPECT_EQ(Execute(std::string(":CONFIG\r\nSET A=1\r\n:AUTO_EXEC\r\nECHO X\r\n") + lines +
                          ":CONFIG\r\nSET B=2\r\n"),
                  MALFORMED_ASSIGNMENT)
            << lines;
        EXPECT_EQ(ConfigSys(), "REM before\r\n");
        EXPECT_EQ(Autoexec(), "<none>");
        // The log names the profile and the line that stopped it.
        std::string line = std::string(lines).substr(std::string(lines).find("\r\n") + 2);
        EXPECT_EQ(Log(), "The profile C:\\SRC\\P.DSP was not carried out: the line \"" +
                             line.substr(0, line.size() - 2) + "\" is not a valid assignment.\r\n");
    }
    // NoteProfileNotCarriedOut records the profile as undone besides logging it.
    EXPECT_TRUE(RunLeftUndone());
}

// WriteWinFileList takes no commit flag, so its entries are written even when the walk was
// stopped. C.DRV is missing from the result because its section follows the malformed line.
TEST_F(ProfileExecutionTest, MalformedAssignmentStillWritesAppendEntries) {
    machine.WriteFile("C:\\CONFIG.SYS", "REM before\r\n");
    machine.WriteFile("C:\\KYR\\INSTALL\\WINFILE.INS", "C:\\EARLIER.DRV\r\n");
    Load(":APPEND\r\nA.DRV C:\\WIN\r\nB:\\B.DRV  C:\\WIN\\SYSTEM\r\n:CONFIG\r\nSET A=1\r\n"
         ":SET_RESOLUTION\r\nDEPTH=8\r\n:APPEND\r\nC.DRV C:\\\r\n");
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(ExecuteProfile(profile, 1), MALFORMED_ASSIGNMENT);
    // The entries collected before the stop are appended; nothing else is committed.
    EXPECT_EQ(machine.ReadFile("C:\\KYR\\INSTALL\\WINFILE.INS"),
              "C:\\EARLIER.DRV\r\nC:\\WIN\\A.DRV\r\nC:\\WIN\\SYSTEM\\B.DRV\r\n");
    EXPECT_EQ(ConfigSys(), "REM before\r\n");
}

// The list is opened during the commit, after the file transfers, so this failure ends the process
// with its own code instead of the 13 of a bad line.
TEST_F(ProfileExecutionTest, WindowsFileListThatCannotBeOpenedEndsWith21) {
    machine.MakeDir("C:\\KYR\\INSTALL\\WINFILE.INS");   // a directory cannot be opened as the list
    Load(":APPEND\r\nA.DRV C:\\WIN\r\n");
    ASSERT_NE(profile, nullptr);
    EXPECT_EXIT(ExecuteProfile(profile, 1), ::testing::ExitedWithCode(21), "");
    EXPECT_EQ(Log(), "The file, C:\\KYR\\INSTALL\\WINFILE.INS, could not be opened.\r\n");
}

// Append entries are not made unique, unlike the CONFIG.SYS lines: A.DRV is kept twice. A
// directory that already ends in a backslash gets no second one, and a line without a blank
// returns 690 and adds nothing.
TEST_F(ProfileExecutionTest, AppendLineJoinsNameIntoDirectory) {
    LineList list;
    EXPECT_EQ(AddAppendLine("B:\\B.DRV  C:\\WIN\\SYSTEM", list), 0u);
    EXPECT_EQ(AddAppendLine("A.DRV C:\\", list), 0u);
    EXPECT_EQ(AddAppendLine("A.DRV C:\\", list), 0u);
    EXPECT_EQ(AddAppendLine("NOBLANK", list), 690u);
    std::vector<std::string> entries;
    for (LineNode* node = list.pHead; node != nullptr; node = node->next) entries.push_back(node->pszText);
    EXPECT_EQ(entries, (std::vector<std::string>{"C:\\WIN\\SYSTEM\\B.DRV", "C:\\A.DRV", "C:\\A.DRV"}));
    // The list was filled outside ExecuteProfile, so no commit step releases it.
    FreeLineList(list);
}

TEST_F(ProfileExecutionTest, TitleAndKeyOnlyCommitNothing) {
    machine.WriteFile("C:\\CONFIG.SYS", "REM before\r\n");
    // With these flags the driver value rewrite runs too, and it must cope with an empty list
    // without writing or logging.
    g_state.ulEnvFlags = ENV_WINSUPPORT | ENV_DOS | ENV_WINDOWS;
    EXPECT_EQ(Execute(":TITLE\r\nA title\r\n:KEY\r\nVGA\r\n"), 0u);
    EXPECT_EQ(ConfigSys(), "REM before\r\n");
    EXPECT_EQ(Autoexec(), "<none>");
    EXPECT_FALSE(machine.Exists(g_state.szWinFileIns));
    EXPECT_EQ(Log(), "");
}

TEST_F(ProfileExecutionTest, WalkStoppedByAMalformedAssignmentDiscardsEveryCollection) {
    // The source has to exist, or the :FILES line would end the process before the malformed line
    // is reached.
    machine.WriteFile("C:\\SRC\\X.DLL", "module");
    machine.WriteFile("C:\\KYR\\MDOS\\WINKYR\\SYSTEM.INI", "[boot]\r\nx=1\r\n");
    // Fills the file, INI and CONFIG.SYS collections before BAD stops the walk. :WININI lines are
    // applied during the walk, but the file itself is written by FlushWinIniFiles, so SYSTEM.INI
    // must keep its old content here.
    Load(":FILES\r\nX.DLL C:\\\r\n:KYRINI\r\nKYR.INI\r\nAPP KEY VALUE\r\n:WININI\r\nSYSTEM.INI\r\nboot x y\r\n"
         ":CONFIG\r\nSET A=1\r\n:SET_DRIVER\r\nBAD\r\n");
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(ExecuteProfile(profile, 1), MALFORMED_ASSIGNMENT);
    EXPECT_EQ(Log(), "The profile C:\\SRC\\P.DSP was not carried out: the line \"BAD\" is not a valid assignment.\r\n");
    EXPECT_FALSE(machine.Exists("C:\\X.DLL"));
    EXPECT_EQ(machine.ReadFile("C:\\KYR\\MDOS\\WINKYR\\SYSTEM.INI"), "[boot]\r\nx=1\r\n");
    EXPECT_EQ(ConfigSys(), "");
}

TEST_F(ProfileExecutionTest, ExecutesAProfileOnAMachine) {
    machine.WriteFile("C:\\CONFIG.SYS", "DEVICE=C:\\KYR\\OLD.SYS\r\nSET PATH=C:\\KYR\r\nLIBPATH=.;C:\\KYR\\DLL\r\n");
    machine.WriteFile("C:\\AUTOEXEC.BAT", "ECHO START\r\n");
    // The text is an argument of printf and not its format, so %BOOTDRIVE% is printed unchanged
    // and expanded when the output is read. The quoted part and $1 join into one line, which ends
    // in FIRST from the :RUN line.
    WriteScript("C:\\SRC\\GEN.CMD",
                "printf '%s\\r\\n' ':CONFIG' 'LIBPATH=C:\\DRV\\DLL' ':AUTO_EXEC' 'ECHO READY %BOOTDRIVE% '\"$1\"\n");
    // The :RUN section comes last, and the lines it adds are still executed because the walk reads
    // the next link only after running the program. Its LIBPATH directory is joined to the
    // existing statement, as the PATH directory is, while OLD.SYS is removed and the SECONDARY
    // driver is passed over.
    EXPECT_EQ(Execute(":TITLE\r\nDemo driver\r\n"
                      ":KEY\r\nVGA\r\n"
                      ":DEL_CONFIG_LINE\r\nOLD.SYS\r\n"
                      ":CONFIG\r\nSET PATH=C:\\DRV\r\nDEVICE=C:\\DRV\\NEW.SYS /Q\r\n"
                      ":CONFIG :MODE SECONDARY\r\nDEVICE=C:\\DRV\\SECOND.SYS\r\n"
                      ":AUTO_EXEC\r\n@ECHO OFF\r\nSET DRVDIR=C:\\DRV\r\n"
                      ":RUN\r\nGEN.CMD FIRST\r\n"),
              0u);
    EXPECT_EQ(ConfigSys(), "SET PATH=C:\\KYR;C:\\DRV\r\nLIBPATH=.;C:\\KYR\\DLL;C:\\DRV\\DLL\r\nDEVICE=C:\\DRV\\NEW.SYS /Q\r\n");
    EXPECT_EQ(Autoexec(), "ECHO START\r\n@ECHO OFF\r\nSET DRVDIR=C:\\DRV\r\nECHO READY C FIRST\r\n\x1A");
}

}  // namespace
