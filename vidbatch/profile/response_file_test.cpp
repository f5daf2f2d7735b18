// Tests of the response-file lookup used at start-up.
#include "vidbatch/profile/response_file.h"

#include <cstring>

#include "vidbatch/profile/profile_fixture.h"

namespace {

using ResponseFileTest = ProfileTest;

TEST_F(ResponseFileTest, ResultTellsWhetherTheFileCanBeOpened) {
    std::strcpy(g_state.szResponseFile, "C:\\KYR\\INSTALL\\RESPONSE.RSP");
    char value[256] = "stale";
    EXPECT_EQ(LookupResponseKey("Display", value, sizeof value), 27u);

    machine.WriteFile(g_state.szResponseFile, "Display = VGA\r\nTitleString = x\r\n");
    EXPECT_EQ(LookupResponseKey("Display", value, sizeof value), 0u);
    EXPECT_STREQ(value, "");

    // Another program holding the file open for writing keeps the lookup out.
    kyr::HFILE holder = 0;
    uint32_t action = 0;
    ASSERT_EQ(kyr::OpenFile(g_state.szResponseFile, &holder, &action, kyr::Access::ReadWrite,
                            kyr::Share::DenyNone, kyr::OpenAction::OpenOnly),
              kyr::NO_ERROR);
    EXPECT_EQ(LookupResponseKey("TitleString", value, sizeof value), 27u);
    kyr::CloseFile(holder);
}

}  // namespace
