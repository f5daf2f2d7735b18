// The demo: the bundled medium installs on a fresh machine as the README says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/scenario.h"

namespace {

TEST(Demo, BundledMediumInstalls) {
    std::string build = std::string(KYR_BIN_DIR) + "/..";
    std::string output = build + "/demo-output.txt";
    int status = std::system(("'" + std::string(KYR_SOURCE_DIR) + "/scripts/demo' '" + build + "' >'" + output +
                              "' 2>&1")
                                 .c_str());
    std::string shown = scenario::ReadHostFile(output);
    ASSERT_EQ(status, 0) << shown;
    std::string configSys = scenario::ReadHostFile(build + "/demo-machine/drive_c/CONFIG.SYS");
    EXPECT_EQ(configSys,
              "DEVICE=C:\\KYR\\DEMO\\VDEMO.SYS\r\nSET PATH=C:\\KYR\\DEMO\r\nLIBPATH=C:\\KYR\\DEMO\r\n"
              "SET DEMO_SETUP=DONE\r\n");
    EXPECT_EQ(scenario::ReadHostFile(build + "/demo-machine/drive_c/AUTOEXEC.BAT"),
              "SET DEMO_DISPLAY=VGA\r\nREM Demo display driver installed\r\n\x1A");
    std::string c = build + "/demo-machine/drive_c";
    EXPECT_EQ(scenario::ReadHostFile(c + "/KYR/DEMO/VDEMO.SYS"),
              scenario::ReadHostFile(std::string(KYR_SOURCE_DIR) + "/examples/demo-medium/DRV/DISK1/VDEMO.SYS"));
    EXPECT_EQ(scenario::ReadHostFile(c + "/KYR/DLL/VDEMO.DLL"),
              scenario::ReadHostFile(std::string(KYR_SOURCE_DIR) + "/examples/demo-drivers/VDEMO.DLL"));
    EXPECT_EQ(scenario::ReadHostFile(c + "/KYR/MDOS/WINKYR/SYSTEM.INI"),
              "[boot]\r\nshell=progman.exe\r\ndisplay.drv=vdemo.drv\r\n");
    EXPECT_NE(shown.find("== C:\\KYR\\KYRSYS.INI, application DISPLAY\nVDEMO\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Vidmount After Child Application"), std::string::npos) << shown;
}

}  // namespace
