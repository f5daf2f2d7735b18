// The run's result document and the first and last lines of its log.
#include "vidbatch/install/run_result.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ascii.h"
#include "platform/atomic_file.h"
#include "vidbatch/adapter/adapter_types.h"
#include "vidbatch/adapter/probes.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/run_report.h"
#include "vidbatch/common/undone_list.h"
#include "vidbatch/console/change_log.h"
#include "vidbatch/console/install_log.h"
#include "vidbatch/console/messages.h"
#include "vidbatch/install/run_outcome.h"

namespace {

using Json = nlohmann::ordered_json;

// A display not detected yet (the run ended before detection) has an empty type.
Json HardwareOf(const CatalogEntry& display) {
    if (display.which == 0) return Json{{"type", ""}, {"manufacturer", ""}, {"chip", -1}, {"memory_kib", 0}};
    bool svga = display.usAdapterType == ADAPTER_SVGA;
    return Json{{"type", AdapterTypeOf(display.usAdapterType).pszName},
                {"manufacturer", svga ? ChipMakerName(display.usChipCode) : std::string()},
                {"chip", svga ? static_cast<int>(display.usChipCode) : -1},
                {"memory_kib", DetectedMemoryKb(display)}};
}

// The text of a run's first cause: the noted one, else for an incomplete run the first
// thing left undone, else the outcome of the exit code.
std::string CauseOf(uint32_t exitCode) {
    if (exitCode == 0) return std::string();
    if (exitCode == EXIT_INCOMPLETE && RunLeftUndone()) return UndoneText(UndoneDetails().front());
    return RunCause().empty() ? OutcomeText(exitCode) : RunCause();
}

// `value` as the document shows it, two blanks an indent. Texts are code page 437 bytes; a
// byte that is no UTF-8 is shown as U+FFFD, never refused.
std::string DumpJson(const Json& value, int indent) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// One change as the document lays out an object of the list four blanks in, written
// straight into `text`: a change costs its few strings, not a document of its own.
void AppendChange(std::string& text, const Change& change) {
    const std::pair<const char*, std::string_view> members[] = {
        {"kind", ChangeKindName(change.kind)}, {"file", change.file}, {"where", change.where},
        {"old", change.oldText}, {"new", change.newText}};
    text += "    {";
    const char* separator = "\n      \"";
    for (const auto& [name, value] : members) {
        text += separator;
        text += name;
        text += "\": ";
        text += DumpJson(Json(value), -1);
        separator = ",\n      \"";
    }
    text += "\n    }";
}

}  // namespace

std::string RunResultPath(const char* logPath) {
    std::string path = logPath;
    size_t name = path.find_last_of("\\:");
    size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && (name == std::string::npos || dot > name)) path.erase(dot);
    path += ".JSON";
    // A log that is itself named .JSON is never replaced by the result.
    if (kyr::EqualNoCase(path.c_str(), logPath)) path = std::string(logPath) + ".JSON";
    return path;
}

void PutRunResult(uint32_t exitCode, const std::string& cause, const std::string& ended,
                  const std::function<void(std::string_view)>& put) {
    Json entries = Json::array();
    for (const ChosenEntry& entry : ChosenEntries())
        entries.push_back(Json{{"pass", entry.pass}, {"name", entry.name}, {"type", entry.type},
                               {"chip", entry.chip}, {"disks", entry.disks}, {"reason", entry.reason}});
    Json disks = Json::array();
    for (const DiskReport& disk : DiskReports())
        disks.push_back(Json{{"pass", disk.pass}, {"disk", disk.disk}, {"source", disk.source},
                             {"profiles", disk.profiles}, {"result", disk.result}});
    Json undone = Json::array();
    for (const UndoneItem& item : UndoneDetails()) undone.push_back(Json{{"what", item.what}, {"cause", item.cause}});
    Json document = {
        {"format", RUN_RESULT_FORMAT},
        {"program", "VIDBATCH"},
        {"build", PROGRAM_BUILD},
        {"revision", g_state.ulRevision},   // the revision the run behaved as (VIDBATCH_REVISION)
        {"started", RunStartTime()},
        {"ended", ended},
        {"command_line", RunCommandLine()},
        {"target_drive", g_state.szTargetDrive},
        {"exit_code", exitCode},
        {"outcome", OutcomeWord(exitCode)},
        {"cause", cause},
        {"log", g_state.szLogFile},
        {"hardware", Json{{"primary", HardwareOf(g_state.displayPrimary)},
                          {"secondary", HardwareOf(g_state.displaySecondary)}}},
        {"entries", entries},
        {"disks", disks},
        {"changes", Json::array()},
        {"changed", RunChangedFiles()},
        {"undone", undone},
    };
    std::string whole = DumpJson(document, 2);
    // A run may change tens of thousands of files: the changes are put in one at a time
    // where the empty list stands, never held as one text.
    const std::string emptyChanges = "\n  \"changes\": []";
    size_t at = whole.find(emptyChanges);
    if (RunChanges().empty() || at == std::string::npos) {
        put(whole + "\n");
        return;
    }
    size_t rest = at + emptyChanges.size() - 1;   // the list's closing bracket
    put(std::string_view(whole).substr(0, rest));
    const char* separator = "\n";
    for (const Change& change : RunChanges()) {
        put(separator);
        std::string text;
        AppendChange(text, change);
        put(text);
        separator = ",\n";
    }
    put("\n  ");
    put(std::string_view(whole).substr(rest));
    put("\n");
}

uint32_t WriteRunResult(uint32_t exitCode, const std::string& cause, const std::string& ended) {
    constexpr size_t kWriteBlock = 65536;
    kyr::AtomicFile file;
    kyr::ApiRet rc = file.Begin(RunResultPath(g_state.szLogFile).c_str());
    std::string block;
    auto write = [&] {
        if (rc == kyr::NO_ERROR) rc = file.Write(block.data(), block.size());
        block.clear();
    };
    if (rc == kyr::NO_ERROR) {
        PutRunResult(exitCode, cause, ended, [&](std::string_view piece) {
            block += piece;
            if (block.size() >= kWriteBlock) write();
        });
    }
    write();
    if (rc == kyr::NO_ERROR) rc = file.Commit();
    return rc;
}

const char* OutcomeWord(uint32_t exitCode) {
    if (exitCode == 0) return "installed";
    return exitCode == EXIT_INCOMPLETE ? "incomplete" : "failed";
}

void LogRunStart(int argc, char** argv, char targetDrive) {
    NoteRunStart(argc, argv);
    std::string line = "Vidmount Run Started " + RunStartTime() + ": VIDBATCH " + PROGRAM_BUILD + ", command line " +
                       RunCommandLine() + ", target drive " + targetDrive + ":";
    LogLine(line.c_str());
}

uint32_t FinishRun(uint32_t exitCode) {
    // Everything was done, but a log that lost lines is no true record of it.
    if (exitCode == 0 && LostLogLine(nullptr, nullptr)) exitCode = EXIT_LOG_FAILED;
    std::string ended = NowText();
    std::string cause = CauseOf(exitCode);
    uint32_t rc = WriteRunResult(exitCode, cause, ended);
    if (rc != 0) {
        std::string path = RunResultPath(g_state.szLogFile);
        std::string line = "Vidmount Result Error: the run result " + path + " could not be written: error " +
                           std::to_string(rc) + ", " + SystemErrorText(rc, path.c_str());
        LogLine(line.c_str());
        if (exitCode == 0) {
            exitCode = EXIT_LOG_FAILED;
            cause = "the run result " + path + " could not be written";
        }
    }
    std::string line = "Vidmount Run Ended " + ended + ": exit code " + std::to_string(exitCode) + ", " +
                       OutcomeWord(exitCode) + ": " + (cause.empty() ? OutcomeText(exitCode) : cause);
    LogLine(line.c_str());
    return exitCode;
}
