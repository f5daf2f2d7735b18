// The install log: every line opens the file, appends the text and CR LF, and closes it.
#include "vidbatch/console/install_log.h"

#include <cstring>

#include "platform/files.h"
#include "vidbatch/common/install_state.h"

namespace {

// The first line of the run that was lost. The main thread and the worker never log at the
// same time, so no lock is needed.
bool lineLost = false;
std::string lostPath;
uint32_t lostError = 0;

kyr::ApiRet AppendLine(const char* text) {
    kyr::HFILE file = 0;
    uint32_t action = 0;
    kyr::ApiRet rc = kyr::OpenFile(g_state.szLogFile, &file, &action, kyr::Access::ReadWrite,
                                   kyr::Share::DenyBoth, kyr::OpenAction::OpenOrCreate, kyr::FILE_ARCHIVED);
    if (rc != kyr::NO_ERROR) return rc;
    uint64_t position = 0;
    uint32_t written = 0;
    uint32_t length = static_cast<uint32_t>(std::strlen(text));
    rc = kyr::SetFilePtr(file, 0, kyr::SeekFrom::End, &position);
    if (rc == kyr::NO_ERROR) rc = kyr::WriteFile(file, text, length, &written);
    if (rc == kyr::NO_ERROR && written != length) rc = kyr::ERROR_DISK_FULL;
    if (rc == kyr::NO_ERROR) rc = kyr::WriteFile(file, "\r\n", 2, &written);
    if (rc == kyr::NO_ERROR && written != 2) rc = kyr::ERROR_DISK_FULL;
    kyr::ApiRet closed = kyr::CloseFile(file);
    return rc != kyr::NO_ERROR ? rc : closed;
}

}  // namespace

unsigned long LogLine(const char* text) {
    kyr::ApiRet rc = AppendLine(text);
    if (rc != kyr::NO_ERROR && !lineLost) {
        lineLost = true;
        lostPath = g_state.szLogFile;
        lostError = rc;
    }
    return rc;
}

bool LostLogLine(std::string* path, uint32_t* error) {
    if (lineLost) {
        if (path != nullptr) *path = lostPath;
        if (error != nullptr) *error = lostError;
    }
    return lineLost;
}
