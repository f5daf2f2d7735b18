// deskini: shows a desktop profile file as text and gets, sets and deletes single entries,
// through the same profile code as the desktop profile library.
//
// FILE is a host path. deskini needs no KYR machine: it makes the file's host directory
// the root of a drive C: of its own and works on "C:\NAME", so that the host layer's
// locks and safe replacement apply exactly as they do for the library.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "standins/desklib/profile_file.h"
#include "standins/desklib/profile_text.h"

namespace {

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitNotFound = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCannotRead = 3;
constexpr int kExitCannotWrite = 4;

constexpr std::string_view kUsage =
    "usage: deskini FILE                      show the profile as text\n"
    "       deskini FILE get APP KEY          show one value\n"
    "       deskini FILE set APP KEY VALUE    set one value\n"
    "       deskini FILE del APP [KEY]        delete a key, or a whole application\n"
    "       deskini --new FILE                write an empty profile (FILE must not exist)\n"
    "       deskini --help                    show this text\n";

void Write(kyr::HFILE handle, std::string_view text) {
    uint32_t actual = 0;
    kyr::WriteFile(handle, text.data(), static_cast<uint32_t>(text.size()), &actual);
}

int Fail(int code, const std::string& file, const std::string& message) {
    Write(kyr::HFILE_STDERR, "deskini: " + file + ": " + message + "\n");
    return code;
}

int Usage() {
    Write(kyr::HFILE_STDERR, kUsage);
    return kExitUsage;
}

// The message for a failed read or change of the profile file.
std::string Problem(kyr::ApiRet rc, const std::string& why) {
    if (rc == PROFILE_DAMAGED) return "not a valid profile file (" + why + "); left unchanged";
    return "cannot access the file: " + kyr::ErrorWords(rc);
}

// Makes the host directory of `hostFile` drive C: of this process and gives the file's
// KYR path. False, with a message, for a name the KYR file system cannot hold.
bool UseFileDirectory(const std::string& hostFile, std::string& kyrPath, std::string& error) {
    std::filesystem::path absolute = std::filesystem::absolute(hostFile).lexically_normal();
    std::string name = absolute.filename().string();
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7E || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) {
            error = "the file name must be printable ASCII without blanks and without \\/:*?\"<>|";
            return false;
        }
    }
    if (name.empty() || name == "." || name == "..") {
        error = "not a file name";
        return false;
    }
    kyr::Machine machine;
    machine.dir = absolute.parent_path().string();
    machine.drives['C'] = kyr::Drive{'C', machine.dir, kyr::DriveType::Fixed, ""};
    kyr::UseMachine(machine);
    kyrPath = "C:\\" + name;
    return true;
}

// Reads an existing profile file to show it; kExitOk, or the exit code of the failure.
int ReadExisting(const std::string& file, const char* path, DeskProfile& profile) {
    bool existed = false;
    std::string why;
    kyr::ApiRet rc = ReadProfileFile(path, profile, existed, why);
    if (rc != kyr::NO_ERROR) return Fail(kExitCannotRead, file, Problem(rc, why));
    if (!existed) return Fail(kExitCannotRead, file, "no such file");
    return kExitOk;
}

int Show(const std::string& file, const char* path) {
    DeskProfile profile;
    int code = ReadExisting(file, path, profile);
    if (code == kExitOk) Write(kyr::HFILE_STDOUT, ShowProfile(profile));
    return code;
}

int Get(const std::string& file, const char* path, const std::string& application, const std::string& key) {
    DeskProfile profile;
    int code = ReadExisting(file, path, profile);
    if (code != kExitOk) return code;
    const DeskApplication* found = FindApplication(profile, application);
    const DeskKey* value = found != nullptr ? FindKey(*found, key) : nullptr;
    if (value == nullptr) return Fail(kExitNotFound, file, "no key " + key + " in application " + application);
    Write(kyr::HFILE_STDOUT, ShowValue(value->value) + "\n");
    return kExitOk;
}

int Change(const std::string& file, const char* path, const std::function<bool(DeskProfile&)>& change,
           const std::string& notFound) {
    bool changed = false;
    std::string why;
    kyr::ApiRet rc = ChangeProfileFile(path, change, changed, why);
    if (rc != kyr::NO_ERROR) return Fail(kExitCannotWrite, file, Problem(rc, why));
    return changed ? kExitOk : Fail(kExitNotFound, file, notFound);
}

int New(const std::string& file, const char* path) {
    kyr::ApiRet rc = CreateProfileFile(path);
    if (rc == kyr::ERROR_FILE_EXISTS) return Fail(kExitCannotWrite, file, "exists already; not replaced");
    return rc == kyr::NO_ERROR ? kExitOk : Fail(kExitCannotWrite, file, Problem(rc, ""));
}

int Run(const std::vector<std::string>& args) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        Write(kyr::HFILE_STDOUT, kUsage);
        return kExitOk;
    }
    bool creating = !args.empty() && args[0] == "--new";
    if (creating ? args.size() != 2 : args.empty()) return Usage();
    const std::string& file = creating ? args[1] : args[0];
    std::string path, error;
    if (!UseFileDirectory(file, path, error)) return Fail(kExitUsage, file, error);
    std::string command = args.size() > 1 ? args[1] : "";
    if (!std::filesystem::is_directory(std::filesystem::absolute(file).parent_path())) {
        bool reading = args.size() == 1 || command == "get";
        return Fail(reading ? kExitCannotRead : kExitCannotWrite, file, "no such directory");
    }
    if (creating) return New(file, path.c_str());

    if (args.size() == 1) return Show(file, path.c_str());
    if (command == "get" && args.size() == 4) return Get(file, path.c_str(), args[2], args[3]);
    if (command == "set" && args.size() == 5) {
        const std::string &application = args[2], &key = args[3];
        if (!IsValidName(application) || !IsValidName(key)) return Fail(kExitUsage, file, "empty name");
        std::string value = args[4] + '\0';
        return Change(file, path.c_str(), [&](DeskProfile& profile) {
            return SetProfileValue(profile, application, key, value);
        }, "value not set");
    }
    if (command == "del" && args.size() == 4) {
        const std::string &application = args[2], &key = args[3];
        return Change(file, path.c_str(), [&](DeskProfile& profile) {
            return RemoveProfileKey(profile, application, key);
        }, "no key " + key + " in application " + application);
    }
    if (command == "del" && args.size() == 3) {
        const std::string& application = args[2];
        return Change(file, path.c_str(), [&](DeskProfile& profile) {
            return RemoveProfileApplication(profile, application);
        }, "no application " + application);
    }
    return Usage();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        Write(kyr::HFILE_STDERR, std::string("deskini: ") + e.what() + "\n");
        return kExitCannotWrite;
    }
}
