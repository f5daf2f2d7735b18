// Tests of machine.conf reading, the machine's environment and the start-up directory.
#include "platform/machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/testing/test_machine.h"
#include "platform/testing/time_limit.h"

namespace fs = std::filesystem;

namespace {

// A temporary directory holding one machine.conf, for reading without using the machine.
class ConfDir {
public:
    // mkdtemp writes the unique suffix over the six X characters in place, so the pattern has to
    // be a writable string; afterwards it holds the real directory name. Each ConfDir thus gets a
    // directory of its own, empty until Write is called.
    ConfDir() {
        std::string pattern = (fs::temp_directory_path() / "kyrconf.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~ConfDir() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // The stream is a temporary, closed at the end of the statement, so the text is in the file
    // before a test reads it. A second call replaces the earlier content.
    void Write(const std::string& text) const {
        std::ofstream(fs::path(dir_) / "machine.conf", std::ios::binary) << text;
    }
    const std::string& Dir() const { return dir_; }

private:
    std::string dir_;
};

const char kDriveC[] = "[drives.C]\npath = \"drive_c\"\n";

// The drive table has to come last because a key below a table header belongs to that table:
// `codepage` after [drives.C] would be read as drives.C.codepage. Rows that test the drives
// themselves bring their own table and leave addDriveC false.
struct BadConf {
    const char* text;      // machine.conf content; the drive C table is added after it
    bool addDriveC;
    const char* key;       // the key the error must name
};

TEST(ReadMachineConf, EveryBadEntryNamesItsKey) {
    // Several rows sit just outside a range: xga_slot accepts -1 to 8, so -2 and 9 are tried, and
    // 0x10000 is one more than 16 bits hold. Drive D as boot drive fails because only C is
    // defined. [drives.C] with [drives.c] is a duplicate, since letters are compared in upper
    // case, yet the error keeps the spelling of the file.
    const BadConf cases[] = {
        {"colour = 1\n", true, "colour"},
        {"codepage = \"437\"\n", true, "codepage"},
        {"codepage = 0\n", true, "codepage"},
        {"codepage = 12345\n", true, "codepage"},
        {"boot_drive = \"CC\"\n", true, "boot_drive"},
        {"boot_drive = \"D\"\n", true, "boot_drive"},
        {"boot_drive = 3\n", true, "boot_drive"},
        {"drives = 1\n", false, "drives"},
        {"[drives.C]\ntype = \"fixed\"\n", false, "drives.C.path"},
        {"[drives.C]\npath = \"\"\n", false, "drives.C.path"},
        {"[drives.C]\npath = 3\n", false, "drives.C.path"},
        {"[drives.C]\npath = \"c\"\ntype = \"floppy\"\n", false, "drives.C.type"},
        {"[drives.C]\npath = \"c\"\nsize = 3\n", false, "drives.C.size"},
        {"[drives.C]\npath = \"c\"\nlabel = \"TWELVE_CHARS\"\n", false, "drives.C.label"},
        {"[drives.C]\npath = \"c\"\n[drives.c]\npath = \"d\"\n", false, "drives.c"},
        {"[drives.1]\npath = \"c\"\n", false, "drives.1"},
        {"[drives]\nC = \"c\"\n", false, "drives.C"},
        {"[environment]\nPATH = 1\n", true, "environment.PATH"},
        {"[environment]\n\"A=B\" = \"x\"\n", true, "environment.A=B"},
        {"hardware = \"x\"\n", true, "hardware"},
        {"[hardware]\nxga_slot = 9\n", true, "hardware.xga_slot"},
        {"[hardware]\nxga_slot = -2\n", true, "hardware.xga_slot"},
        {"[hardware]\nxga_id = 0x10000\n", true, "hardware.xga_id"},
        {"[hardware]\nxga_instance = 8\n", true, "hardware.xga_instance"},
        {"[hardware]\noemhlp = 1\n", true, "hardware.oemhlp"},
        {"[hardware]\nadapter_8514 = \"yes\"\n", true, "hardware.adapter_8514"},
        {"[hardware]\nsvga_memory = -1\n", true, "hardware.svga_memory"},
        {"[hardware]\nfirmware_word = 1.5\n", true, "hardware.firmware_word"},
        {"[hardware]\nvesa = 1\n", true, "hardware.vesa"},
        // A NUL would end the text on the host: a drive path cut short, a variable changed.
        {"[drives.C]\npath = \"drive_c\\u0000zzz\"\n", false, "drives.C.path"},
        {"[drives.C]\npath = \"c\"\nlabel = \"A\\u0000B\"\n", false, "drives.C.label"},
        {"[drives.C]\npath = \"c\"\ntype = \"fixed\\u0000\"\n", false, "drives.C.type"},
        {"boot_drive = \"C\\u0000\"\n", true, "boot_drive"},
        {"[environment]\nPATH = 'C:\\KYR'\nDPATH = \"C:\\\\KYR\\u0000;D:\\\\\"\n", true, "environment.DPATH"},
        {"[environment]\n\"A\\u0000B\" = \"x\"\n", true, "environment.A\\u0000B"},
    };
    for (const BadConf& bad : cases) {
        SCOPED_TRACE(bad.text);
        ConfDir conf;
        conf.Write(std::string(bad.text) + (bad.addDriveC ? kDriveC : ""));
        kyr::Machine machine;
        std::string error;
        EXPECT_FALSE(kyr::ReadMachineConf(conf.Dir(), machine, error));
        // The text on both sides of the key makes the match exact: an error for drives.C.path does
        // not satisfy a row that expects drives.C.
        EXPECT_NE(error.find("machine.conf: " + std::string(bad.key) + ": "), std::string::npos) << error;
    }
}

TEST(ReadMachineConf, SyntaxErrorsAndMissingFilesNameTheFile) {
    ConfDir conf;
    kyr::Machine machine;
    std::string error;

    // Has to run before the first Write, while the directory exists but holds no machine.conf.
    EXPECT_FALSE(kyr::ReadMachineConf(conf.Dir(), machine, error));
    EXPECT_NE(error.find(conf.Dir() + "/machine.conf"), std::string::npos) << error;

    conf.Write(std::string(kDriveC) + "type = \n");
    EXPECT_FALSE(kyr::ReadMachineConf(conf.Dir(), machine, error));
    EXPECT_NE(error.find("machine.conf:3:"), std::string::npos) << error;

    EXPECT_FALSE(kyr::ReadMachineConf(conf.Dir() + "/absent", machine, error));
    EXPECT_NE(error.find(conf.Dir() + "/absent"), std::string::npos) << error;
}

// Characters beyond ASCII stand only in strings and comments; elsewhere (where the parser's
// whitespace test goes wrong on some of them, found by fuzzing) the file is refused with
// their place, while those in strings and comments are read.
TEST(ReadMachineConf, CharactersBeyondAsciiOutsideStringsAndCommentsAreRefused) {
    struct Case {
        std::string text;
        const char* place;   // nullptr: the file is read
    };
    // Places are line and column, both from 1: two spaces before the character in the second line
    // give :2:3:. In the last row the quote at column 8 is escaped and the string ends at column
    // 9; a scan that missed the escape would take the character at column 11 for string content.
    // The first literal is split because \xA1 would otherwise take the following `b` as another
    // hex digit.
    const Case cases[] = {
        {"\xC2\xA1" "boot_drive = \"C\"\n", ":1:1: "},
        {"boot_drive = \"C\"\n  \xE3\x80\x80\n", ":2:3: "},
        {"[environment]\nX = \"\xC2\xA1\" # \xC2\xA1\nY = '\xC2\xA1'\nZ = \"\"\"a\n\xC2\xA1\"\"\"\n", nullptr},
        {"[environment]\nX = \"a\\\"\" \xC2\xA1\n", ":2:11: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ConfDir conf;
        // The drive table leaves the odd character as the only reason for a refusal, and it comes
        // last so the places counted in the row's text stay right.
        conf.Write(c.text + kDriveC);
        kyr::Machine machine;
        std::string error;
        // One check serves both kinds of row: reading must succeed exactly when no place is given.
        EXPECT_EQ(kyr::ReadMachineConf(conf.Dir(), machine, error), c.place == nullptr) << error;
        if (c.place != nullptr) {
            EXPECT_NE(error.find(std::string("machine.conf") + c.place), std::string::npos) << error;
        }
    }
}

// A machine.conf that is a FIFO or a device would wait for a writer or never end: it is
// refused at once.
TEST(ReadMachineConf, AFileThatIsNoRegularFileIsRefusedAtOnce) {
    for (bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "link to /dev/zero");
        ConfDir conf;
        std::string path = conf.Dir() + "/machine.conf";
        // Opening a FIFO for reading blocks until a writer appears, and /dev/zero has no end. The
        // symbolic link also shows that the type of the link's target is what counts.
        if (fifo) ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
        else fs::create_symlink("/dev/zero", path);
        // The left operand of && runs first, so `error` is filled before it is compared. An empty
        // result means the time limit ran out; 1 means refused with exactly this message.
        std::optional<uint32_t> refused = kyr::testing::CallWithTimeLimit([&]() -> uint32_t {
            kyr::Machine machine;
            std::string error;
            return !kyr::ReadMachineConf(conf.Dir(), machine, error) &&
                   error == path + ": cannot read: not a regular file";
        });
        ASSERT_TRUE(refused.has_value()) << "reading did not end";
        EXPECT_EQ(*refused, 1u);
    }
}

TEST(ReadMachineConf, ReadsDrivesEnvironmentAndHexHardwareKeys) {
    ConfDir conf;
    // Single-quoted values take backslashes literally, so 'C:\KYR;D:\' may end in one. The
    // lower-case "d" and drives.c check that letters are stored in upper case.
    conf.Write("boot_drive = \"d\"\ncodepage = 850\n"
               "[drives.c]\npath = \"drive_c\"\ntype = \"removable\"\nlabel = \"DISK1\"\n"
               "[drives.D]\npath = \"/srv/kyr/d/\"\ntype = \"remote\"\n"
               "[environment]\nPATH = 'C:\\KYR'\nDPATH = 'C:\\KYR;D:\\'\n"
               "[hardware]\nxga_slot = 3\nxga_id = 0x8FDA\nsvga_vendor = 0x0A\nsvga_memory = 1024\n");
    kyr::Machine machine;
    std::string error;
    // The trailing slash must not survive into machine.dir, nor the one of /srv/kyr/d/ into its
    // hostRoot. drive_c was never created, so reading does not require a drive's directory to
    // exist.
    ASSERT_TRUE(kyr::ReadMachineConf(conf.Dir() + "/", machine, error)) << error;

    EXPECT_EQ(machine.dir, conf.Dir());
    EXPECT_EQ(machine.bootDrive, 'D');
    EXPECT_EQ(machine.codepage, 850u);
    // An ASSERT, because the at() calls below would throw if a drive were missing.
    ASSERT_EQ(machine.drives.size(), 2u);
    const kyr::Drive& c = machine.drives.at('C');
    EXPECT_EQ(c.letter, 'C');
    EXPECT_EQ(c.hostRoot, conf.Dir() + "/drive_c");
    EXPECT_EQ(c.type, kyr::DriveType::Removable);
    EXPECT_EQ(c.label, "DISK1");
    EXPECT_EQ(machine.drives.at('D').hostRoot, "/srv/kyr/d");
    EXPECT_EQ(machine.drives.at('D').type, kyr::DriveType::Remote);

    ASSERT_EQ(machine.environment.size(), 2u);
    EXPECT_EQ(machine.environment[0], std::make_pair(std::string("PATH"), std::string("C:\\KYR")));
    EXPECT_EQ(machine.environment[1].second, "C:\\KYR;D:\\");

    const kyr::HardwareConfig& hw = machine.hardware;
    EXPECT_EQ(hw.xgaSlot, 3);
    EXPECT_EQ(hw.xgaId, 0x8FDA);
    EXPECT_EQ(hw.svgaVendor, std::optional<uint16_t>(0x0A));
    EXPECT_EQ(hw.svgaMemory, std::optional<uint32_t>(1024));
    // Keys not given keep their defaults.
    EXPECT_EQ(hw.xgaDisplayId, 15);
    EXPECT_TRUE(hw.oemhlp);
    EXPECT_FALSE(hw.svgaChip.has_value());
    EXPECT_FALSE(hw.adapterBits.has_value());
    EXPECT_FALSE(hw.firmwareWord.has_value());
}

TEST(UseMachine, LaysTheEnvironmentOverTheHostOne) {
    // Set before TestMachine puts its machine to use. The mixed-case spelling checks that the
    // machine's PATH displaces a host variable differing only in case, instead of leaving both.
    setenv("Path", "/host/bin", 1);
    setenv("KYRTEST_HOST_ONLY", "kept", 1);
    kyr::testing::TestMachine machine;

    const char* value = nullptr;
    ASSERT_EQ(kyr::ScanEnv("PATH", &value), kyr::NO_ERROR);
    EXPECT_STREQ(value, "C:\\KYR;C:\\KYR\\SYSTEM");
    EXPECT_EQ(std::getenv("Path"), nullptr);
    EXPECT_STREQ(std::getenv("KYRTEST_HOST_ONLY"), "kept");
    EXPECT_EQ(std::getenv("KYR_MACHINE"), machine.Dir());
    unsetenv("KYRTEST_HOST_ONLY");
}

// Moves the host working directory for one test and back.
class WorkingDir {
public:
    // The old directory is saved before the change. If chdir fails, the constructor throws with
    // the working directory untouched, so nothing needs restoring although the destructor will not
    // run.
    explicit WorkingDir(const std::string& dir) {
        if (getcwd(saved_, sizeof saved_) == nullptr) throw std::runtime_error("getcwd failed");
        if (chdir(dir.c_str()) != 0) throw std::runtime_error("chdir failed: " + dir);
    }
    ~WorkingDir() {
        int ignored = chdir(saved_);
        (void)ignored;
    }

private:
    char saved_[PATH_MAX];
};

TEST(UseMachine, StartsInTheHostWorkingDirectoryWhenItLiesOnADrive) {
    kyr::testing::TestMachineOptions options;
    // Booting from D makes the two outcomes distinguishable: the fallback gives drive D, the
    // working directory gives drive C.
    options.bootDrive = 'D';
    options.drives = {{'C', "fixed", true, ""}, {'D', "fixed", true, ""}};
    kyr::testing::TestMachine first(options);
    first.MakeDir("C:\\KYR\\Install");

    std::string dir;
    uint32_t drive = 0;
    {
        // Declared before `second`, so it is destroyed after it, and the working directory leaves
        // the first machine's tree before `first` goes away.
        WorkingDir inside(first.HostPath("C:\\KYR\\Install"));
        kyr::testing::TestMachine second(options);
        // `second` is a new machine elsewhere: the working directory is on none of its drives.
        ASSERT_EQ(kyr::QueryCurrentDisk(&drive, nullptr), kyr::NO_ERROR);
        // Drives are numbered from A = 1, so D is 4 and C is 3.
        EXPECT_EQ(drive, 4u);
        ASSERT_EQ(kyr::QueryCurrentDir(0, dir), kyr::NO_ERROR);
        EXPECT_EQ(dir, "");

        kyr::Machine machine;
        std::string error;
        ASSERT_TRUE(kyr::ReadMachineConf(first.Dir(), machine, error)) << error;
        // The working directory has not moved since `second` was built; only the machine changes,
        // and now the directory lies on its drive C.
        kyr::UseMachine(machine);
        ASSERT_EQ(kyr::QueryCurrentDisk(&drive, nullptr), kyr::NO_ERROR);
        EXPECT_EQ(drive, 3u);
        // Drive 0 stands for the current drive. The result has no drive letter or leading
        // backslash, so a root is the empty string, as drive 4 shows below.
        ASSERT_EQ(kyr::QueryCurrentDir(0, dir), kyr::NO_ERROR);
        EXPECT_EQ(dir, "KYR\\Install");
        ASSERT_EQ(kyr::QueryCurrentDir(4, dir), kyr::NO_ERROR);
        EXPECT_EQ(dir, "");
    }
}

TEST(RequireMachine, EndsTheProgramWith125AndAMessage) {
    // The threadsafe style starts the test program anew for each death test and runs this test up
    // to the statement, so the child repeats the setup and writes its own conf directory.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ConfDir conf;
    conf.Write("[drives.C]\ntype = \"fixed\"\n");
    setenv("KYR_MACHINE", conf.Dir().c_str(), 1);
    EXPECT_EXIT(kyr::RequireMachine(), ::testing::ExitedWithCode(125), "^kyr: .*machine.conf: drives.C.path: ");
    setenv("KYR_MACHINE", (conf.Dir() + "/absent").c_str(), 1);
    EXPECT_EXIT(kyr::RequireMachine(), ::testing::ExitedWithCode(125), "^kyr: .*absent");
}

TEST(EnsureMachine, LoadsTheMachineOfTheEnvironmentOnFirstUse) {
    // The new process matters here: in this one, earlier tests may already have put a machine in
    // use, and HaveMachine would be true from the start.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ConfDir conf;
    // Drive E is number 5 and differs from the default boot drive C, so a boot value of 5 proves
    // that this file was loaded. The child exits with 0 only if no machine was in use before
    // QueryBootDrive and one was afterwards.
    conf.Write("boot_drive = \"E\"\n[drives.E]\npath = \"e\"\n");
    setenv("KYR_MACHINE", conf.Dir().c_str(), 1);
    // A fresh process, as a library copy of the host layer sees it: no machine until asked.
    EXPECT_EXIT(
        {
            bool before = kyr::HaveMachine();
            uint32_t boot = 0;
            kyr::QueryBootDrive(&boot);
            std::_Exit(!before && kyr::HaveMachine() && boot == 5 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
