// Tests of module loading by path and along the library path, module names and entry points.
#include "platform/modules.h"

#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/ascii.h"
#include "platform/testing/test_machine.h"

namespace fs = std::filesystem;

namespace {

class ModuleTest : public ::testing::Test {
protected:
    // Places the test shared object at a KYR path of the machine.
    void PlaceModule(const std::string& kyrPath) {
        machine.MakeDir(kyrPath.substr(0, kyrPath.rfind('\\')));
        fs::copy_file(KYR_LIB_DIR "/kyr_test_answer_module.so", machine.HostPath(kyrPath));
    }

    kyr::testing::TestMachine machine;
};

int CallAnswer(kyr::HMODULE module) {
    void* entry = nullptr;
    if (kyr::QueryProcAddr(module, "KyrTestAnswer", &entry) != kyr::NO_ERROR) return -1;
    return reinterpret_cast<int (*)()>(entry)();
}

TEST_F(ModuleTest, LoadedByPathIsKnownByNameAndAnswersItsExports) {
    PlaceModule("C:\\KYR\\DLL\\ANSWER.DLL");
    char failName[16] = "untouched";
    kyr::HMODULE module = nullptr;
    ASSERT_EQ(kyr::LoadModule(failName, sizeof failName, "\\kyr\\dll\\answer.dll", &module), kyr::NO_ERROR);
    EXPECT_STREQ(failName, "untouched");
    EXPECT_EQ(CallAnswer(module), 42);

    void* entry = nullptr;
    EXPECT_EQ(kyr::QueryProcAddr(module, "KyrTestMissing", &entry), kyr::ERROR_PROC_NOT_FOUND);

    kyr::HMODULE known = nullptr;
    ASSERT_EQ(kyr::QueryModuleHandle("Answer", &known), kyr::NO_ERROR);
    EXPECT_EQ(known, module);
    EXPECT_EQ(kyr::QueryModuleHandle("NEVERLOADED", &known), kyr::ERROR_MOD_NOT_FOUND);
}

struct LibPathCase {
    const char* configSys;    // nullptr: no CONFIG.SYS
    const char* moduleAt;     // where the module file lies
    kyr::ApiRet expected;
};

TEST_F(ModuleTest, BareNameIsLookedForAlongTheLibraryPath) {
    const LibPathCase cases[] = {
        {nullptr, "C:\\KYR\\DLL\\LIBA.DLL", kyr::NO_ERROR},
        {"REM nothing\r\n", "C:\\KYR\\DLL\\LIBB.DLL", kyr::NO_ERROR},
        {"BUFFERS=30\r\nlibpath=.;C:\\NONE;c:\\other\\libs;\r\n", "C:\\OTHER\\LIBS\\libx.dll", kyr::NO_ERROR},
        {"  LibPath = C:\\OTHER\r\nLIBPATH=C:\\LATER\r\n", "C:\\OTHER\\LIBD.DLL", kyr::NO_ERROR},
        // A library path that is given replaces the default one.
        {"LIBPATH=C:\\OTHER\r\n", "C:\\KYR\\DLL\\LIBE.DLL", kyr::ERROR_FILE_NOT_FOUND},
        {"LIBPATHS=C:\\OTHER\r\n", "C:\\KYR\\DLL\\LIBF.DLL", kyr::NO_ERROR},
    };
    for (const LibPathCase& test : cases) {
        if (test.configSys != nullptr)
            machine.WriteFile("C:\\CONFIG.SYS", test.configSys);
        PlaceModule(test.moduleAt);
        std::string path = test.moduleAt;
        std::string name = path.substr(path.rfind('\\') + 1);
        name = name.substr(0, name.find('.'));
        char failName[16] = "";
        kyr::HMODULE module = nullptr;
        EXPECT_EQ(kyr::LoadModule(failName, sizeof failName, name.c_str(), &module), test.expected) << name;
        if (test.expected == kyr::NO_ERROR)
            EXPECT_EQ(CallAnswer(module), 42) << name;
        else
            EXPECT_STREQ(failName, kyr::ToUpperAscii(name).c_str());
    }
}

TEST_F(ModuleTest, FailuresNameTheModuleThatFailed) {
    machine.WriteFile("C:\\KYR\\DLL\\BROKEN.DLL", "this is no shared object\n");
    const struct {
        const char* nameOrPath;
        uint32_t failSize;
        kyr::ApiRet expected;
        const char* failName;
    } cases[] = {
        {"NOSUCH", 16, kyr::ERROR_FILE_NOT_FOUND, "NOSUCH"},
        {"C:\\KYR\\DLL\\NOSUCH.DLL", 16, kyr::ERROR_FILE_NOT_FOUND, "NOSUCH"},
        {"BROKEN", 16, kyr::ERROR_BAD_EXE_FORMAT, "BROKEN"},
        {"C:\\KYR\\DLL", 16, kyr::ERROR_BAD_EXE_FORMAT, "DLL"},
        {"DESKSEED", 5, kyr::ERROR_FILE_NOT_FOUND, "DESK"},
    };
    for (const auto& test : cases) {
        char failName[16];
        std::memset(failName, 'x', sizeof failName);
        kyr::HMODULE module = nullptr;
        EXPECT_EQ(kyr::LoadModule(failName, test.failSize, test.nameOrPath, &module), test.expected)
            << test.nameOrPath;
        EXPECT_STREQ(failName, test.failName) << test.nameOrPath;
    }
}

// A module file that links off its drive is never loaded, whether named by path or found
// along the library path.
TEST_F(ModuleTest, AModuleThatLinksOffTheDriveIsRefused) {
    const std::string outside = machine.Dir() + "/outside.so";
    fs::copy_file(KYR_LIB_DIR "/kyr_test_answer_module.so", outside);
    machine.MakeDir("C:\\KYR\\DLL");
    fs::create_symlink(outside, machine.HostPath("C:\\KYR\\DLL") + "/OUTSIDE.DLL");
    for (const char* name : {"OUTSIDE", "C:\\KYR\\DLL\\OUTSIDE.DLL"}) {
        SCOPED_TRACE(name);
        char failName[16] = "";
        kyr::HMODULE module = nullptr;
        EXPECT_EQ(kyr::LoadModule(failName, sizeof failName, name, &module), kyr::ERROR_ACCESS_DENIED);
        EXPECT_STREQ(failName, "OUTSIDE");
        EXPECT_EQ(kyr::QueryModuleHandle("OUTSIDE", &module), kyr::ERROR_MOD_NOT_FOUND);
    }
}

// In code page 932 the bytes 0x95 0x5C are one character (表), 0x95 0x41 another (柊); neither
// holds a backslash or a letter.
TEST(ModuleNames, DoubleByteCharactersStayWholeInModuleNames) {
    kyr::testing::TestMachineOptions options;
    options.codepage = 932;
    kyr::testing::TestMachine machine(options);
    machine.MakeDir("C:\\KYR\\DLL");
    for (const char* file : {"表.DLL", "柊.DLL"})
        fs::copy_file(KYR_LIB_DIR "/kyr_test_answer_module.so", machine.HostPath("C:\\KYR\\DLL") + "/" + file);

    // A bare name is looked for along the library path.
    kyr::HMODULE hyo = nullptr, hiiragi = nullptr, known = nullptr;
    char failName[16] = "";
    ASSERT_EQ(kyr::LoadModule(failName, sizeof failName, "\x95\x5C", &hyo), kyr::NO_ERROR);
    EXPECT_EQ(CallAnswer(hyo), 42);
    ASSERT_EQ(kyr::LoadModule(failName, sizeof failName, "C:\\KYR\\DLL\\\x95\x41.DLL", &hiiragi), kyr::NO_ERROR);
    ASSERT_EQ(kyr::QueryModuleHandle("C:\\KYR\\DLL\\\x95\x5C.DLL", &known), kyr::NO_ERROR);
    EXPECT_EQ(known, hyo);
    ASSERT_EQ(kyr::QueryModuleHandle("\x95\x41", &known), kyr::NO_ERROR);
    EXPECT_EQ(known, hiiragi);
    // 0x95 0x61 is a third character, not 柊 in another case.
    EXPECT_EQ(kyr::QueryModuleHandle("\x95\x61", &known), kyr::ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(kyr::LoadModule(failName, sizeof failName, "\x95\x61", &known), kyr::ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(failName, "\x95\x61");
    EXPECT_EQ(kyr::LoadModule(failName, sizeof failName, "C:\\KYR\\NONE\\\x95\x5CX.DLL", &known), kyr::ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(failName, "\x95\x5CX");
    // A name cut to fit the buffer keeps whole characters.
    EXPECT_EQ(kyr::LoadModule(failName, 3, "A\x95\x61", &known), kyr::ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(failName, "A");
}

}  // namespace
