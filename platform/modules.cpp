// Modules: host shared objects loaded by KYR path or by module name along the library path,
// remembered by module name, and their entry points.
#include "platform/modules.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/names.h"
#include "platform/paths.h"

namespace kyr {

struct Module {
    void* handle = nullptr;
};

namespace {

constexpr const char* kDefaultLibraryPath = "C:\\KYR\\DLL";

std::mutex modulesMutex;
std::map<void*, Module> modulesByHandle;         // one Module per loaded file
std::map<std::string, Module*> modulesByName;    // the module a name loaded last

// "C:\KYR\DLL\DeskSeed.dll" -> "DESKSEED".
std::string ModuleNameOf(std::string_view nameOrPath) {
    size_t slash = FindLastNameChar(nameOrPath, "\\:");
    std::string_view base = slash == std::string_view::npos ? nameOrPath : nameOrPath.substr(slash + 1);
    base = base.substr(0, FindNameChar(base, "."));
    return ToUpperName(base);
}

// The value of the first LIBPATH statement of the boot drive's CONFIG.SYS, else the default.
std::string LibraryPath() {
    if (!EnsureMachine()) return kDefaultLibraryPath;
    std::string configSys = std::string(1, CurrentMachine().bootDrive) + ":\\CONFIG.SYS";
    std::string content;
    if (ReadWholeFile(configSys.c_str(), content) != NO_ERROR) return kDefaultLibraryPath;
    static constexpr std::string_view kStatement = "LIBPATH";
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string_view line(content.data() + start, end - start);
        start = end + 1;
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        line.remove_prefix(first);
        if (line.size() <= kStatement.size() || !EqualNoCase(line.substr(0, kStatement.size()), kStatement))
            continue;
        std::string_view rest = line.substr(kStatement.size());
        rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
        if (rest.empty() || rest[0] != '=') continue;
        rest.remove_prefix(1);
        rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
        while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ' || rest.back() == '\t'))
            rest.remove_suffix(1);
        return std::string(rest);
    }
    return kDefaultLibraryPath;
}

// The KYR path of the module file: a name with a backslash, colon or dot is one already;
// a bare name is NAME.DLL along the library path.
ApiRet FindModuleFile(const char* nameOrPath, std::string& kyrPath) {
    if (FindNameChar(nameOrPath, "\\:.") != std::string_view::npos) {
        kyrPath = nameOrPath;
        return NO_ERROR;
    }
    std::string fileName = std::string(nameOrPath) + ".DLL";
    char found[KYR_MAX_PATH];
    ApiRet rc = SearchPathList(LibraryPath().c_str(), fileName.c_str(), found, sizeof found);
    // A link off the drive along the way is refused, as it is when named by path.
    if (rc != NO_ERROR) return rc == ERROR_ACCESS_DENIED ? rc : ERROR_FILE_NOT_FOUND;
    kyrPath = found;
    return NO_ERROR;
}

void CopyFailName(char* failName, uint32_t failSize, const std::string& name) {
    if (failName == nullptr || failSize == 0) return;
    size_t length = NameCutLength(name, failSize - 1);
    std::memcpy(failName, name.data(), length);
    failName[length] = '\0';
}

ApiRet LoadModuleFile(const char* nameOrPath, const std::string& moduleName, HMODULE* module) {
    std::string kyrPath;
    ApiRet rc = FindModuleFile(nameOrPath, kyrPath);
    if (rc != NO_ERROR) return rc;
    std::string hostPath;
    rc = ResolveHostPath(kyrPath.c_str(), hostPath);
    if (rc != NO_ERROR) return rc;
    struct stat info;
    if (stat(hostPath.c_str(), &info) != 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : MapHostError(errno);
    if (!S_ISREG(info.st_mode)) return ERROR_BAD_EXE_FORMAT;
    void* handle = dlopen(hostPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return ERROR_BAD_EXE_FORMAT;

    std::lock_guard lock(modulesMutex);
    auto [known, added] = modulesByHandle.try_emplace(handle, Module{handle});
    if (!added) dlclose(handle);   // the loader counts opens; the module stays loaded once
    modulesByName[moduleName] = &known->second;
    *module = &known->second;
    return NO_ERROR;
}

}  // namespace

ApiRet QueryModuleHandle(const char* name, HMODULE* module) {
    if (name == nullptr || module == nullptr) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(modulesMutex);
    auto found = modulesByName.find(ModuleNameOf(name));
    if (found == modulesByName.end()) return ERROR_MOD_NOT_FOUND;
    *module = found->second;
    return NO_ERROR;
}

ApiRet LoadModule(char* failName, uint32_t failSize, const char* nameOrPath, HMODULE* module) {
    if (nameOrPath == nullptr || module == nullptr || *nameOrPath == '\0') return ERROR_INVALID_PARAMETER;
    std::string moduleName = ModuleNameOf(nameOrPath);
    ApiRet rc = LoadModuleFile(nameOrPath, moduleName, module);
    if (rc != NO_ERROR) CopyFailName(failName, failSize, moduleName);
    return rc;
}

ApiRet QueryProcAddr(HMODULE module, const char* exportName, void** address) {
    if (module == nullptr) return ERROR_INVALID_HANDLE;
    if (exportName == nullptr || address == nullptr) return ERROR_INVALID_PARAMETER;
    void* entry = dlsym(module->handle, exportName);
    if (entry == nullptr) return ERROR_PROC_NOT_FOUND;
    *address = entry;
    return NO_ERROR;
}

}  // namespace kyr
