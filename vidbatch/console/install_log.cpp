// The install log: every line, or every set of lines logged together, opens the file, appends
// the text and CR LF, and closes it.
#include "vidbatch/console/install_log.h"

#include <chrono>
#include <thread>

#include "platform/files.h"
#include "vidbatch/common/install_state.h"

namespace {

// The first line of the run that was lost. The main thread and the worker never log at the
// same time, so no lock is needed.
bool lineLost = false;
std::string lostPath;
uint32_t lostError = 0;

// Another installer on the machine (or a program reading the log) may have the log open at
// this moment; its open lasts as long as one line takes, so the line waits for it, but only
// so long that a log held for good cannot stop the run.
constexpr auto kSharedLogWait = std::chrono::seconds(2);
constexpr auto kSharedLogLook = std::chrono::milliseconds(1);

kyr::ApiRet OpenLog(kyr::HFILE* file) {
    const auto deadline = std::chrono::steady_clock::now() + kSharedLogWait;
    for (;;) {
        uint32_t action = 0;
        kyr::ApiRet rc = kyr::OpenFile(g_state.szLogFile, file, &action, kyr::Access::ReadWrite, kyr::Share::DenyBoth,
                                       kyr::OpenAction::OpenOrCreate, kyr::FILE_ARCHIVED);
        if (rc != kyr::ERROR_SHARING_VIOLATION || std::chrono::steady_clock::now() >= deadline) return rc;
        std::this_thread::sleep_for(kSharedLogLook);
    }
}

// Appends the bytes (whole lines, each with its CR LF) in one write.
kyr::ApiRet AppendText(const std::string& text) {
    kyr::HFILE file = 0;
    kyr::ApiRet rc = OpenLog(&file);
    if (rc != kyr::NO_ERROR) return rc;
    uint64_t position = 0;
    uint32_t written = 0;
    uint32_t length = static_cast<uint32_t>(text.size());
    rc = kyr::SetFilePtr(file, 0, kyr::SeekFrom::End, &position);
    if (rc == kyr::NO_ERROR) rc = kyr::WriteFile(file, text.data(), length, &written);
    if (rc == kyr::NO_ERROR && written != length) rc = kyr::ERROR_DISK_FULL;
    kyr::ApiRet closed = kyr::CloseFile(file);
    return rc != kyr::NO_ERROR ? rc : closed;
}

// Notes the first lost line of the run; returns the result it was given.
unsigned long Logged(kyr::ApiRet rc) {
    if (rc != kyr::NO_ERROR && !lineLost) {
        lineLost = true;
        lostPath = g_state.szLogFile;
        lostError = rc;
    }
    return rc;
}

}  // namespace

unsigned long LogLine(const char* text) {
    return Logged(AppendText(std::string(text) + "\r\n"));
}

unsigned long LogLines(const std::vector<std::string>& lines) {
    if (lines.empty()) return kyr::NO_ERROR;
    std::string text;
    for (const std::string& line : lines) text.append(line).append("\r\n");
    return Logged(AppendText(text));
}

bool LostLogLine(std::string* path, uint32_t* error) {
    if (lineLost) {
        if (path != nullptr) *path = lostPath;
        if (error != nullptr) *error = lostError;
    }
    return lineLost;
}
