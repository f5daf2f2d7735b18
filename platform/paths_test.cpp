// Tests of KYR path qualification, current directories, drive queries and host mapping.
#include "platform/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "platform/nls.h"
#include "platform/testing/test_machine.h"

namespace fs = std::filesystem;

namespace {

using kyr::testing::TestMachine;
using kyr::testing::TestMachineOptions;

TestMachineOptions ThreeDrives() {
    TestMachineOptions options;
    options.drives = {{'C', "fixed", true, ""},
                      {'D', "remote", true, "NETDATA"},
                      {'A', "removable", false, ""}};
    return options;
}

// The qualified form of a path and the result of asking for it.
std::string Full(const std::string& path, kyr::ApiRet* rc) {
    char out[kyr::KYR_MAX_PATH] = {};
    *rc = kyr::QueryFullPath(path.c_str(), out, sizeof out);
    return out;
}

// A machine in use whose current directories are set; the host working directory, which
// follows them, leaves the machine at the end.
class MachineTest : public ::testing::Test {
protected:
    MachineTest(const TestMachineOptions& options, std::initializer_list<const char*> currentDirs)
        : machine_(options) {
        for (const char* dir : currentDirs) {
            machine_.MakeDir(dir);
            if (kyr::SetCurrentDir(dir) != kyr::NO_ERROR) throw std::runtime_error("cannot set the current directories");
        }
    }
    ~MachineTest() override {
        int ignored = chdir("/");
        (void)ignored;
    }

    TestMachine machine_;
};

// Drives C and D, diskette drive A without a medium; current directories C:\KYR\INSTALL and
// D:\DATA, current drive C.
class PathsTest : public MachineTest {
protected:
    PathsTest() : MachineTest(ThreeDrives(), {"D:\\DATA", "C:\\KYR\\INSTALL"}) {}
};

TEST_F(PathsTest, QualifiesAgainstTheCurrentDriveAndItsDirectory) {
    struct Case {
        std::string path;
        kyr::ApiRet rc;
        std::string full;
    };
    const Case cases[] = {
        {"X.DLL", kyr::NO_ERROR, "C:\\KYR\\INSTALL\\X.DLL"},
        {"..\\X", kyr::NO_ERROR, "C:\\KYR\\X"},
        {"..\\..\\..\\..\\X", kyr::NO_ERROR, "C:\\X"},
        {"\\..\\KYR", kyr::NO_ERROR, "C:\\KYR"},
        {"\\KYR\\.\\DLL\\..\\X", kyr::NO_ERROR, "C:\\KYR\\X"},
        {"c:\\kyr\\\\Dll\\", kyr::NO_ERROR, "C:\\kyr\\Dll"},
        {"C:/KYR/X", kyr::NO_ERROR, "C:\\KYR\\X"},
        {".", kyr::NO_ERROR, "C:\\KYR\\INSTALL"},
        {"D:", kyr::NO_ERROR, "D:\\DATA"},
        {"d:F.TXT", kyr::NO_ERROR, "D:\\DATA\\F.TXT"},
        {"D:..\\..", kyr::NO_ERROR, "D:\\"},
        {"D:\\", kyr::NO_ERROR, "D:\\"},
        // In a single-byte code page every byte is a character: 0x95 is one, the backslash after it separates.
        {"\\A\x95\\..\\X", kyr::NO_ERROR, "C:\\X"},
        {"A:\\X", kyr::NO_ERROR, "A:\\X"},     // qualification needs no medium
        {"\\\\SERVER\\SHARE\\X", kyr::ERROR_BAD_NET_NAME, ""},
        {"//SERVER/SHARE", kyr::ERROR_BAD_NET_NAME, ""},
        {"E:\\X", kyr::ERROR_INVALID_DRIVE, ""},
        {"1:X", kyr::ERROR_INVALID_DRIVE, ""},
        {"", kyr::ERROR_INVALID_NAME, ""},
        {"\\" + std::string(256, 'N'), kyr::NO_ERROR, "C:\\" + std::string(256, 'N')},
        {"\\" + std::string(257, 'N'), kyr::ERROR_FILENAME_EXCED_RANGE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        kyr::ApiRet rc;
        std::string full = Full(c.path, &rc);
        EXPECT_EQ(rc, c.rc);
        if (c.rc == kyr::NO_ERROR) {
            EXPECT_EQ(full, c.full);
        }
    }
}

TEST_F(PathsTest, QualifiedPathMustFitTheBuffer) {
    char out[10];
    EXPECT_EQ(kyr::QueryFullPath("\\KYR\\X", out, 9), kyr::NO_ERROR);
    EXPECT_STREQ(out, "C:\\KYR\\X");
    EXPECT_EQ(kyr::QueryFullPath("\\KYR\\XY", out, 9), kyr::ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(PathsTest, EachDriveKeepsItsOwnCurrentDirectory) {
    machine_.MakeDir("D:\\DATA\\SUB");
    ASSERT_EQ(kyr::SetCurrentDir("D:SUB"), kyr::NO_ERROR);
    std::string dir;
    ASSERT_EQ(kyr::QueryCurrentDir(4, dir), kyr::NO_ERROR);
    EXPECT_EQ(dir, "DATA\\SUB");
    ASSERT_EQ(kyr::QueryCurrentDir(0, dir), kyr::NO_ERROR);
    EXPECT_EQ(dir, "KYR\\INSTALL");

    ASSERT_EQ(kyr::SetDefaultDisk(4), kyr::NO_ERROR);
    kyr::ApiRet rc;
    EXPECT_EQ(Full("F", &rc), "D:\\DATA\\SUB\\F");
    EXPECT_EQ(Full("C:F", &rc), "C:\\KYR\\INSTALL\\F");
    uint32_t drive = 0, map = 0;
    ASSERT_EQ(kyr::QueryCurrentDisk(&drive, &map), kyr::NO_ERROR);
    EXPECT_EQ(drive, 4u);
    EXPECT_EQ(map, (1u << 0) | (1u << 2) | (1u << 3));
    // The host working directory follows the current drive's directory.
    EXPECT_EQ(fs::current_path(), fs::canonical(machine_.HostPath("D:\\DATA\\SUB")));
}

TEST_F(PathsTest, CurrentDirectoryChangesAreChecked) {
    machine_.WriteFile("C:\\KYR\\FILE.TXT", "x");
    struct Case {
        const char* path;
        kyr::ApiRet rc;
    };
    const Case cases[] = {
        {"C:\\NOWHERE", kyr::ERROR_PATH_NOT_FOUND},
        {"C:\\KYR\\FILE.TXT", kyr::ERROR_PATH_NOT_FOUND},
        {"A:\\", kyr::ERROR_NOT_READY},
        {"E:\\", kyr::ERROR_INVALID_DRIVE},
        {"\\\\SERVER\\SHARE", kyr::ERROR_BAD_NET_NAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(kyr::SetCurrentDir(c.path), c.rc);
    }
    std::string dir;
    ASSERT_EQ(kyr::QueryCurrentDir(3, dir), kyr::NO_ERROR);
    EXPECT_EQ(dir, "KYR\\INSTALL");
    EXPECT_EQ(kyr::SetDefaultDisk(5), kyr::ERROR_INVALID_DRIVE);
    EXPECT_EQ(kyr::SetDefaultDisk(27), kyr::ERROR_INVALID_DRIVE);
}

TEST_F(PathsTest, ADriveWithoutItsDirectoryIsNotReady) {
    std::string text;
    kyr::FsAttachInfo attach;
    kyr::VolumeLabelInfo label;
    EXPECT_EQ(kyr::QueryCurrentDir(1, text), kyr::ERROR_NOT_READY);
    EXPECT_EQ(kyr::ResolveHostPath("A:\\X", text), kyr::ERROR_NOT_READY);
    EXPECT_EQ(kyr::QueryFsAttach("A:", &attach), kyr::ERROR_NOT_READY);
    EXPECT_EQ(kyr::QueryVolumeLabel(1, &label), kyr::ERROR_NOT_READY);

    // Inserting the medium is creating the directory.
    machine_.MakeDir("A:\\");
    EXPECT_EQ(kyr::QueryFsAttach("A:", &attach), kyr::NO_ERROR);
    EXPECT_EQ(kyr::ResolveHostPath("A:\\X", text), kyr::NO_ERROR);
    EXPECT_EQ(text, machine_.HostPath("A:\\X"));
}

TEST_F(PathsTest, HostNamesAreFoundWithoutRegardToCase) {
    machine_.WriteFile("C:\\Drivers\\Dll\\DeskSeed.Dll", "module");
    std::string host;
    ASSERT_EQ(kyr::ResolveHostPath("c:\\DRIVERS\\dll\\DESKSEED.DLL", host), kyr::NO_ERROR);
    EXPECT_EQ(host, machine_.HostPath("C:\\Drivers\\Dll\\DeskSeed.Dll"));
    // The missing rest is appended as written, below the parts that exist.
    ASSERT_EQ(kyr::ResolveHostPath("C:\\drivers\\DLL\\New\\File.Txt", host), kyr::NO_ERROR);
    EXPECT_EQ(host, machine_.HostPath("C:\\Drivers\\Dll\\New\\File.Txt"));
    // Host entries beginning with "." are invisible.
    machine_.WriteFile("C:\\.hidden", "x");
    EXPECT_EQ(kyr::ResolveHostPath("C:\\.hidden", host), kyr::ERROR_INVALID_NAME);
}

TestMachineOptions Japanese() {
    TestMachineOptions options;
    options.codepage = 932;
    return options;
}

// Code page 932, current directory C:\KYR\INSTALL. The bytes 0x95 0x5C are one character (its
// host name is "表") whose second byte is the backslash's.
class DbcsPathsTest : public MachineTest {
protected:
    DbcsPathsTest() : MachineTest(Japanese(), {"C:\\KYR\\INSTALL"}) {}
};

const std::string kHyo = "\x95\x5C";   // the character 表

TEST_F(DbcsPathsTest, ASecondByteThatIsABackslashDoesNotSeparate) {
    struct Case {
        std::string path;
        std::string full;
    };
    const Case cases[] = {
        {kHyo, "C:\\KYR\\INSTALL\\" + kHyo},
        {kHyo + "\\X", "C:\\KYR\\INSTALL\\" + kHyo + "\\X"},
        {"\\" + kHyo, "C:\\" + kHyo},
        {"C:\\" + kHyo + "\\" + kHyo, "C:\\" + kHyo + "\\" + kHyo},
        {"C:/" + kHyo + "/X", "C:\\" + kHyo + "\\X"},
        {"..\\" + kHyo, "C:\\KYR\\" + kHyo},
        {"\\KYR\\" + kHyo + "B\\..\\X", "C:\\KYR\\X"},
        {kHyo + "\\..\\X", "C:\\KYR\\INSTALL\\X"},
        {kHyo + "..", "C:\\KYR\\INSTALL\\" + kHyo + ".."},
        {"\\A" + kHyo + ".\\X", "C:\\A" + kHyo + ".\\X"},
        // The text that climbs to the root in a single-byte code page: here ".." is part of a name.
        {"\\A\x95\\..\\X", "C:\\A" + kHyo + "..\\X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full);
        kyr::ApiRet rc;
        std::string full = Full(c.path, &rc);
        EXPECT_EQ(rc, kyr::NO_ERROR);
        EXPECT_EQ(full, c.full);
    }
}

// A lead byte followed by a byte that cannot stand second in a pair is a character of its own,
// and so is that byte: a ":" after it marks a drive, a blank is a blank. A name that ends in
// such a lead byte (before a "/") is refused: no "/" reaches the host inside a name, and a
// name beginning with "." after it stays invisible.
TEST_F(DbcsPathsTest, ALeadByteBeforeASeparatorIsNoPair) {
    const std::string root = machine_.HostPath("C:\\");
    fs::create_directories(root + "/\x95");
    std::ofstream(root + "/\x95/.hidden") << "x";
    struct Case {
        std::string path;
        kyr::ApiRet rc;
        std::string full;
    };
    const Case cases[] = {
        {"C:\\\x95/.hidden", kyr::ERROR_INVALID_NAME, ""},
        {"C:\\\x95/X", kyr::ERROR_INVALID_NAME, ""},
        {"\\KYR\\\x81/..\\X", kyr::ERROR_INVALID_NAME, ""},
        {"\x81:X", kyr::ERROR_INVALID_DRIVE, ""},
        {"C:\\" + kHyo + "/X", kyr::NO_ERROR, "C:\\" + kHyo + "\\X"},
        {"C:\\A\x81 B/X", kyr::NO_ERROR, "C:\\A\x81 B\\X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kyr::HostName(c.path));
        kyr::ApiRet rc;
        EXPECT_EQ(Full(c.path, &rc), c.full);
        EXPECT_EQ(rc, c.rc);
        std::string host;
        EXPECT_EQ(kyr::ResolveHostPath(c.path.c_str(), host), c.rc);
    }
    std::string host;
    ASSERT_EQ(kyr::ResolveHostPath("C:\\A\x81 B/X", host), kyr::NO_ERROR);
    EXPECT_EQ(host, root + "/A\x81 B/X");
}

// In a code page whose bytes may turn into "." or "/" on the host (EBCDIC 500: 0x4B is ".",
// 0x61 is "/"), a name is refused rather than read by the host as another entry or as two.
TEST(HostNames, ANameNeverBecomesAnotherHostEntryOrTwo) {
    TestMachineOptions options;
    options.codepage = 500;
    TestMachine machine(options);
    std::string host;
    for (const char* path : {"C:\\\x4B\x4B", "C:\\\x4B\x4B\\X", "C:\\\x4BX", "C:\\X\x61Y"}) {
        SCOPED_TRACE(kyr::HostName(path));
        EXPECT_EQ(kyr::ResolveHostPath(path, host), kyr::ERROR_INVALID_NAME);
    }
}

TEST_F(DbcsPathsTest, ACurrentDirectoryWithADoubleByteNameIsResolvedWhole) {
    fs::create_directories(machine_.HostPath("C:\\KYR") + "/表B");
    ASSERT_EQ(kyr::SetCurrentDir(("\\KYR\\" + kHyo + "B").c_str()), kyr::NO_ERROR);
    std::string dir;
    ASSERT_EQ(kyr::QueryCurrentDir(0, dir), kyr::NO_ERROR);
    EXPECT_EQ(dir, "KYR\\" + kHyo + "B");
    kyr::ApiRet rc;
    EXPECT_EQ(Full("..\\X", &rc), "C:\\KYR\\X");
    EXPECT_EQ(Full("Y", &rc), "C:\\KYR\\" + kHyo + "B\\Y");
    std::string host;
    ASSERT_EQ(kyr::ResolveHostPath("Y", host), kyr::NO_ERROR);
    EXPECT_EQ(host, machine_.HostPath("C:\\KYR") + "/表B/Y");
    EXPECT_EQ(fs::current_path(), fs::canonical(machine_.HostPath("C:\\KYR") + "/表B"));
}

TEST_F(DbcsPathsTest, PathListEntriesEndingInTheCharacterGetTheirBackslash) {
    fs::create_directories(machine_.HostPath("C:\\") + "/表");
    std::ofstream(machine_.HostPath("C:\\") + "/表/TOOL.EXE") << "x";
    char out[kyr::KYR_MAX_PATH];
    ASSERT_EQ(kyr::SearchPathList(("C:\\KYR;C:\\" + kHyo).c_str(), "TOOL.EXE", out, sizeof out), kyr::NO_ERROR);
    EXPECT_EQ(out, "C:\\" + kHyo + "\\TOOL.EXE");
    ASSERT_EQ(kyr::SearchPathList(("C:\\KYR;\\" + kHyo + "\\").c_str(), "tool.exe", out, sizeof out), kyr::NO_ERROR);
    EXPECT_EQ(out, "C:\\" + kHyo + "\\tool.exe");
}

TEST_F(DbcsPathsTest, AVolumeLabelIsCutBetweenCharacters) {
    machine_.WriteFile("C:\\.label", "ABCDEFGHIJ表\n");
    kyr::VolumeLabelInfo info;
    ASSERT_EQ(kyr::QueryVolumeLabel(3, &info), kyr::NO_ERROR);
    EXPECT_EQ(std::string(info.label, info.length), "ABCDEFGHIJ");
    machine_.WriteFile("C:\\.label", "ABCDEFGHI表\n");
    ASSERT_EQ(kyr::QueryVolumeLabel(3, &info), kyr::NO_ERROR);
    EXPECT_EQ(std::string(info.label, info.length), "ABCDEFGHI" + kHyo);
}

TEST_F(PathsTest, HostPathsOnADriveHaveAKyrForm) {
    std::string kyrPath;
    EXPECT_TRUE(kyr::HostToKyrPath(machine_.HostPath("D:\\DATA") + "/../Other/./f.txt", kyrPath));
    EXPECT_EQ(kyrPath, "D:\\Other\\f.txt");
    EXPECT_TRUE(kyr::HostToKyrPath(machine_.HostPath("C:\\") + "/", kyrPath));
    EXPECT_EQ(kyrPath, "C:\\");
    EXPECT_FALSE(kyr::HostToKyrPath(machine_.Dir() + "/machine.conf", kyrPath));
    EXPECT_FALSE(kyr::HostToKyrPath(machine_.HostPath("C:\\") + "_x/f", kyrPath));
    EXPECT_FALSE(kyr::HostToKyrPath("drive_c/f", kyrPath));

    // Reached through a link to the machine directory.
    std::string link = machine_.Dir() + "/link";
    fs::create_directory_symlink(machine_.Dir(), link);
    machine_.MakeDir("C:\\KYR\\INSTALL\\SUB");
    EXPECT_TRUE(kyr::HostToKyrPath(link + "/drive_c/KYR/INSTALL/SUB", kyrPath));
    EXPECT_EQ(kyrPath, "C:\\KYR\\INSTALL\\SUB");
    EXPECT_TRUE(kyr::HostToKyrPath(link + "/drive_c", kyrPath));
    EXPECT_EQ(kyrPath, "C:\\");

    // The last component is not followed: a program file linked to a build outside every
    // drive still has the KYR path it was started by.
    std::string build = machine_.Dir() + "/build_vidbatch";
    std::ofstream(build) << "program";
    fs::create_symlink(build, machine_.HostPath("C:\\KYR\\INSTALL\\VIDBATCH.EXE"));
    EXPECT_TRUE(kyr::HostToKyrPath(link + "/drive_c/KYR/INSTALL/VIDBATCH.EXE", kyrPath));
    EXPECT_EQ(kyrPath, "C:\\KYR\\INSTALL\\VIDBATCH.EXE");
}

TEST_F(PathsTest, SearchesPathListsAndEnvironmentVariables) {
    machine_.WriteFile("D:\\BIN\\Tool.Exe", "x");
    machine_.MakeDir("C:\\KYR\\TOOL.EXE");   // a directory of that name is no match
    char out[kyr::KYR_MAX_PATH];
    ASSERT_EQ(kyr::SearchPathList("E:\\;A:\\;C:\\KYR;;D:\\BIN\\", "TOOL.EXE", out, sizeof out), kyr::NO_ERROR);
    EXPECT_STREQ(out, "D:\\BIN\\TOOL.EXE");
    EXPECT_EQ(kyr::SearchPathList("C:\\KYR;D:\\", "TOOL.EXE", out, sizeof out), kyr::ERROR_FILE_NOT_FOUND);

    setenv("KYRTEST_TOOLS", "C:\\;D:BIN", 1);
    machine_.MakeDir("D:\\DATA\\BIN");
    machine_.WriteFile("D:\\DATA\\BIN\\TOOL.EXE", "x");
    ASSERT_EQ(kyr::SearchEnvPath("kyrtest_tools", "tool.exe", out, sizeof out), kyr::NO_ERROR);
    EXPECT_STREQ(out, "D:\\DATA\\BIN\\tool.exe");
    unsetenv("KYRTEST_TOOLS");
    EXPECT_EQ(kyr::SearchEnvPath("KYRTEST_TOOLS", "tool.exe", out, sizeof out), kyr::ERROR_ENVVAR_NOT_FOUND);
}

TEST_F(PathsTest, DriveQueriesAnswerByKind) {
    kyr::FsAttachInfo attach;
    ASSERT_EQ(kyr::QueryFsAttach("c:", &attach), kyr::NO_ERROR);
    EXPECT_EQ(attach.type, kyr::FSAT_LOCALDRV);
    EXPECT_EQ(attach.fsName, "FAT");
    ASSERT_EQ(kyr::QueryFsAttach("D:", &attach), kyr::NO_ERROR);
    EXPECT_EQ(attach.type, kyr::FSAT_REMOTEDRV);
    EXPECT_EQ(kyr::QueryFsAttach("E:", &attach), kyr::ERROR_INVALID_DRIVE);

    uint32_t boot = 0;
    ASSERT_EQ(kyr::QueryBootDrive(&boot), kyr::NO_ERROR);
    EXPECT_EQ(boot, 3u);
}

TEST_F(PathsTest, VolumeLabelComesFromTheLabelFileElseTheKey) {
    kyr::VolumeLabelInfo info;
    ASSERT_EQ(kyr::QueryVolumeLabel(4, &info), kyr::NO_ERROR);
    EXPECT_EQ(std::string(info.label, info.length), "NETDATA");
    ASSERT_EQ(kyr::QueryVolumeLabel(3, &info), kyr::NO_ERROR);
    EXPECT_EQ(info.length, 0);

    machine_.WriteFile("D:\\.label", "DISPLAY 1\r\nsecond line\n");
    ASSERT_EQ(kyr::QueryVolumeLabel(4, &info), kyr::NO_ERROR);
    EXPECT_EQ(std::string(info.label, info.length), "DISPLAY 1");
    machine_.WriteFile("D:\\.label", "A_LABEL_TOO_LONG\n");
    ASSERT_EQ(kyr::QueryVolumeLabel(4, &info), kyr::NO_ERROR);
    EXPECT_EQ(std::string(info.label, info.length), "A_LABEL_TOO");
    EXPECT_EQ(info.label[11], '\0');
    EXPECT_EQ(kyr::QueryVolumeLabel(5, &info), kyr::ERROR_INVALID_DRIVE);
}

}  // namespace
