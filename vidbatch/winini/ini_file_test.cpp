// Tests of the text INI engine on real files: changes as a table of file before, operations
// and file after; files that cannot be loaded; the hold on the file; the write-back.
#include "vidbatch/winini/ini_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/names.h"
#include "platform/testing/test_machine.h"
#include "platform/testing/write_limit.h"
#include "vidbatch/console/change_log.h"

namespace {

const char kIni[] = "C:\\KYR\\MDOS\\WINKYR\\SYSTEM.INI";

class IniFileTest : public ::testing::Test {
protected:
    IniFileTest() { EXPECT_TRUE(CreateIniLock()); }

    // The file's modification time, after setting it an hour back so a rewrite shows.
    std::filesystem::file_time_type AgeFile() const {
        auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        std::filesystem::last_write_time(machine.HostPath(kIni), old);
        return std::filesystem::last_write_time(machine.HostPath(kIni));
    }
    std::filesystem::file_time_type FileTime() const {
        return std::filesystem::last_write_time(machine.HostPath(kIni));
    }

    kyr::testing::TestMachine machine;
};

// One SetIniValue call and its expected answer; nullptr stands for an absent key or value.
struct Op {
    const char* section;
    const char* key;
    const char* value;
    bool ok = true;
};

struct ChangeCase {
    const char* what;
    const char* before;
    std::vector<Op> ops;
    const char* after;   // nullptr: the file is not rewritten
    size_t beforeSize = 0;   // for texts with a zero byte; 0: up to the first
    size_t afterSize = 0;
};

const ChangeCase kChangeCases[] = {
    {"only the first line of the key is replaced, in place; a key with blanks before = is another key",
     "[boot]\r\nshell=progman.exe\r\ndisplay.drv = spaced.drv\r\n; display\r\nDISPLAY.DRV=vga.drv\r\n\r\n"
     "display.drv=old.drv\r\n[other]\r\ndisplay.drv=x\r\n",
     {{"[boot]", "display.drv", "new.drv"}},
     "[boot]\r\nshell=progman.exe\r\ndisplay.drv = spaced.drv\r\n; display\r\ndisplay.drv=new.drv\r\n\r\n"
     "display.drv=old.drv\r\n[other]\r\ndisplay.drv=x\r\n"},
    {"a new key goes behind the last key, before the section's trailing comments",
     "[boot]\r\na=1\r\n; trailing\r\n\r\n[empty]\r\n; nothing yet\r\n",
     {{"[BOOT]", "c", "3"}, {"[empty]", "k", "v"}},
     "[boot]\r\na=1\r\nc=3\r\n; trailing\r\n\r\n[empty]\r\nk=v\r\n; nothing yet\r\n"},
    {"a new section is appended behind a blank line; [boot] is not [boot.description]",
     "[boot.description]\r\ndisplay.drv=VGA\r\n",
     {{"[boot]", "display.drv", "vga.drv"}},
     "[boot.description]\r\ndisplay.drv=VGA\r\n\r\n[boot]\r\ndisplay.drv=vga.drv\r\n"},
    {"a header with text behind its name is found by the name",
     "[BOOT] ; display settings\r\nx=1\r\n", {{"[boot]", "x", "2"}}, "[BOOT] ; display settings\r\nx=2\r\n"},
    {"a removed section leaves its comments and other lines behind",
     "[a]\r\nx=1\r\n; about a\r\ny=2\r\nloose line\r\n\r\n[b]\r\nz=3\r\n",
     {{"[a]", nullptr, nullptr}, {"[a]", nullptr, nullptr, false}},
     "; about a\r\nloose line\r\n\r\n[b]\r\nz=3\r\n"},
    {"of two sections of one name the first is found; after its removal the second",
     "[a]\r\nk=1\r\n[A]\r\nk=2\r\n", {{"[a]", nullptr, nullptr}, {"[a]", "k", "9"}}, "[A]\r\nk=9\r\n"},
    {"removing a key removes every line of it in the section, and only there",
     "[a]\r\nk=1\r\nK=2\r\nk =3\r\n[b]\r\nk=4\r\n", {{"[a]", "k", nullptr}, {"[a]", "k", nullptr, false}},
     "[a]\r\nk =3\r\n[b]\r\nk=4\r\n"},
    {"a key ending in = is a prefix: every key that begins with it",
     "[a]\r\ndisplay.drv=1\r\nother=2\r\nDISPLAY2=3\r\ndisp=4\r\n", {{"[a]", "display=", nullptr}},
     "[a]\r\nother=2\r\ndisp=4\r\n"},
    {"a key set after a key was removed goes behind the section's last key",
     "[a]\r\nk=1\r\nm=2\r\n", {{"[a]", "k", nullptr}, {"[a]", "k", "3"}}, "[a]\r\nm=2\r\nk=3\r\n"},
    {"a key beginning with ; cannot be added to an existing section",
     "[a]\r\nk=1\r\n", {{"[a]", ";k", "1", false}, {"[b]", "k", nullptr, false}, {"[b]", nullptr, nullptr, false}},
     nullptr},
    {"setting a value to what it already is leaves the file alone", "[a]\r\nk=1\r\n", {{"[a]", "k", "1"}}, nullptr},
    {"a change keeps the end mark's line, the mark and every byte behind it as they are",
     "[a]\r\nk=1\r\nrest\x1A[b]\r\nz=1\r\n", {{"[a]", "k", "2"}}, "[a]\r\nk=2\r\nrest\x1A[b]\r\nz=1\r\n"},
    {"a new section goes in front of the end mark's line", "[a]\r\nk=1\r\n\x1A\x1A\r\0tail",
     {{"[b]", "z", "1"}}, "[a]\r\nk=1\r\n\r\n[b]\r\nz=1\r\n\x1A\x1A\r\0tail", 18, 30},
};

TEST_F(IniFileTest, ChangesGiveTheExpectedFile) {
    for (const ChangeCase& c : kChangeCases) {
        SCOPED_TRACE(c.what);
        const std::string bytes(c.before, c.beforeSize != 0 ? c.beforeSize : std::strlen(c.before));
        const std::string expected =
            c.after == nullptr ? bytes : std::string(c.after, c.afterSize != 0 ? c.afterSize : std::strlen(c.after));
        machine.WriteFile(kIni, bytes);
        auto before = AgeFile();
        IniFile file;
        ASSERT_EQ(LoadIniFile(kIni, &file), 0);
        for (const Op& op : c.ops)
            EXPECT_EQ(SetIniValue(&file, op.section, op.key, op.value), op.ok)
                << op.section << " " << (op.key ? op.key : "-") << " " << (op.value ? op.value : "-");
        EXPECT_EQ(CloseIniFile(&file, true), 0u);
        EXPECT_EQ(machine.ReadFile(kIni), expected);
        if (c.after == nullptr) {
            EXPECT_EQ(FileTime(), before);
        }
    }
}

TEST_F(IniFileTest, SectionsNotYetLookedIntoTakeTheEnginesOwnSteps) {
    // Straight after the load no section has line records; each step must still see the
    // section's lines where the file has them.
    const std::string before = "[a]\r\nk=1\r\n; a's comment\r\n[b]\r\nx=1\r\nloose\r\ny=2\r\n; b's comment\r\n\r\n";
    struct StepCase {
        const char* what;
        bool (*step)(IniFile*);
        const char* after;
    } cases[] = {
        {"a key line inserted into the last section, the current one after the load",
         [](IniFile* f) { return InsertKeyLine(f, "z=3"); },
         "[a]\r\nk=1\r\n; a's comment\r\n[b]\r\nx=1\r\nloose\r\ny=2\r\nz=3\r\n; b's comment\r\n\r\n"},
        {"a line added at the end goes behind the last section's lines",
         [](IniFile* f) { return AddIniLine(f, "end=1"); },
         "[a]\r\nk=1\r\n; a's comment\r\n[b]\r\nx=1\r\nloose\r\ny=2\r\n; b's comment\r\n\r\nend=1\r\n"},
        {"an unlinked header takes its key lines and leaves its other lines",
         [](IniFile* f) { UnlinkIniLine(f, f->pFirstSection); return true; },
         "; a's comment\r\n[b]\r\nx=1\r\nloose\r\ny=2\r\n; b's comment\r\n\r\n"},
        {"a key found in a section behind one not looked into",
         [](IniFile* f) { return FindKey(f, "[b]", "y") != nullptr && SetIniValue(f, "[b]", "y", "9"); },
         "[a]\r\nk=1\r\n; a's comment\r\n[b]\r\nx=1\r\nloose\r\ny=9\r\n; b's comment\r\n\r\n"},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.what);
        machine.WriteFile(kIni, before);
        IniFile file;
        ASSERT_EQ(LoadIniFile(kIni, &file), 0);
        EXPECT_TRUE(c.step(&file));
        file.fModified = true;   // the steps below SetIniValue leave the flag to it
        EXPECT_EQ(CloseIniFile(&file, true), 0u);
        EXPECT_EQ(machine.ReadFile(kIni), c.after);
    }
}

TEST_F(IniFileTest, LargeSectionsAnswerAsSmallOnes) {
    // Sections of many keys are searched through the index; the answers must not change.
    auto keys = [](int from, int to) {
        std::string text;
        for (int i = from; i < to; ++i) text += "key" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
        return text;
    };
    machine.WriteFile(kIni, "[big]\r\n" + keys(0, 40) + "KEY5=dup\r\nkey7 = spaced\r\nkey7=again\r\n; end\r\n[next]\r\nkey5=x\r\n");
    IniFile file;
    ASSERT_EQ(LoadIniFile(kIni, &file), 0);
    EXPECT_TRUE(SetIniValue(&file, "[BIG]", "Key5", "five"));
    EXPECT_TRUE(SetIniValue(&file, "[big]", "key5", "again"));   // still the first line of the key
    EXPECT_TRUE(SetIniValue(&file, "[big]", "key7", nullptr));
    EXPECT_FALSE(SetIniValue(&file, "[big]", "key7", nullptr));
    EXPECT_TRUE(SetIniValue(&file, "[big]", "key3=", nullptr));   // key3 and key30 to key39
    EXPECT_TRUE(SetIniValue(&file, "[big]", "new", "1"));
    EXPECT_TRUE(SetIniValue(&file, "[big]", "new", "2"));
    EXPECT_EQ(CloseIniFile(&file, true), 0u);
    EXPECT_EQ(machine.ReadFile(kIni), "[big]\r\n" + keys(0, 3) + "key4=4\r\nkey5=again\r\nkey6=6\r\n" + keys(8, 30) +
                                          "KEY5=dup\r\nkey7 = spaced\r\nnew=2\r\n; end\r\n[next]\r\nkey5=x\r\n");
}

TEST_F(IniFileTest, SectionsAddedAndRemovedInNumbersStayFindable) {
    // Many more sections than the file had when it was loaded, some removed again, and every
    // other one found and changed afterwards by a name in other letter case.
    machine.WriteFile(kIni, "[s0]\r\nk=0\r\n[s1]\r\nk=1\r\n");
    IniFile file;
    ASSERT_EQ(LoadIniFile(kIni, &file), 0);
    const int count = 300;
    for (int i = 2; i < count; ++i) ASSERT_TRUE(SetIniValue(&file, ("[s" + std::to_string(i) + "]").c_str(), "k", "new"));
    for (int i = 0; i < count; i += 3) ASSERT_TRUE(SetIniValue(&file, ("[S" + std::to_string(i) + "]").c_str(), nullptr, nullptr));
    std::string expected;
    for (int i = 0; i < count; ++i) {
        std::string name = "s" + std::to_string(i);
        if (i >= 2) expected += "\r\n";   // the blank line in front of an appended section stays
        if (i % 3 == 0) {
            EXPECT_EQ(FindSection(&file, ("[" + name + "]").c_str()), nullptr) << name;
            continue;
        }
        EXPECT_TRUE(SetIniValue(&file, ("[" + kyr::ToUpperName(name) + "]").c_str(), "K", std::to_string(i).c_str()));
        expected += "[" + name + "]\r\nK=" + std::to_string(i) + "\r\n";
    }
    EXPECT_EQ(CloseIniFile(&file, true), 0u);
    EXPECT_EQ(machine.ReadFile(kIni), expected);
}

TEST_F(IniFileTest, FilesThatCannotBeEditedAreRefusedAndLeftAlone) {
    const std::string longLine = "[a]\r\n" + std::string(1023, 'x') + "\r\n";
    struct LoadCase {
        const char* what;
        std::string bytes;
        int32_t result;   // 2 stands for any positive result
    } cases[] = {
        {"no final line break", "[a]\r\nk=1", -1},
        {"lines ending in LF only", "[a]\nk=1\n", -1},
        // Written back, a lone CR would become CR LF and take the next byte with it.
        {"a lone CR in front of a key", "[a]\rXk=1\r\n", -1},
        {"lines ending in CR only", "[boot]\rdisplay.drv=vga.drv\r[386Enh]\rdevice=vdd.386\r", -1},
        {"a lone CR as the last byte", "[a]\r\nk=1\r", -1},
        {"a line of 1023 characters", longLine, -1},
        {"a zero byte in a line", std::string("[a]\r\nk=\0\r\n", 10), -1},
        {"a zero byte in front of an end mark", std::string("[a]\r\nk=1\r\nx\0\x1A\r\n", 15), -1},
        {"a key line before the first header", "k=1\r\n[a]\r\n", 2},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        machine.WriteFile(kIni, c.bytes);
        IniFile file;
        int32_t result = LoadIniFile(kIni, &file);
        if (c.result > 0) {
            EXPECT_GT(result, 0);
        } else {
            EXPECT_EQ(result, c.result);
        }
        EXPECT_EQ(file.pFirstLine, nullptr);
        // Nothing stays open: another program may write the file at once.
        kyr::HFILE other = 0;
        EXPECT_EQ(kyr::OpenFile(kIni, &other, nullptr, kyr::Access::Write, kyr::Share::DenyNone, kyr::OpenAction::OpenOnly),
                  kyr::NO_ERROR);
        kyr::CloseFile(other);
        EXPECT_EQ(machine.ReadFile(kIni), c.bytes);
    }
    IniFile file;
    EXPECT_EQ(LoadIniFile("C:\\KYR\\MDOS\\WINKYR\\MISSING.INI", &file), 1);
    EXPECT_EQ(LoadIniFile(nullptr, &file), 1);
    EXPECT_EQ(LoadIniFile(kIni, nullptr), 1);
}

TEST_F(IniFileTest, LongestLineAndAnEndMarkAlone) {
    machine.WriteFile(kIni, "[a]\r\n" + std::string(1022, 'x') + "\r\n\x1A");
    IniFile file;
    ASSERT_EQ(LoadIniFile(kIni, &file), 0);
    ASSERT_NE(FindSection(&file, "[a]"), nullptr);   // a section's lines get records when looked into
    ASSERT_NE(file.pLastLine, nullptr);
    EXPECT_EQ(file.pLastLine->text, std::string(1022, 'x'));
    // A line the engine could not load again is not made.
    EXPECT_FALSE(SetIniValue(&file, "[a]", "k", std::string(1021, 'v').c_str()));
    // Nor one whose line end or end mark would cut it into other lines (found by fuzzing: a
    // value ending in CR made a file that did not load again).
    for (const char* value : {"v\r", "v\nw", "v\x1A"}) EXPECT_FALSE(SetIniValue(&file, "[a]", "k", value)) << value;
    EXPECT_FALSE(SetIniValue(&file, "[b\r]", "k", "v"));
    EXPECT_TRUE(SetIniValue(&file, "[a]", "k", std::string(1020, 'v').c_str()));
    EXPECT_EQ(CloseIniFile(&file, true), 0u);
    EXPECT_EQ(machine.ReadFile(kIni),
              "[a]\r\nk=" + std::string(1020, 'v') + "\r\n" + std::string(1022, 'x') + "\r\n\x1A");
    machine.WriteFile(kIni, "\x1A");
    ASSERT_EQ(LoadIniFile(kIni, &file), 0);
    EXPECT_EQ(file.pFirstLine, nullptr);
    EXPECT_TRUE(SetIniValue(&file, "[a]", "k", "v"));
    EXPECT_EQ(CloseIniFile(&file, true), 0u);
    EXPECT_EQ(machine.ReadFile(kIni), "\r\n[a]\r\nk=v\r\n\x1A");
}

TEST_F(IniFileTest, FileIsHeldFromLoadToCloseAndCloseWithoutCommitDiscards) {
    machine.WriteFile(kIni, "[a]\r\nk=1\r\n");
    auto before = AgeFile();
    IniFile file;
    ASSERT_EQ(LoadIniFile(kIni, &file), 0);
    EXPECT_TRUE(SetIniValue(&file, "[a]", "k", "2"));
    kyr::HFILE other = 0;
    EXPECT_EQ(kyr::OpenFile(kIni, &other, nullptr, kyr::Access::Write, kyr::Share::DenyNone, kyr::OpenAction::OpenOnly),
              kyr::ERROR_SHARING_VIOLATION);
    // Readers are welcome.
    ASSERT_EQ(kyr::OpenFile(kIni, &other, nullptr, kyr::Access::Read, kyr::Share::DenyNone, kyr::OpenAction::OpenOnly),
              kyr::NO_ERROR);
    kyr::CloseFile(other);
    EXPECT_EQ(CloseIniFile(&file, false), 0u);
    EXPECT_EQ(machine.ReadFile(kIni), "[a]\r\nk=1\r\n");
    EXPECT_EQ(FileTime(), before);
    ASSERT_EQ(kyr::OpenFile(kIni, &other, nullptr, kyr::Access::Write, kyr::Share::DenyNone, kyr::OpenAction::OpenOnly),
              kyr::NO_ERROR);
    kyr::CloseFile(other);
}

TEST_F(IniFileTest, FileHeldForWritingByAnotherOpenCannotBeLoaded) {
    machine.WriteFile(kIni, "[a]\r\nk=1\r\n");
    kyr::HFILE other = 0;
    ASSERT_EQ(kyr::OpenFile(kIni, &other, nullptr, kyr::Access::Write, kyr::Share::DenyNone, kyr::OpenAction::OpenOnly),
              kyr::NO_ERROR);
    IniFile file;
    EXPECT_EQ(LoadIniFile(kIni, &file), 1);
    kyr::CloseFile(other);
    // A read-only file cannot be written back, so it is not loaded either.
    kyr::SetPathAttributes(kIni, kyr::FILE_READONLY);
    EXPECT_EQ(LoadIniFile(kIni, &file), 1);
    kyr::SetPathAttributes(kIni, kyr::FILE_NORMAL);
}

TEST_F(IniFileTest, FailedWriteBackKeepsTheOldFileAndItsAttributesOnSuccess) {
    const std::string before = "[a]\r\nk=1\r\n";
    machine.WriteFile(kIni, before);
    kyr::SetPathAttributes(kIni, kyr::FILE_HIDDEN | kyr::FILE_ARCHIVED);
    IniFile file;
    ASSERT_EQ(LoadIniFile(kIni, &file), 0);
    EXPECT_TRUE(SetIniValue(&file, "[a]", "k", std::string(200, 'v').c_str()));
    uint32_t result = 0;
    {
        kyr::testing::WriteLimit limit(before.size() + 10);
        result = CloseIniFile(&file, true);
    }
    EXPECT_NE(result, 0u);
    EXPECT_EQ(machine.ReadFile(kIni), before);
    EXPECT_EQ(file.pFirstLine, nullptr);

    ASSERT_EQ(LoadIniFile(kIni, &file), 0);
    EXPECT_TRUE(SetIniValue(&file, "[a]", "k", "2"));
    EXPECT_EQ(CloseIniFile(&file, true), 0u);
    EXPECT_EQ(machine.ReadFile(kIni), "[a]\r\nk=2\r\n");
    uint32_t attributes = 0;
    ASSERT_EQ(kyr::QueryPathAttributes(kIni, &attributes), kyr::NO_ERROR);
    EXPECT_EQ(attributes, kyr::FILE_HIDDEN | kyr::FILE_ARCHIVED);
}

// Each change as "kind file where|old|new".
std::vector<std::string> Describe(const std::vector<Change>& changes) {
    std::vector<std::string> lines;
    for (const Change& change : changes)
        lines.push_back(std::string(ChangeKindName(change.kind)) + " " + change.file + " " + change.where + "|" +
                        change.oldText + "|" + change.newText);
    return lines;
}

TEST_F(IniFileTest, ChangesAreKeptForTheLogOnlyWhenTheFileIsWritten) {
    const std::string before = "[boot]\r\ndisplay.drv=vga.drv\r\nDISPLAY.DRV=second.drv\r\nold=1\r\n[gone]\r\nx=1\r\n";
    auto change = [](IniFile& file) {
        EXPECT_TRUE(SetIniValue(&file, "[boot]", "display.drv", "new.drv"));
        EXPECT_TRUE(SetIniValue(&file, "[boot]", "fonts.fon", "f.fon"));
        EXPECT_TRUE(SetIniValue(&file, "[boot]", "old", "1"));   // as it was: no change
        EXPECT_TRUE(SetIniValue(&file, "[boot]", "display.drv", nullptr));
        EXPECT_TRUE(SetIniValue(&file, "[gone]", nullptr, nullptr));
        EXPECT_TRUE(SetIniValue(&file, "[new]", "k", "v"));
    };
    // Dropped, or refused by a full disk: nothing was changed, nothing is kept.
    for (bool full : {false, true}) {
        machine.WriteFile(kIni, before);
        IniFile file;
        ASSERT_EQ(LoadIniFile(kIni, &file), 0);
        change(file);
        EXPECT_EQ(file.changes.size(), 6u);
        std::optional<kyr::testing::WriteLimit> limit;
        if (full) limit.emplace(10);
        EXPECT_EQ(CloseIniFile(&file, full) != 0u, full);
        EXPECT_EQ(machine.ReadFile(kIni), before);
        EXPECT_TRUE(file.changes.empty());
    }

    IniFile file;
    ASSERT_EQ(LoadIniFile(kIni, &file), 0);
    change(file);
    EXPECT_EQ(CloseIniFile(&file, true), 0u);
    EXPECT_EQ(machine.ReadFile(kIni), "[boot]\r\nold=1\r\nfonts.fon=f.fon\r\n\r\n[new]\r\nk=v\r\n");
    const std::string path = kIni;
    EXPECT_EQ(Describe(file.changes), (std::vector<std::string>{
                                          "key-set " + path + " [boot] display.drv|vga.drv|new.drv",
                                          "key-set " + path + " [boot] fonts.fon||f.fon",
                                          "key-removed " + path + " [boot] display.drv|new.drv|",
                                          "key-removed " + path + " [boot] DISPLAY.DRV|second.drv|",
                                          "key-removed " + path + " [gone]||",
                                          "key-set " + path + " [new] k||v",
                                      }));

    // Set again to what it holds: the file is not written, nothing is kept.
    ASSERT_EQ(LoadIniFile(kIni, &file), 0);
    EXPECT_TRUE(file.changes.empty()) << "a load starts afresh";
    EXPECT_TRUE(SetIniValue(&file, "[new]", "k", "v"));
    EXPECT_EQ(CloseIniFile(&file, true), 0u);
    EXPECT_TRUE(file.changes.empty());
}

// A file of every kind of line an editor may leave: spacing, tabs, high bytes, = in
// comments, headers with comments, duplicate keys and sections, empty values.
std::vector<std::string> AwkwardLines(size_t count) {
    const std::vector<std::string> kinds = {
        "[Section%]", "key%=value", "  Key% = spaced value  ", "\tkey%\t=\ttabbed", "KEY%=", "; comment = with equals",
        "", "   ", "[section%] ; comment", "plain text line %", "k%=\x80\xA9\xFF high bytes", "=value without key",
        "key%==double", ";", "[]", "dup=first", "dup=second"};
    std::vector<std::string> lines = {"[first]"};
    for (size_t i = 0; lines.size() < count; ++i) {
        std::string line = kinds[(i * 7 + i / 5) % kinds.size()];
        size_t mark = line.find('%');
        if (mark != std::string::npos) line.replace(mark, 1, std::to_string(i % 97));
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The write-back takes what is unchanged from the bytes loaded and gathers the pieces into
// writes of about 64 KiB: a small file, and one of many such writes with an end mark and
// bytes behind it, come back byte for byte but for the lines changed.
TEST_F(IniFileTest, EveryUntouchedLineKeepsItsBytes) {
    struct Case {
        size_t lines;
        std::string tail;
    } cases[] = {{3000, ""}, {200000, "\x1A after the end mark\r\nno line"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        std::vector<std::string> lines = AwkwardLines(c.lines);
        std::string before;
        for (const std::string& line : lines) before += line + "\r\n";
        if (c.lines > 3000) {
            ASSERT_GT(before.size(), 2u << 20) << "the file takes more than two writes";
        }
        machine.WriteFile(kIni, before + c.tail);
        IniFile file;
        ASSERT_EQ(LoadIniFile(kIni, &file), 0);
        // The first key of every fifth section is changed; nothing else may move.
        std::vector<std::pair<std::string, std::string>> wanted;
        int n = 0;
        for (IniLine* header = file.pFirstSection; header != nullptr; header = header->nextSibling) {
            std::string section(header->text.substr(0, header->text.find(']') + 1));
            // Looking the section up gives its lines their records; a later section of a name
            // already met is never the one found.
            if (n++ % 5 == 0 && FindSection(&file, section.c_str()) == header && header->pFirstKey != nullptr)
                wanted.push_back(
                    {section, std::string(header->pFirstKey->text.substr(0, header->pFirstKey->text.find('=')))});
        }
        std::set<IniLine*> changed;
        for (const auto& [section, key] : wanted) {
            IniLine* line = FindKey(&file, section.c_str(), key.c_str());
            if (line == nullptr) continue;   // an earlier section of the same name is the one found
            ASSERT_TRUE(SetIniValue(&file, section.c_str(), key.c_str(), "CHANGED"));
            changed.insert(line);
        }
        ASSERT_GT(changed.size(), 5u);
        ASSERT_EQ(CloseIniFile(&file, true), 0u);
        std::string written = machine.ReadFile(kIni);
        ASSERT_GE(written.size(), c.tail.size());
        EXPECT_EQ(written.substr(written.size() - c.tail.size()), c.tail);
        std::vector<std::string> after = SplitCrLf(written.substr(0, written.size() - c.tail.size()));
        ASSERT_EQ(after.size(), lines.size());
        size_t differing = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (after[i] == lines[i]) continue;
            ++differing;
            EXPECT_EQ(after[i].substr(after[i].find('=')), "=CHANGED") << "line " << i << ": " << lines[i];
        }
        EXPECT_EQ(differing, changed.size());
    }
}

}  // namespace
