// What a run chose and did, kept for its result document: when and how it was started, the
// catalogue entries chosen and why, each disk with its profiles and result, and the first
// cause of a failure. Also the one way a run ends, so that every end writes its result.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The local date and time as "YYYY-MM-DD HH:MM:SS".
std::string NowText();

// Keeps the start time and the whole command line (the arguments joined by blanks).
void NoteRunStart(int argc, char** argv);
const std::string& RunStartTime();
const std::string& RunCommandLine();

// A catalogue entry chosen for an adapter pass ("primary" or "secondary").
struct ChosenEntry {
    std::string pass;
    std::string name;
    std::string type;
    int chip = 0;
    uint32_t disks = 0;
    std::string reason;   // which key, manufacturer code or detected chip chose it
};
void NoteChosenEntry(const ChosenEntry& entry);
const std::vector<ChosenEntry>& ChosenEntries();

// The results a disk can have.
constexpr const char* DISK_CARRIED_OUT = "carried out";
constexpr const char* DISK_CARRIED_OUT_WITH_FAULTS = "carried out with faults";
constexpr const char* DISK_SKIPPED = "skipped";
constexpr const char* DISK_NOT_VALID = "not valid";
constexpr const char* DISK_NO_PROFILE = "no profile";
constexpr const char* DISK_NOT_SEARCHED = "not searched";

// One disk of an adapter pass: where its profiles were looked for, the profiles carried
// out and its result.
struct DiskReport {
    std::string pass;
    std::string disk;
    std::string source;
    std::vector<std::string> profiles;
    std::string result = DISK_NOT_SEARCHED;
};
// Appends a disk, not searched yet, and makes it the current one.
void NoteDiskStarted(const std::string& pass, const std::string& disk);
// The disk being worked on; none before the first.
DiskReport* CurrentDisk();
const std::vector<DiskReport>& DiskReports();

// A line that tells more about the next report (the line of a profile at fault): the report
// is logged, then this line, and both together are the report's cause.
void NoteFaultDetail(const std::string& detail);
// The detail noted and not yet reported (then forgotten); empty when none.
std::string TakeFaultDetail();

// Keeps the first cause, in words, of a run that fails; later ones are not kept.
void NoteRunCause(const std::string& cause);
const std::string& RunCause();

// What a run does as it ends: it may write the closing records and gives the exit code the
// process ends with (a record that cannot be written may turn a 0 into another code).
using RunFinisher = uint32_t (*)(uint32_t exitCode);
void SetRunFinisher(RunFinisher finisher);

// Ends the run from any thread: the finisher (once), then the process with its exit code.
[[noreturn]] void EndRun(uint32_t exitCode);
