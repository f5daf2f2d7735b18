// Tests of where the run result goes and of the words of its outcome.
#include "vidbatch/install/run_result.h"

#include <gtest/gtest.h>

namespace {

TEST(RunResult, GoesBesideTheLogWithTheExtensionJson) {
    const struct {
        const char* log;
        const char* result;
    } cases[] = {
        {"C:\\KYR\\INSTALL\\VIDMOUNT.LOG", "C:\\KYR\\INSTALL\\VIDMOUNT.JSON"},
        {"D:\\RUN", "D:\\RUN.JSON"},                       // no extension: one is added
        {"D:\\DIR.X\\RUN", "D:\\DIR.X\\RUN.JSON"},         // a dot of the directory is no extension
        {"D:RUN.TXT", "D:RUN.JSON"},
        {"C:\\RUN.json", "C:\\RUN.json.JSON"},             // never the log itself
        {"C:\\A.B.LOG", "C:\\A.B.JSON"},
    };
    for (const auto& c : cases) EXPECT_EQ(RunResultPath(c.log), c.result) << c.log;
}

TEST(RunResult, OutcomeWordOfEachExitCode) {
    EXPECT_STREQ(OutcomeWord(0), "installed");
    EXPECT_STREQ(OutcomeWord(23), "incomplete");
    for (uint32_t code : {1u, 3u, 7u, 12u, 24u, 27u}) EXPECT_STREQ(OutcomeWord(code), "failed") << code;
}

}  // namespace
