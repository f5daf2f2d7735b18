// Tests of where the run result goes and of the words of its outcome.
#include "vidbatch/install/run_result.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/testing/test_machine.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/state_testing.h"
#include "vidbatch/console/change_log.h"

namespace {

std::string RunResultText(uint32_t exitCode, const std::string& cause, const std::string& ended) {
    std::string text;
    PutRunResult(exitCode, cause, ended, [&](std::string_view piece) { text += piece; });
    return text;
}

// The changes are put into the result's text one by one: the text must still read as one
// document laid out as a whole-document writer lays it out, with every change in order.
TEST(RunResult, ChangesListedInOrderInTheDocumentsOwnLayout) {
    using Json = nlohmann::ordered_json;
    ResetInstallState();
    kyr::testing::TestMachine machine;
    machine.MakeDir("C:\\KYR\\INSTALL");
    auto documentOf = [](const std::string& text) {
        Json document = Json::parse(text);
        EXPECT_EQ(document.dump(2) + "\n", text);
        return document;
    };
    size_t before = RunChanges().size();
    if (before == 0) {
        EXPECT_EQ(documentOf(RunResultText(0, "", "now"))["changes"], Json::array());
    }
    const Change changes[] = {
        {ChangeKind::FilePlaced, "C:\\KYR\\DLL\\A.DLL", "", "", ""},
        {ChangeKind::LineReplaced, "C:\\CONFIG.SYS", "", "SET Q=\"x\"\ty", "SET Q=[]"},
        {ChangeKind::KeySet, "C:\\W\\SYSTEM.INI", "[boot] \"changes\": []", "a\x82" "b", "{\n}"},
        {ChangeKind::FileKeptBack, "C:\\KYR\\DLL\\B.DLL", "", "1.4\x01\x7F", "1.2"},  // control bytes
    };
    for (const Change& change : changes) ASSERT_EQ(LogChange(change), 0u);
    Json listed = documentOf(RunResultText(0, "", "now"))["changes"];
    ASSERT_EQ(listed.size(), before + std::size(changes));
    for (size_t i = 0; i < std::size(changes); ++i) {
        const Json& entry = listed[before + i];
        const Change& change = changes[i];
        EXPECT_EQ(entry["kind"], ChangeKindName(change.kind)) << i;
        EXPECT_EQ(entry["file"], change.file) << i;
        EXPECT_EQ(entry["where"], change.where) << i;
        // A byte that is no UTF-8 is shown as U+FFFD.
        EXPECT_EQ(entry["old"], i == 2 ? "a\xEF\xBF\xBD" "b" : change.oldText) << i;
        EXPECT_EQ(entry["new"], change.newText) << i;
        EXPECT_EQ(entry.size(), 5u) << i;
    }
    // Written in blocks, a document of many changes is the same text.
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(LogChange({ChangeKind::FilePlaced, "C:\\KYR\\DLL\\F" + std::to_string(i) + ".DLL", "", "", ""}), 0u);
    std::string text = RunResultText(0, "", "now");
    ASSERT_GT(text.size(), 3u * 65536);
    ASSERT_EQ(WriteRunResult(0, "", "now"), 0u);
    EXPECT_EQ(machine.ReadFile(RunResultPath(g_state.szLogFile)), text);
}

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
