// The install log: every line opens the file, appends the text and CR LF, and closes it.
#include "vidbatch/console/install_log.h"

#include <cstring>

#include "platform/files.h"
#include "vidbatch/install/install_state.h"

unsigned long LogLine(const char* text) {
    kyr::HFILE file = 0;
    uint32_t action = 0;
    kyr::ApiRet rc = kyr::OpenFile(g_state.szLogFile, &file, &action, kyr::Access::ReadWrite,
                                   kyr::Share::DenyBoth, kyr::OpenAction::OpenOrCreate, kyr::FILE_ARCHIVED);
    if (rc != kyr::NO_ERROR) return rc;
    uint64_t position = 0;
    uint32_t written = 0;
    kyr::SetFilePtr(file, 0, kyr::SeekFrom::End, &position);
    kyr::WriteFile(file, text, static_cast<uint32_t>(std::strlen(text)), &written);
    kyr::WriteFile(file, "\r\n", 2, &written);
    return kyr::CloseFile(file);
}
