// Tests of the program's resource table and of system message retrieval.
#include "platform/resources.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing/test_machine.h"

namespace {

TEST(Resources, AreFoundByTypeAndId) {
    // The arrays are static because SetProgramResources stores only the pointer to the table, and
    // each entry in turn only points at its bytes.
    static const unsigned char bundle1[] = {1, 2, 3};
    static const unsigned char bundle2[] = {4};
    static const kyr::ResourceEntry table[] = {{kyr::RT_STRING, 41, bundle1, 3}, {kyr::RT_STRING, 42, bundle2, 1}};
    kyr::SetProgramResources(table, 2);

    const void* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(kyr::GetResource(kyr::RT_STRING, 42, &data, &size), kyr::NO_ERROR);
    // Comparing addresses shows that GetResource hands out the linked-in block itself rather than
    // a copy, which is also how FreeResource recognises it.
    EXPECT_EQ(data, bundle2);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(kyr::FreeResource(data), kyr::NO_ERROR);
    EXPECT_EQ(kyr::GetResource(kyr::RT_STRING, 43, &data, &size), kyr::ERROR_RESOURCE_NOT_FOUND);
    // Id 41 is registered, but under RT_STRING, so this fails on the type alone.
    EXPECT_EQ(kyr::GetResource(7, 41, &data, &size), kyr::ERROR_RESOURCE_NOT_FOUND);
    EXPECT_EQ(kyr::FreeResource(&size), kyr::ERROR_INVALID_PARAMETER);
    // The table is global to the process, so it is emptied here to keep these entries from
    // reaching later tests.
    kyr::SetProgramResources(nullptr, 0);
}

const char kMessageFile[] = "C:\\KYR\\SYSTEM\\QVO001.MSG";

class SystemMessageTest : public ::testing::Test {
protected:
    // Fetches one message through a buffer that is one byte larger than the size it reports. That
    // last '#' must survive the call, and `length` starts above the default size so that a call
    // which leaves it unset fails the range check.
    kyr::ApiRet Get(uint32_t number, std::vector<const char*> inserts, std::string& text, uint32_t size = 520) {
        std::vector<char> buffer(size + 1, '#');
        uint32_t length = 9999;
        kyr::ApiRet rc = kyr::GetSystemMessage(inserts.data(), static_cast<uint32_t>(inserts.size()), buffer.data(),
                                               size, number, kMessageFile, &length);
        EXPECT_LE(length, size);
        EXPECT_EQ(buffer[size], '#');   // nothing beyond the buffer
        // The call adds no terminator, so the text is taken by its length.
        text.assign(buffer.data(), length);
        return rc;
    }

    kyr::testing::TestMachine machine_;
};

TEST_F(SystemMessageTest, TakesTheTextOfTheNumberWithItsInsertions) {
    // The lines mix both line endings and include some that must be skipped: a comment, a blank
    // line, a repeated 0005, and "12 too", which lacks four leading digits. 0099 ends right after
    // its number and counts as a message with empty text.
    machine_.WriteFile(kMessageFile,
                       "# test messages\r\n"
                       "\n"
                       "0002 The file %1 cannot be found.\r\n"
                       "0005 Access to %1 is not allowed.\n"
                       "0005 A second text for 5 is never used.\n"
                       "12 too short to be a message\n"
                       "0021 Drive %1 is not ready.%nInsert %2 and go on; 100%% sure.\n"
                       "0050 A % that is not an escape.\n"
                       "0099\n");
    struct Case {
        uint32_t number;
        std::vector<const char*> inserts;
        std::string text;
    };
    // With no insertion, %1 vanishes but the blanks on both sides of it stay, hence the double
    // blank in the second case.
    const Case cases[] = {
        {2, {"C:\\X.DLL"}, "SYS0002: The file C:\\X.DLL cannot be found."},
        {2, {}, "SYS0002: The file  cannot be found."},
        {5, {"C:\\KYR"}, "SYS0005: Access to C:\\KYR is not allowed."},
        {21, {"A:", "DISK 2"}, "SYS0021: Drive A: is not ready.\r\nInsert DISK 2 and go on; 100% sure."},
        {50, {}, "SYS0050: A % that is not an escape."},
        {99, {}, "SYS0099: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text;
        EXPECT_EQ(Get(c.number, c.inserts, text), kyr::NO_ERROR);
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(SystemMessageTest, AMissingNumberOrFileIsSaidByTheHostLayer) {
    std::string text;
    // The file has not been written yet, so this must come before WriteFile. The prefix carries
    // the error number 2, while the requested 27 appears only at the end.
    EXPECT_EQ(Get(27, {}, text), kyr::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(text, "SYS0002: message file C:\\KYR\\SYSTEM\\QVO001.MSG not found (message 27)");

    // 0270 contains the digits 027 but is read as 270, so it must not match 27.
    machine_.WriteFile(kMessageFile, "0002 The file %1 cannot be found.\n0270 Not the one.\n");
    EXPECT_EQ(Get(27, {"x"}, text), kyr::ERROR_MR_MID_NOT_FOUND);
    EXPECT_EQ(text, "SYS0317: message 27 not found in C:\\KYR\\SYSTEM\\QVO001.MSG");
}

TEST_F(SystemMessageTest, ALongTextIsCutToTheBuffer) {
    machine_.WriteFile(kMessageFile, "0002 The file %1 cannot be found.\n");
    std::string text;
    // One byte of the 12 is kept free, leaving 11: the nine of "SYS0002: " and two of the text.
    EXPECT_EQ(Get(2, {"C:\\X"}, text, 12), kyr::ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(text, "SYS0002: Th");
}

TEST_F(SystemMessageTest, TheInstalledMessageFileHoldsTheSystemsNumbers) {
    std::ifstream in(KYR_SOURCE_DIR "/tools/kyrmachine/QVO001.MSG", std::ios::binary);
    ASSERT_TRUE(in);
    std::ostringstream content;
    content << in.rdbuf();
    machine_.WriteFile(kMessageFile, content.str());

    const uint32_t numbers[] = {1,   2,   3,   4,   5,   6,   8,   10,  15,  18,  21,  32,  50,  53,  67,  80,  87,
                                109, 110, 111, 112, 117, 121, 123, 126, 127, 193, 203, 206, 317, 332, 342, 343, 640, 1814};
    for (uint32_t number : numbers) {
        SCOPED_TRACE(number);
        std::string text;
        // An insertion that a text does not use is ignored, so one list serves all the numbers.
        EXPECT_EQ(Get(number, {"C:\\RESPONSE.FIL"}, text), kyr::NO_ERROR);
        // The prefix takes 9 bytes, so each message must have at least 4 bytes of text of its own.
        EXPECT_GT(text.size(), 12u);
    }
    std::string text;
    ASSERT_EQ(Get(10, {"C:\\RESPONSE.FIL"}, text), kyr::NO_ERROR);
    EXPECT_NE(text.find("C:\\RESPONSE.FIL"), std::string::npos) << text;
}

}  // namespace
