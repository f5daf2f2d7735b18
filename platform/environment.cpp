// Environment lookup of a KYR program: names compared without regard to case, by character.
#include "platform/environment.h"

#include <string_view>

#include "platform/names.h"

extern char** environ;

namespace kyr {

ApiRet ScanEnv(const char* name, const char** value) {
    if (name == nullptr || value == nullptr) return ERROR_INVALID_PARAMETER;
    std::string_view wanted(name);
    const char* other = nullptr;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view variable = text.substr(0, equals);
        // The exact spelling wins over another casing a host shell may have added.
        if (variable == wanted) {
            *value = *entry + equals + 1;
            return NO_ERROR;
        }
        if (other == nullptr && EqualNameNoCase(variable, wanted)) other = *entry + equals + 1;
    }
    if (other == nullptr) return ERROR_ENVVAR_NOT_FOUND;
    *value = other;
    return NO_ERROR;
}

}  // namespace kyr
