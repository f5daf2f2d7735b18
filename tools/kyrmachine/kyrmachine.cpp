// kyrmachine: creates a complete KYR machine in a host directory, puts the current build's
// programs onto an existing one, holds a KYR file open so that other programs find it in use,
// and records a machine's files to report later what changed.
//
//   kyrmachine create DIR        a new machine (DIR must be new or empty)
//   kyrmachine refresh DIR       replaces the build's programs on machine DIR, nothing else
//   kyrmachine hold DIR PATH     opens PATH on machine DIR (read access, deny-write sharing),
//                                prints "holding PATH" and keeps it open until stdin ends
//   kyrmachine snapshot DIR OUT  records the files of machine DIR in the host directory OUT
//   kyrmachine diff DIR OUT      prints what changed on machine DIR since the snapshot in OUT
//   kyrmachine result DIR        prints the last installer run's result on machine DIR as a table
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/machine.h"
#include "standins/desklib/profile_format.h"
#include "tools/kyrmachine/change_report.h"
#include "tools/kyrmachine/machine_files.h"
#include "tools/kyrmachine/run_result_table.h"
#include "tools/kyrmachine/snapshot_store.h"

namespace fs = std::filesystem;

namespace {

constexpr int EXIT_USAGE = 2;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_NO_MACHINE = 125;

const char kMachineConf[] =
    "# A KYR machine made by kyrmachine.\n"
    "boot_drive = \"C\"\n"
    "codepage = 437\n"
    "\n"
    "[drives.C]\n"
    "path = \"drive_c\"\n"
    "type = \"fixed\"\n"
    "label = \"KYRBOOT\"\n"
    "\n"
    "[drives.A]\n"
    "path = \"drive_a\"   # absent: no diskette in the drive\n"
    "type = \"removable\"\n"
    "\n"
    "[environment]\n"
    "PATH = 'C:\\KYR;C:\\KYR\\SYSTEM'\n"
    "DPATH = 'C:\\KYR;C:\\KYR\\SYSTEM;C:\\KYR\\INSTALL'\n"
    "\n"
    "[hardware]\n";

const char kUsage[] =
    "usage: kyrmachine create DIR          make a new machine in DIR (new or empty)\n"
    "       kyrmachine refresh DIR         put the build's programs onto machine DIR\n"
    "       kyrmachine hold DIR PATH       hold the KYR file PATH of machine DIR open until stdin ends\n"
    "       kyrmachine snapshot DIR OUT    record the files of machine DIR in the directory OUT\n"
    "       kyrmachine diff DIR OUT        show what changed on machine DIR since the snapshot in OUT\n"
    "       kyrmachine result DIR          show the last installer run's result on machine DIR\n"
    "       kyrmachine -h | --help         show this text\n"
    "exit codes: 0 done, 1 failed, 2 usage, 125 missing or invalid machine\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return EXIT_USAGE;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "kyrmachine: %s\n", message.c_str());
    return EXIT_FAILED;
}

// Where the build put the programs and data that a machine gets: beside this program.
struct BuildFiles {
    fs::path bin, lib, share;
};

BuildFiles FindBuildFiles(const char* argv0) {
    std::error_code ec;
    fs::path self = fs::canonical("/proc/self/exe", ec);
    if (ec) self = fs::absolute(argv0);
    fs::path bin = self.parent_path();
    return {bin, bin.parent_path() / "lib", bin.parent_path() / "share" / "kyr"};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw fs::filesystem_error("cannot write", path, std::make_error_code(std::errc::io_error));
}

const fs::perms kProgramPerms = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
const fs::perms kDataPerms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read;

// Copies beside the target and renames it into place: a program that runs keeps its old file,
// and a failed copy leaves the old one whole.
void Install(const fs::path& from, const fs::path& to, fs::perms perms) {
    fs::path temporary = to;
    temporary += ".kyrmachine-new";
    try {
        fs::copy_file(from, temporary, fs::copy_options::overwrite_existing);
        fs::permissions(temporary, perms);
        fs::rename(temporary, to);
    } catch (const fs::filesystem_error&) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
}

// The programs of the build that a machine gets, with their place on its boot drive.
struct BuildProgram {
    const char* what;
    fs::path BuildFiles::*folder;
    const char* buildName;
    const char* kyrPath;    // below the boot drive's root
};

const BuildProgram kBuildPrograms[] = {
    {"installer", &BuildFiles::bin, "vidbatch", "\\KYR\\INSTALL\\VIDBATCH.EXE"},
    {"unpack program", &BuildFiles::bin, "unpack", "\\KYR\\UNPACK.EXE"},
    {"profile library", &BuildFiles::lib, "deskseed.so", "\\KYR\\DLL\\DESKSEED.DLL"},
};

fs::path HostPlace(const fs::path& driveRoot, const char* kyrPath) {
    std::string relative = kyrPath + 1;
    for (char& c : relative)
        if (c == '\\') c = '/';
    return driveRoot / relative;
}

// Puts every build program onto the drive whose host root is `driveRoot`; with `report` each
// one placed is named on standard output.
void InstallBuildPrograms(const fs::path& driveRoot, char driveLetter, const BuildFiles& build, bool report) {
    for (const BuildProgram& program : kBuildPrograms) {
        fs::path from = build.*program.folder / program.buildName;
        fs::path to = HostPlace(driveRoot, program.kyrPath);
        fs::create_directories(to.parent_path());
        Install(from, to, kProgramPerms);
        if (report) std::printf("refreshed %c:%s (%s)\n", driveLetter, program.kyrPath, program.what);
    }
}

// True when the directory holds anything, hidden entries included.
bool HoldsAnything(const fs::path& dir) {
    return fs::exists(dir) && (!fs::is_directory(dir) || !fs::is_empty(dir));
}

int Create(const fs::path& dir, const BuildFiles& build) {
    if (fs::exists(dir / "machine.conf")) {
        std::fprintf(stderr, "kyrmachine: %s already holds a machine\n", dir.c_str());
        return EXIT_FAILED;
    }
    // Whatever is there would be overwritten in part: a machine is made only where nothing is.
    if (HoldsAnything(dir)) {
        std::fprintf(stderr, "kyrmachine: %s is not empty; a machine is made only in a new or empty directory\n",
                     dir.c_str());
        return EXIT_FAILED;
    }
    fs::path c = dir / "drive_c";
    fs::create_directories(c / "KYR" / "SYSTEM");
    fs::create_directories(c / "KYR" / "INSTALL");
    InstallBuildPrograms(c, 'C', build, false);
    Install(build.share / "QVO001.MSG", c / "KYR" / "SYSTEM" / "QVO001.MSG", kDataPerms);
    WriteBytes(c / "KYR" / "KYR.INI", EmptyProfileBytes());
    WriteBytes(c / "KYR" / "KYRSYS.INI", EmptyProfileBytes());
    WriteBytes(c / "CONFIG.SYS", "");
    // Written last: a directory with machine.conf is a complete machine.
    WriteBytes(dir / "machine.conf", kMachineConf);
    return 0;
}

// Reads the machine of DIR; false after a message on standard error.
bool ReadMachine(const fs::path& dir, kyr::Machine& machine) {
    std::string error;
    if (kyr::ReadMachineConf(fs::absolute(dir).string(), machine, error)) return true;
    Fail(error);
    return false;
}

int Refresh(const fs::path& dir, const BuildFiles& build) {
    kyr::Machine machine;
    if (!ReadMachine(dir, machine)) return EXIT_NO_MACHINE;
    auto boot = machine.drives.find(machine.bootDrive);
    if (boot == machine.drives.end()) {
        std::fprintf(stderr, "kyrmachine: %s has no boot drive %c\n", dir.c_str(), machine.bootDrive);
        return EXIT_FAILED;
    }
    if (!fs::is_directory(boot->second.hostRoot)) {
        std::fprintf(stderr, "kyrmachine: the boot drive %c (%s) does not exist\n", machine.bootDrive,
                     boot->second.hostRoot.c_str());
        return EXIT_FAILED;
    }
    InstallBuildPrograms(boot->second.hostRoot, machine.bootDrive, build, true);
    return 0;
}

int Hold(const fs::path& dir, const char* path) {
    kyr::Machine machine;
    if (!ReadMachine(dir, machine)) return EXIT_NO_MACHINE;
    kyr::UseMachine(machine);
    kyr::HFILE file = 0;
    uint32_t action = 0;
    kyr::ApiRet rc = kyr::OpenFile(path, &file, &action, kyr::Access::Read, kyr::Share::DenyWrite,
                                   kyr::OpenAction::OpenOnly);
    if (rc != kyr::NO_ERROR) {
        return Fail(std::string("cannot open ") + path + ": " + kyr::ErrorWords(rc));
    }
    std::printf("holding %s\n", path);
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    kyr::CloseFile(file);
    return 0;
}

// The host directory OUT names, absolute and with links resolved, as the drive walk sees it.
fs::path SnapshotPlace(const fs::path& out) {
    fs::path place = fs::weakly_canonical(fs::absolute(out));
    return place.has_filename() ? place : place.parent_path();
}

int Snapshot(const fs::path& dir, const fs::path& out) {
    kyr::Machine machine;
    if (!ReadMachine(dir, machine)) return EXIT_NO_MACHINE;
    kyr::UseMachine(machine);
    fs::path place = SnapshotPlace(out);
    MachineFiles files;
    std::string error;
    if (!ReadMachineFiles(machine, place, files, error) || !WriteSnapshot(place, files, error)) return Fail(error);
    return 0;
}

int Diff(const fs::path& dir, const fs::path& out) {
    kyr::Machine machine;
    if (!ReadMachine(dir, machine)) return EXIT_NO_MACHINE;
    kyr::UseMachine(machine);
    fs::path place = SnapshotPlace(out);
    MachineFiles before, now;
    std::string error;
    if (!ReadSnapshot(place, before, error) || !ReadMachineFiles(machine, place, now, error)) return Fail(error);
    for (char letter : KeepCommonDrives(before, now))
        std::fprintf(stderr, "kyrmachine: drive %c: had no medium at the snapshot or has none now; not compared\n",
                     letter);
    std::string report = ChangeReport(before, now);
    if (std::fwrite(report.data(), 1, report.size(), stdout) != report.size() || std::fflush(stdout) != 0)
        return Fail("cannot write the report to standard output");
    return 0;
}

int Result(const fs::path& dir) {
    kyr::Machine machine;
    if (!ReadMachine(dir, machine)) return EXIT_NO_MACHINE;
    kyr::UseMachine(machine);
    std::string kyrPath = std::string(1, machine.bootDrive) + ":\\KYR\\INSTALL\\VIDMOUNT.JSON";
    std::string hostPath;
    kyr::ApiRet rc = kyr::ResolveHostPath(kyrPath.c_str(), hostPath);
    if (rc != kyr::NO_ERROR) return Fail("cannot find " + kyrPath + ": " + kyr::ErrorWords(rc));
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) return Fail("no run result " + kyrPath + " (" + hostPath + "): the installer has not run on this machine, "
                         "or it stopped before the machine could be used");
    std::string table;
    if (!RunResultTable(in, table, hostPath)) return Fail(table);
    if (std::fwrite(table.data(), 1, table.size(), stdout) != table.size() || std::fflush(stdout) != 0)
        return Fail("cannot write the table to standard output");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::strcmp(argv[1], "create") == 0) return Create(argv[2], FindBuildFiles(argv[0]));
        if (argc == 3 && std::strcmp(argv[1], "refresh") == 0) return Refresh(argv[2], FindBuildFiles(argv[0]));
        if (argc == 4 && std::strcmp(argv[1], "hold") == 0) return Hold(argv[2], argv[3]);
        if (argc == 4 && std::strcmp(argv[1], "snapshot") == 0) return Snapshot(argv[2], argv[3]);
        if (argc == 4 && std::strcmp(argv[1], "diff") == 0) return Diff(argv[2], argv[3]);
        if (argc == 3 && std::strcmp(argv[1], "result") == 0) return Result(argv[2]);
        if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return Usage();
}
