// Tests of the level stamp on real level files of a temporary machine.
#include "verstamp/level_stamp.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/files.h"
#include "platform/testing/test_machine.h"

namespace {

// The offset lies beyond the 37-byte header and fits in one byte, which lets the tests set it
// through the lowest byte of the offset field alone.
constexpr uint32_t kRecordOffset = 64;

// A level file: a 37-byte header pointing at a record at offset 64 whose level bytes 7..14
// are `level` (padded with zeros) and whose previous-level bytes are "PREVLVL!".
std::string LevelFile(const std::string& level) {
    // The file is 192 bytes long and ends exactly with its record. The nonzero filler makes a
    // stray zero or a shifted byte show up in the comparisons.
    std::string file(kRecordOffset + LEVEL_RECORD_SIZE, '\x11');
    file[LEVEL_RECORD_OFFSET_FIELD] = static_cast<char>(kRecordOffset);
    file[LEVEL_RECORD_OFFSET_FIELD + 1] = file[LEVEL_RECORD_OFFSET_FIELD + 2] = file[LEVEL_RECORD_OFFSET_FIELD + 3] = 0;
    std::string field = level;
    // Resizing also cuts a longer level to 8 bytes, so the replacement below never changes the
    // file length or moves the record.
    field.resize(LEVEL_FIELD_SIZE, '\0');
    file.replace(kRecordOffset + LEVEL_CURRENT, LEVEL_FIELD_SIZE, field);
    file.replace(kRecordOffset + LEVEL_PREVIOUS, LEVEL_FIELD_SIZE, "PREVLVL!");
    return file;
}

// The expected fields are strings of exactly 8 bytes, because they replace whole fields in the
// expected file. A `newPrevious` of "PREVLVL!" means the stamp found the same level and moved
// nothing.
struct StampCase {
    const char* name;
    std::string oldLevel;      // bytes 7..14 of the record before the stamp
    const char* level;         // the level argument
    std::string newCurrent;    // bytes 7..14 afterwards
    std::string newPrevious;   // bytes 15..22 afterwards
};

// A case shows as its name, in test listings too.
void PrintTo(const StampCase& c, std::ostream* out) {
    *out << c.name;
}

class LevelStampTest : public ::testing::TestWithParam<StampCase> {
protected:
    // GoogleTest builds a new fixture for every case, so no case sees the level file of another.
    kyr::testing::TestMachine machine;
};

TEST_P(LevelStampTest, StampsTheRecordAndKeepsEverythingElse) {
    const StampCase& c = GetParam();
    std::string before = LevelFile(c.oldLevel);
    machine.WriteFile("C:\\SYSLEVEL.KYR", before);

    ASSERT_EQ(StampLevel("C:\\SYSLEVEL.KYR", c.level), 0u);

    std::string after = machine.ReadFile("C:\\SYSLEVEL.KYR");
    // The expected file starts as a copy of the original and differs in the two level fields only,
    // so a change to the header, the filler, the rest of the record or the file length fails the
    // test.
    std::string expected = before;
    expected.replace(kRecordOffset + LEVEL_CURRENT, LEVEL_FIELD_SIZE, c.newCurrent);
    expected.replace(kRecordOffset + LEVEL_PREVIOUS, LEVEL_FIELD_SIZE, c.newPrevious);
    EXPECT_EQ(after, expected);
}

// The padded "XY" value passes its length of 8 explicitly, since a string built from the bare
// literal would end at the first zero. The last case has an eighth character that differs from the
// stored underscore, yet it counts as the same level and leaves both fields alone. The names
// become part of the test names, so they must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, LevelStampTest,
    ::testing::Values(
        StampCase{"SameLevelUnchanged", std::string("ABC1234_"), "ABC1234", std::string("ABC1234_"), "PREVLVL!"},
        StampCase{"NewLevelMovesOldOne", std::string("ABC1234_"), "ABC1235", std::string("ABC1235_"),
                  std::string("ABC1234_")},
        StampCase{"ShortLevelPaddedWithZeros", std::string("ABC1234_"), "XY", std::string("XY\0\0\0\0\0_", 8),
                  std::string("ABC1234_")},
        StampCase{"EighthCharacterBecomesUnderscore", std::string("OLD0001_"), "NEW00019", std::string("NEW0001_"),
                  std::string("OLD0001_")},
        StampCase{"OnlySevenCharactersCompared", std::string("ABC1234_"), "ABC1234X", std::string("ABC1234_"),
                  "PREVLVL!"}),
    [](const ::testing::TestParamInfo<StampCase>& info) { return info.param.name; });

// The stamp has to lift the read-only attribute to open the file for writing; the second half of
// the test checks that both attributes are back afterwards.
TEST(LevelStamp, ReadOnlyFileIsStampedAndStaysReadOnly) {
    kyr::testing::TestMachine machine;
    machine.WriteFile("C:\\SYSLEVEL.KYR", LevelFile("ABC1234_"));
    ASSERT_EQ(kyr::SetPathAttributes("C:\\SYSLEVEL.KYR", kyr::FILE_READONLY | kyr::FILE_HIDDEN), 0u);

    ASSERT_EQ(StampLevel("C:\\SYSLEVEL.KYR", "ABC1235"), 0u);

    std::string after = machine.ReadFile("C:\\SYSLEVEL.KYR");
    EXPECT_EQ(after.substr(kRecordOffset + LEVEL_CURRENT, LEVEL_FIELD_SIZE), "ABC1235_");
    uint32_t attributes = 0;
    ASSERT_EQ(kyr::QueryPathAttributes("C:\\SYSLEVEL.KYR", &attributes), 0u);
    // Only the two attributes set above are compared, so another bit, such as the archive
    // attribute, does not decide the result.
    EXPECT_EQ(attributes & (kyr::FILE_READONLY | kyr::FILE_HIDDEN), kyr::FILE_READONLY | kyr::FILE_HIDDEN);
}

// StampLevel returns at its first step here, before any open, and the second check makes sure that
// no file was created on the way.
TEST(LevelStamp, MissingFileGivesTheAttributeQueryCode) {
    kyr::testing::TestMachine machine;
    EXPECT_EQ(StampLevel("C:\\NOSUCH.KYR", "ABC1235"), kyr::ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(machine.Exists("C:\\NOSUCH.KYR"));
}

// A file that cannot hold its header or its record is left byte for byte as it was.
TEST(LevelStamp, ShortFilesAreNeverWritten) {
    kyr::testing::TestMachine machine;
    std::string recordBeyondEnd = LevelFile("ABC1234_");
    // Offset F0 hex is 240, past the end of the 192-byte file, so the header reads well but the
    // record read gets no bytes.
    recordBeyondEnd[LEVEL_RECORD_OFFSET_FIELD] = static_cast<char>(0xF0);
    // The first file has 20 of the 37 header bytes; the last keeps 164 bytes, which is 100 of the
    // 128 record bytes.
    const std::string files[] = {std::string(20, 'h'), recordBeyondEnd,
                                 LevelFile("ABC1234_").substr(0, kRecordOffset + 100)};
    for (const std::string& content : files) {
        machine.WriteFile("C:\\SYSLEVEL.KYR", content);
        EXPECT_EQ(StampLevel("C:\\SYSLEVEL.KYR", "NEW0001"), STAMP_FILE_TOO_SHORT);
        EXPECT_EQ(machine.ReadFile("C:\\SYSLEVEL.KYR"), content);
    }
}

// The open fails after the attributes were cleared for it: they are put back all the same.
TEST(LevelStamp, FileHeldByAnotherOpenerIsReportedAndKept) {
    kyr::testing::TestMachine machine;
    std::string content = LevelFile("ABC1234_");
    machine.WriteFile("C:\\SYSLEVEL.KYR", content);
    ASSERT_EQ(kyr::SetPathAttributes("C:\\SYSLEVEL.KYR", kyr::FILE_READONLY | kyr::FILE_HIDDEN), 0u);
    kyr::HFILE holder = 0;
    uint32_t action = 0;
    // The holder only reads, but it denies writing to others, which is what makes the read-write
    // open in StampLevel fail.
    ASSERT_EQ(kyr::OpenFile("C:\\SYSLEVEL.KYR", &holder, &action, kyr::Access::Read, kyr::Share::DenyWrite,
                            kyr::OpenAction::OpenOnly),
              0u);
    EXPECT_EQ(StampLevel("C:\\SYSLEVEL.KYR", "NEW0001"), kyr::ERROR_SHARING_VIOLATION);
    kyr::CloseFile(holder);
    EXPECT_EQ(machine.ReadFile("C:\\SYSLEVEL.KYR"), content);
    uint32_t attributes = 0;
    ASSERT_EQ(kyr::QueryPathAttributes("C:\\SYSLEVEL.KYR", &attributes), 0u);
    EXPECT_EQ(attributes & (kyr::FILE_READONLY | kyr::FILE_HIDDEN), kyr::FILE_READONLY | kyr::FILE_HIDDEN);
}

}  // namespace
