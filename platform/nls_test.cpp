// Tests of code page conversions, double-byte lead bytes and names on the host.
#include "platform/nls.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/testing/test_machine.h"

namespace fs = std::filesystem;

namespace {

TEST(CodePage437, FrameCharactersShowAsBoxDrawing) {
    const std::pair<char, const char*> cases[] = {
        {'\xC9', "╔"}, {'\xCD', "═"}, {'\xBB', "╗"}, {'\xBA', "║"}, {'\xC8', "╚"}, {'\xBC', "╝"},
        {'\xDA', "┌"}, {'\xC4', "─"}, {'\xBF', "┐"}, {'\xB3', "│"}, {'\xC0', "└"}, {'\xD9', "┘"},
        {'\xB0', "░"}, {'\xDB', "█"}, {'\x82', "é"}, {'\xE1', "ß"}, {'\xFF', "\u00A0"}, {'A', "A"},
    };
    for (const auto& [byte, utf8] : cases) {
        SCOPED_TRACE(utf8);
        EXPECT_EQ(kyr::CodePageToUtf8(std::string(1, byte), 437), utf8);
    }
    std::string frame = "\xC9\xCD\xCD\xBB\r\n\xBA  \xBA\r\n\xC8\xCD\xCD\xBC";
    std::string back;
    ASSERT_TRUE(kyr::Utf8ToCodePage(kyr::CodePageToUtf8(frame, 437), 437, back));
    EXPECT_EQ(back, frame);
}

TEST(CodePage437, EveryByteMakesTheRoundTrip) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
    std::string utf8 = kyr::CodePageToUtf8(all, 437);
    std::string back;
    ASSERT_TRUE(kyr::Utf8ToCodePage(utf8, 437, back));
    EXPECT_EQ(back, all);
}

TEST(Utf8ToCodePage, RefusesWhatTheCodePageLacks) {
    const char* cases[] = {"日本", "\xC3", "\xC0\x80", "\xED\xA0\x80", "ok\xFF"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        std::string bytes;
        EXPECT_FALSE(kyr::Utf8ToCodePage(text, 437, bytes));
        EXPECT_FALSE(kyr::Utf8ToCodePage(text, 850, bytes));
    }
}

TEST(HostCodePages, ConvertThroughTheHostAndKeepWhatDoesNotConvert) {
    struct Case {
        uint32_t codepage;
        std::string bytes;
        std::string utf8;
        bool convertsBack;
    };
    const Case cases[] = {
        {850, "caf\x82", "café", true},
        {850, "\xD5", "ı", true},
        {932, "\x93\xFA\x96\x7B.DSP", "日本.DSP", true},
        {932, "AB\x81", "AB\x81", false},        // a lead byte without its trail byte stays
        {936, "\xC4\xE3\xBA\xC3", "你好", true},
        {949, "\xC7\xD1", "한", true},
        {950, "\xA4\xA4", "中", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        ASSERT_TRUE(kyr::CodePageSupported(c.codepage));
        EXPECT_EQ(kyr::CodePageToUtf8(c.bytes, c.codepage), c.utf8);
        std::string back;
        EXPECT_EQ(kyr::Utf8ToCodePage(c.utf8, c.codepage, back), c.convertsBack);
        if (c.convertsBack) {
            EXPECT_EQ(back, c.bytes);
        }
    }
    EXPECT_FALSE(kyr::CodePageSupported(12345));
}

struct DbcsCase {
    unsigned codepage;
    std::vector<uint8_t> ranges;
};

TEST(QueryDbcsEnv, GivesTheLeadByteRangesOfTheCodePage) {
    const DbcsCase cases[] = {
        {437, {0, 0}},
        {850, {0, 0}},
        {932, {0x81, 0x9F, 0xE0, 0xFC, 0, 0}},
        {936, {0x81, 0xFE, 0, 0}},
        {949, {0x81, 0xFE, 0, 0}},
        {950, {0x81, 0xFE, 0, 0}},
    };
    for (const DbcsCase& c : cases) {
        SCOPED_TRACE(c.codepage);
        kyr::testing::TestMachineOptions options;
        options.codepage = c.codepage;
        kyr::testing::TestMachine machine(options);
        EXPECT_EQ(kyr::QueryCodePage(), c.codepage);
        uint8_t ranges[16];
        ASSERT_EQ(kyr::QueryDbcsEnv(ranges, sizeof ranges), kyr::NO_ERROR);
        EXPECT_EQ(std::vector<uint8_t>(ranges, ranges + c.ranges.size()), c.ranges);
        EXPECT_EQ(kyr::QueryDbcsEnv(ranges, static_cast<uint32_t>(c.ranges.size() - 1)), kyr::ERROR_BUFFER_OVERFLOW);
    }
}

// A KYR name goes to the host and comes back as the same bytes: double-byte characters that
// convert become UTF-8, and one that does not is kept whole, its second byte never read as a
// character of its own.
TEST(HostNames, DoubleByteNamesComeBackAsTheyWent) {
    kyr::testing::TestMachineOptions options;
    options.codepage = 932;
    kyr::testing::TestMachine machine(options);
    const struct {
        std::string kyrName;
        std::string hostName;
    } cases[] = {
        {"\x95\x5C.TXT", "表.TXT"},
        {"A\x95\x5C", "A表"},
        {"\x85\x41.TXT", "\x85\x41.TXT"},       // no such character: kept as its bytes
        {"\x85\x81\x40.TXT", "\x85\x81\x40.TXT"},   // the same with a second byte that could lead a pair
        {"AB\x81", "AB\x81"},                 // a lead byte at the end stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hostName);
        EXPECT_EQ(kyr::HostName(c.kyrName), c.hostName);
        EXPECT_EQ(kyr::KyrName(kyr::HostName(c.kyrName)), c.kyrName);
    }
}

TEST(HostNames, AreUtf8OfTheCodePageAndComeBackAsBytes) {
    kyr::testing::TestMachine machine;
    machine.MakeDir("C:\\KYR");
    const std::string kyrName = "\x90TAT.TXT";   // "ÉTAT.TXT" in code page 437
    kyr::HFILE handle;
    uint32_t action;
    ASSERT_EQ(kyr::OpenFile(("C:\\KYR\\" + kyrName).c_str(), &handle, &action, kyr::Access::Write,
                            kyr::Share::DenyNone, kyr::OpenAction::CreateOnly),
              kyr::NO_ERROR);
    kyr::CloseFile(handle);
    EXPECT_TRUE(fs::exists(machine.HostPath("C:\\KYR") + "/ÉTAT.TXT"));

    // A host name without a form in the code page is seen, and opened, as its bytes.
    machine.WriteFile("C:\\KYR\\日本.TXT", "x");
    std::vector<std::string> names;
    kyr::HDIR dir;
    kyr::FindData found;
    ASSERT_EQ(kyr::FindFirst("C:\\KYR\\*.TXT", kyr::FILE_NORMAL, &dir, &found), kyr::NO_ERROR);
    do names.push_back(found.name);
    while (kyr::FindNext(dir, &found) == kyr::NO_ERROR);
    kyr::FindClose(dir);
    EXPECT_EQ(names, (std::vector<std::string>{"\x90TAT.TXT", "日本.TXT"}));
    std::string content;
    EXPECT_EQ(kyr::ReadWholeFile("C:\\KYR\\日本.txt", content), kyr::NO_ERROR);
    EXPECT_EQ(content, "x");
    EXPECT_EQ(kyr::ReadWholeFile("c:\\kyr\\\x90tat.txt", content), kyr::NO_ERROR);
}

}  // namespace
