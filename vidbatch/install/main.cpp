// Program entry of the installer: the run sequence from the first log line to the exit code.
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/dir_listing.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "vidbatch/adapter/probes.h"
#include "vidbatch/adapter/selection.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/run_report.h"
#include "vidbatch/common/undone_list.h"
#include "vidbatch/console/install_log.h"
#include "vidbatch/console/messages.h"
#include "vidbatch/install/init_install.h"
#include "vidbatch/install/run_outcome.h"
#include "vidbatch/install/run_result.h"
#include "vidbatch/install/run_settings.h"
#include "vidbatch/install/switches.h"
#include "vidbatch/resources/string_table.h"

namespace {

// Exit code after a switch error: the command line could not be used.
constexpr uint32_t EXIT_SWITCH_ERROR = 3;
constexpr uint32_t EXIT_INIT_FAILED = 7;
constexpr uint32_t EXIT_RESPONSE_FILE = 27;

// System message numbers reported for a bad command line and an unreadable response file.
constexpr uint32_t SYSMSG_SWITCH_ERROR = 1;
constexpr uint32_t SYSMSG_RESPONSE_FILE = 10;

// False when the log cannot be written.
bool LogArguments() {
    char line[256];
    if (LogLine("Vidmount Args:") != 0) return false;
    if (g_state.pszPrimaryKey != nullptr) {
        FormatText(line, sizeof line, "PrimaryKey->%s", g_state.pszPrimaryKey);
        LogLine(line);
    }
    if (g_state.pszSecondaryKey != nullptr) {
        FormatText(line, sizeof line, "SecondaryKey->%s", g_state.pszSecondaryKey);
        LogLine(line);
    }
    FormatText(line, sizeof line, "Manufacturer Code->%d", g_state.lManufacturerCode);
    LogLine(line);
    FormatText(line, sizeof line, "Source Drive->%s", g_state.szSourceDir);
    LogLine(line);
    LogDetectedDisplays();
    return true;
}

uint32_t RunInstaller(int argc, char** argv) {
    // The settings come first, so that the run's first line can say which revision it is; a
    // setting that cannot be used (logged at once) ends the run before start-up.
    const bool settingsUsable = ReadRunSettings();
    if (EarlierRevision())
        LogLine("Vidmount Revision 1: this run installs as the earlier revision of the installer did "
                "(VIDBATCH_REVISION=1).");
    LogLine("Vidmount Response File Startup");
    LogRunStart(argc, argv, TargetDriveLetter(argc, argv));
    SetProgramDir(argv[0]);
    if (!settingsUsable || !InitInstall(argc, argv)) {
        LogLine("Vidmount Init Error");
        return EXIT_INIT_FAILED;
    }
    LogLine("Vidmount Successful Init");
    const char* refused = nullptr;
    bool switchError = ParseSwitches(argc, argv, &refused);
    LogSwitchWarnings(argc, argv);
    if (switchError) {
        char line[CCHMAXPATH + 64];
        FormatText(line, sizeof line, "Vidmount Switch Error: the argument %s is not a valid switch.", refused);
        LogLine(line);
        NoteRunCause(line + std::strlen("Vidmount Switch Error: "));
        ReportError(SYSMSG_SWITCH_ERROR, nullptr, REPORT_SYSMSG | REPORT_LOG, 0);
        return EXIT_SWITCH_ERROR;
    }
    // From here on every line goes to the run's own log: a run that cannot write it stops
    // before it changes anything (the exit note says why on standard error).
    if (!LogArguments()) return EXIT_LOG_FAILED;
    if (g_state.ulKeySource != KEYS_FROM_COMMAND_LINE) {
        uint32_t result = 0;
        if (ReadResponseKeys(&result)) {
            SetMsgInsert(g_state.szResponseFile);
            ReportError(SYSMSG_RESPONSE_FILE, nullptr, REPORT_SYSMSG | REPORT_LOG, 0);
            return EXIT_RESPONSE_FILE;
        }
    }
    if (SelectAdapters() == EXIT_WORKER_FAILED) return EXIT_WORKER_FAILED;
    LogLine("Vidmount After Child Application");
    if (RunLeftUndone()) {
        LogUndone();
        return EXIT_INCOMPLETE;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    kyr::StartKyrProgram(argc, argv);
    // The run looks up every driver file's name in a few target directories.
    kyr::KeepDirListings();
    kyr::SetExitNote(ExitNoteText);
    // Memory that runs out inside the standard library ends the run like AllocMem does.
    std::set_new_handler(OutOfMemory);
    kyr::SetProgramResources(kStringTable, kStringTableCount);
    // Every end of the run, also one reported deep inside it, writes the run's result.
    SetRunFinisher(FinishRun);
    EndRun(RunInstaller(argc, argv));
}
