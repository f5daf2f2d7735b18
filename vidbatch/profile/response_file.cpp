// Reading the response file named with /R: at start-up.
#include "vidbatch/profile/response_file.h"

#include <string>

#include "platform/files.h"
#include "vidbatch/common/install_state.h"

namespace {
constexpr uint32_t ERROR_RESPONSE_FILE = 27;
}

uint32_t LookupResponseKey(const char* /*keyName*/, char* value, uint32_t size) {
    if (value != nullptr && size > 0) value[0] = '\0';
    kyr::HFILE file = 0;
    uint32_t action = 0;
    if (kyr::OpenFile(g_state.szResponseFile, &file, &action, kyr::Access::ReadWrite,
                      kyr::Share::DenyWrite, kyr::OpenAction::OpenOnly) != kyr::NO_ERROR)
        return ERROR_RESPONSE_FILE;
    std::string content;   // read through; the values are not used
    kyr::ReadToEnd(file, content);
    kyr::CloseFile(file);
    return 0;
}
