// The twelve entry points of the desktop profile library over the profile files.
//
// The library keeps its own state only: the two seeded paths and the table of open handles.
// Every call reads the file anew and every change goes through ChangeProfileFile, so that
// all programs that use the same files see one another's changes at once.
#include "standins/desklib/desk_exports.h"

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "standins/desklib/profile_file.h"

namespace {

constexpr int32_t kUserHandle = -1;
constexpr int32_t kSystemHandle = -2;
constexpr int32_t kBothHandle = 0;

constexpr std::string_view kGroupList = "DSK_GROUPS";
constexpr std::string_view kGroupPrefix = "DSK_GROUP:";

// What a positive handle stands for: a profile file, or one group in a profile file.
struct OpenedHandle {
    std::string path;
    std::optional<std::string> group;
};

// One lock serialises the calls of all threads of the process: the handle table and the
// seeded paths are shared, and a file's lock is only guaranteed between processes.
std::mutex g_callLock;
std::string g_userProfile;
std::string g_systemProfile;
std::map<int32_t, OpenedHandle> g_opened;
int32_t g_nextHandle = 1;

// Runs one entry point: under the call lock, with the machine loaded, and with every
// exception turned into the failure result so that none reaches the caller.
template <typename Result, typename Body>
Result Call(Body body) {
    try {
        std::lock_guard<std::mutex> guard(g_callLock);
        if (!kyr::EnsureMachine()) return 0;
        return body();
    } catch (...) {
        return 0;
    }
}

std::string Qualify(const char* path) {
    char full[kyr::KYR_MAX_PATH];
    if (path == nullptr || kyr::QueryFullPath(path, full, sizeof full) != kyr::NO_ERROR) return "";
    return full;
}

int32_t AddHandle(OpenedHandle opened) {
    if (g_nextHandle == INT32_MAX) return 0;
    int32_t handle = g_nextHandle++;
    g_opened.emplace(handle, std::move(opened));
    return handle;
}

const OpenedHandle* FindOpened(int32_t handle) {
    auto found = g_opened.find(handle);
    return found == g_opened.end() ? nullptr : &found->second;
}

// The profile files a query through `handle` reads, in order; none for a bad handle.
std::vector<std::string> FilesToRead(int32_t handle) {
    std::vector<std::string> files;
    if ((handle == kUserHandle || handle == kBothHandle) && !g_userProfile.empty())
        files.push_back(g_userProfile);
    if ((handle == kSystemHandle || handle == kBothHandle) && !g_systemProfile.empty())
        files.push_back(g_systemProfile);
    const OpenedHandle* opened = handle > 0 ? FindOpened(handle) : nullptr;
    if (opened != nullptr && !opened->group) files.push_back(opened->path);
    return files;
}

// The one profile file a change through `handle` writes; empty for 0 and for a bad handle.
std::string FileToChange(int32_t handle) {
    std::vector<std::string> files = handle == kBothHandle ? std::vector<std::string>{}
                                                           : FilesToRead(handle);
    return files.empty() ? "" : files.front();
}

bool ReadAll(const std::vector<std::string>& files, std::vector<DeskProfile>& profiles) {
    for (const std::string& file : files) {
        DeskProfile profile;
        bool existed = false;
        std::string why;
        if (ReadProfileFile(file.c_str(), profile, existed, why) != kyr::NO_ERROR) return false;
        profiles.push_back(std::move(profile));
    }
    return !profiles.empty();
}

void AddName(std::vector<std::string>& names, const std::string& name) {
    for (const std::string& existing : names)
        if (kyr::EqualNoCase(existing, name)) return;
    names.push_back(name);
}

std::vector<std::string> ApplicationNames(const std::vector<DeskProfile>& profiles) {
    std::vector<std::string> names;
    for (const DeskProfile& profile : profiles)
        for (const DeskApplication& application : profile.applications) AddName(names, application.name);
    return names;
}

std::vector<std::string> KeyNames(const std::vector<DeskProfile>& profiles, std::string_view application) {
    std::vector<std::string> names;
    for (const DeskProfile& profile : profiles)
        if (const DeskApplication* found = FindApplication(profile, application))
            for (const DeskKey& key : found->keys) AddName(names, key.name);
    return names;
}

// A text cut to the buffer and terminated; the bytes placed, terminator included.
uint32_t PlaceText(std::string_view text, char* buffer, uint32_t size) {
    size_t length = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return static_cast<uint32_t>(length + 1);
}

// The names that fit whole, each ended by NUL, and the list's closing NUL.
uint32_t PlaceList(const std::vector<std::string>& names, char* buffer, uint32_t size, uint32_t* count) {
    size_t position = 0;
    uint32_t placed = 0;
    for (const std::string& name : names) {
        if (name.size() + 2 > size - position) break;
        std::memcpy(buffer + position, name.data(), name.size());
        position += name.size();
        buffer[position++] = '\0';
        ++placed;
    }
    buffer[position++] = '\0';
    if (count != nullptr) *count = placed;
    return static_cast<uint32_t>(position);
}

// A value's text: its bytes up to the first NUL.
std::string_view TextOf(const std::string& value) {
    return std::string_view(value).substr(0, value.find('\0'));
}

// Applies a change to a file; false when the file could not be read or written.
bool ChangeFile(const std::string& file, const std::function<bool(DeskProfile&)>& change,
                bool& changed) {
    std::string why;
    return ChangeProfileFile(file.c_str(), change, changed, why) == kyr::NO_ERROR;
}

// 1 when the change was made and written, else 0.
uint32_t ChangeFile(const std::string& file, const std::function<bool(DeskProfile&)>& change) {
    bool changed = false;
    return ChangeFile(file, change, changed) && changed ? 1 : 0;
}

// A value write, or a removal when `value` or `key` is absent.
uint32_t PutValue(int32_t handle, const char* application, const char* key,
                  std::optional<std::string> value) {
    std::string file = FileToChange(handle);
    if (file.empty() || application == nullptr) return 0;
    return ChangeFile(file, [&](DeskProfile& profile) {
        if (key == nullptr) return RemoveProfileApplication(profile, application);
        if (!value) return RemoveProfileKey(profile, application, key);
        return SetProfileValue(profile, application, key, *value);
    });
}

std::string ProgramsOf(std::string_view group) {
    return std::string(kGroupPrefix) + std::string(group);
}

bool HasGroup(const DeskProfile& profile, std::string_view group) {
    const DeskApplication* groups = FindApplication(profile, kGroupList);
    return groups != nullptr && FindKey(*groups, group) != nullptr;
}

bool HasProgram(const DeskProfile& profile, std::string_view group, std::string_view title) {
    const DeskApplication* programs = FindApplication(profile, ProgramsOf(group));
    return programs != nullptr && FindKey(*programs, title) != nullptr;
}

const OpenedHandle* FindGroup(int32_t handle) {
    const OpenedHandle* opened = handle > 0 ? FindOpened(handle) : nullptr;
    return opened != nullptr && opened->group ? opened : nullptr;
}

// Adds a program (`existing` false) or changes one (`existing` true).
uint32_t SetProgram(int32_t group, const char* title, const char* command, bool existing) {
    const OpenedHandle* opened = FindGroup(group);
    if (opened == nullptr || title == nullptr || command == nullptr) return 0;
    const std::string& name = *opened->group;
    return ChangeFile(opened->path, [&](DeskProfile& profile) {
        if (!HasGroup(profile, name) || HasProgram(profile, name, title) != existing) return false;
        return SetProfileValue(profile, ProgramsOf(name), title, std::string(command) + '\0');
    });
}

}  // namespace

uint32_t DSKSEEDINI(const char* userProfile, const char* systemProfile) {
    return Call<uint32_t>([&]() -> uint32_t {
        std::string user = Qualify(userProfile);
        std::string system = Qualify(systemProfile);
        if (user.empty() || system.empty()) return 0;
        g_userProfile = user;
        g_systemProfile = system;
        return 1;
    });
}

int32_t DSKOPENPRF(uint32_t /*anchor*/, const char* path) {
    return Call<int32_t>([&]() -> int32_t {
        std::string file = Qualify(path);
        if (file.empty()) return 0;
        DeskProfile profile;
        bool existed = false;
        std::string why;
        if (ReadProfileFile(file.c_str(), profile, existed, why) != kyr::NO_ERROR) return 0;
        return AddHandle(OpenedHandle{file, std::nullopt});
    });
}

uint32_t DSKCLOSEPRF(int32_t handle) {
    return Call<uint32_t>([&]() -> uint32_t { return handle > 0 && g_opened.erase(handle) ? 1 : 0; });
}

uint32_t DSKGETSTRING(int32_t handle, const char* application, const char* key,
                      const char* defaultValue, char* buffer, uint32_t size) {
    return Call<uint32_t>([&]() -> uint32_t {
        std::vector<DeskProfile> profiles;
        if (buffer == nullptr || size == 0 || !ReadAll(FilesToRead(handle), profiles)) return 0;
        if (application == nullptr || key == nullptr) {
            std::vector<std::string> names = application == nullptr
                                                 ? ApplicationNames(profiles)
                                                 : KeyNames(profiles, application);
            if (!names.empty()) return PlaceList(names, buffer, size, nullptr);
        } else {
            for (const DeskProfile& profile : profiles) {
                const DeskApplication* found = FindApplication(profile, application);
                const DeskKey* value = found != nullptr ? FindKey(*found, key) : nullptr;
                if (value != nullptr) return PlaceText(TextOf(value->value), buffer, size);
            }
        }
        return defaultValue != nullptr ? PlaceText(defaultValue, buffer, size) : 0;
    });
}

uint32_t DSKPUTSTRING(int32_t handle, const char* application, const char* key, const char* value) {
    return Call<uint32_t>([&]() -> uint32_t {
        std::optional<std::string> bytes;
        if (value != nullptr) bytes = std::string(value) + '\0';
        return PutValue(handle, application, key, bytes);
    });
}

uint32_t DSKPUTDATA(int32_t handle, const char* application, const char* key, const void* data,
                    uint32_t length) {
    return Call<uint32_t>([&]() -> uint32_t {
        std::optional<std::string> bytes;
        if (data != nullptr) bytes = std::string(static_cast<const char*>(data), length);
        return PutValue(handle, application, key, bytes);
    });
}

int32_t DSKNEWGROUP(int32_t profile, const char* title, uint8_t flags) {
    return Call<int32_t>([&]() -> int32_t {
        std::string file = FileToChange(profile);
        if (file.empty() || title == nullptr || !IsValidName(title) || !IsValidName(ProgramsOf(title)))
            return 0;
        bool changed = false;
        bool written = ChangeFile(file, [&](DeskProfile& changing) {
            if (HasGroup(changing, title)) return false;
            return SetProfileValue(changing, kGroupList, title, std::string(1, static_cast<char>(flags)));
        }, changed);
        return written ? AddHandle(OpenedHandle{file, std::string(title)}) : 0;
    });
}

uint32_t DSKDROPGROUP(int32_t profile, const char* title) {
    return Call<uint32_t>([&]() -> uint32_t {
        std::string file = FileToChange(profile);
        if (file.empty() || title == nullptr) return 0;
        return ChangeFile(file, [&](DeskProfile& changing) {
            bool listed = RemoveProfileKey(changing, kGroupList, title);
            bool programs = RemoveProfileApplication(changing, ProgramsOf(title));
            return listed || programs;
        });
    });
}

uint32_t DSKADDPROG(int32_t group, const char* title, const char* command) {
    return Call<uint32_t>([&]() { return SetProgram(group, title, command, false); });
}

uint32_t DSKCHGPROG(int32_t group, const char* title, const char* command) {
    return Call<uint32_t>([&]() { return SetProgram(group, title, command, true); });
}

uint32_t DSKDROPPROG(int32_t group, const char* title) {
    return Call<uint32_t>([&]() -> uint32_t {
        const OpenedHandle* opened = FindGroup(group);
        if (opened == nullptr || title == nullptr) return 0;
        std::string programs = ProgramsOf(*opened->group);
        return ChangeFile(opened->path, [&](DeskProfile& changing) {
            return RemoveProfileKey(changing, programs, title);
        });
    });
}

uint32_t DSKLISTTITLES(int32_t profile, const char* group, char* buffer, uint32_t size, uint32_t* count) {
    return Call<uint32_t>([&]() -> uint32_t {
        if (count != nullptr) *count = 0;
        std::vector<DeskProfile> profiles;
        if (buffer == nullptr || size == 0 || !ReadAll(FilesToRead(profile), profiles)) return 0;
        std::vector<std::string> names =
            KeyNames(profiles, group == nullptr ? std::string(kGroupList) : ProgramsOf(group));
        return names.empty() ? 0 : PlaceList(names, buffer, size, count);
    });
}
