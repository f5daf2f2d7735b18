// The run's own account of what it chose and did, and its one way out.
#include "vidbatch/common/run_report.h"

#include <atomic>
#include <ctime>

#include "platform/process.h"

namespace {

// The main thread and the worker never run at the same time, so no lock is needed.
std::string startTime;
std::string commandLine;
std::vector<ChosenEntry> entries;
std::vector<DiskReport> disks;
std::string firstCause;
std::string faultDetail;
RunFinisher finisher = nullptr;
std::atomic<bool> ending{false};

}  // namespace

std::string NowText() {
    std::time_t now = std::time(nullptr);
    // Only one of the run's two threads works at a time, so the shared result is safe.
    const std::tm* local = std::localtime(&now);
    char text[32] = "";
    if (local != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
    return text;
}

void NoteRunStart(int argc, char** argv) {
    startTime = NowText();
    commandLine.clear();
    for (int i = 0; i < argc; ++i) {
        if (i > 0) commandLine += ' ';
        commandLine += argv[i];
    }
}

const std::string& RunStartTime() {
    return startTime;
}

const std::string& RunCommandLine() {
    return commandLine;
}

void NoteChosenEntry(const ChosenEntry& entry) {
    entries.push_back(entry);
}

const std::vector<ChosenEntry>& ChosenEntries() {
    return entries;
}

void NoteDiskStarted(const std::string& pass, const std::string& disk) {
    DiskReport report;
    report.pass = pass;
    report.disk = disk;
    disks.push_back(report);
}

DiskReport* CurrentDisk() {
    return disks.empty() ? nullptr : &disks.back();
}

const std::vector<DiskReport>& DiskReports() {
    return disks;
}

void NoteFaultDetail(const std::string& detail) {
    faultDetail = detail;
}

std::string TakeFaultDetail() {
    std::string detail;
    detail.swap(faultDetail);
    return detail;
}

void NoteRunCause(const std::string& cause) {
    if (!firstCause.empty()) return;
    // A report of several lines becomes one: the cause ends a log line of its own.
    for (char c : cause) {
        if (c == '\r') continue;
        firstCause += c == '\n' ? ' ' : c;
    }
}

const std::string& RunCause() {
    return firstCause;
}

void SetRunFinisher(RunFinisher newFinisher) {
    finisher = newFinisher;
}

void EndRun(uint32_t exitCode) {
    // A failure inside the finisher that ends the run again goes straight out.
    if (finisher != nullptr && !ending.exchange(true)) exitCode = finisher(exitCode);
    kyr::ExitProcess(exitCode);
}
