// The closing log line of what a run left undone, and the words a run ends with.
#include "vidbatch/install/run_outcome.h"

#include "platform/errors.h"
#include "platform/paths.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/undone_list.h"
#include "vidbatch/console/install_log.h"

namespace {

// Puts the end of a run into words, from its exit code, the list of undone work and the state of
// the log. The main program calls LogUndone just before it returns EXIT_INCOMPLETE, and registers
// ExitNoteText to supply the text for standard error. OutcomeText serves that note and is also the
// fallback cause in the result document and the last log line.
struct Outcome {
    uint32_t exitCode;
    const char* text;
};

// The table is searched from the top for an equal code, so its order is free but a code should
// appear once. A new exit code needs a row here, or the run ends with the bare word "ended".
const Outcome kOutcomes[] = {
    {0, "the display drivers were installed"},
    {1, "stopped: a profile with an :APPEND section while the keys come from the response file"},
    {2, "a catalogue entry names no adapter type; nothing was installed"},
    {3, "the command line holds a switch that is not valid; nothing was installed"},
    {6, "memory ran out"},
    {7, "start-up failed; nothing was installed"},
    {8, "could not start: another installer runs on this machine, or its worker could not be made"},
    {12, "no catalogue entry or display profile for the adapter was found"},
    {13, "a display profile is not valid or names a missing file"},
    {14, "the driver files could not be copied"},
    {15, "a desktop profile (.INI) could not be updated"},
    {18, "the display driver could not be set"},
    {19, "the display resolutions could not be set"},
    {21, "the Windows file list could not be written"},
    {22, "AUTOEXEC.BAT could not be updated"},
    {EXIT_INCOMPLETE, "finished, but not everything was installed"},
    {EXIT_LOG_FAILED, "the install log could not be written"},
    {27, "the response file cannot be read; nothing was installed"},
};

// The host path of a KYR path, or the KYR path itself when it has none.
std::string HostPathOf(const std::string& kyrPath) {
    std::string host;
    return kyr::ResolveHostPath(kyrPath.c_str(), host) == kyr::NO_ERROR ? host : kyrPath;
}

}  // namespace

void LogUndone() {
    const std::vector<UndoneItem>& undone = UndoneDetails();
    if (undone.empty()) return;
    std::string line = "Vidmount finished, but not everything was installed:";
    // A blank precedes the first item and "; " each later one, so two items read "installed: a;
    // b".
    for (size_t i = 0; i < undone.size(); ++i) line += (i == 0 ? " " : "; ") + UndoneText(undone[i]);
    LogLine(line.c_str());
}

const char* OutcomeText(uint32_t exitCode) {
    for (const Outcome& outcome : kOutcomes)
        if (outcome.exitCode == exitCode) return outcome.text;
    return "ended";
}

std::string ExitNoteText(uint32_t exitCode, bool stderrIsTerminal) {
    std::string note;
    std::string lostPath;
    uint32_t lostError = 0;
    // This part does not depend on the terminal, so redirected output shows it too. The path comes
    // from LostLogLine because early lines can go to a different log than g_state.szLogFile.
    if (LostLogLine(&lostPath, &lostError))
        note += "VIDBATCH: the install log " + lostPath + " (" + HostPathOf(lostPath) +
                ") could not be written: " + kyr::ErrorWords(lostError) + "\n";
    if (stderrIsTerminal)
        note += std::string("VIDBATCH: ") + OutcomeText(exitCode) + " (exit code " + std::to_string(exitCode) +
                "); log: " + HostPathOf(g_state.szLogFile) + "\n";
    // Empty when no log line was lost and standard error is no terminal.
    return note;
}
