// The long install that the fault tests interrupt, starve and get in the way of: a driver
// medium of three disks on drive D with every kind of profile section the installer carries
// out, on a machine whose start-up files, desktop profiles, INI.RC and Windows file list
// already hold something of their own.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/scenario.h"

namespace faults {

// KYR paths of what the long install writes.
constexpr char kLog[] = "C:\\KYR\\INSTALL\\VIDMOUNT.LOG";
constexpr char kConfigSys[] = "C:\\CONFIG.SYS";
constexpr char kAutoexec[] = "C:\\AUTOEXEC.BAT";
constexpr char kUserProfile[] = "C:\\KYR\\KYR.INI";
constexpr char kSystemProfile[] = "C:\\KYR\\KYRSYS.INI";
constexpr char kOtherProfile[] = "C:\\KYR\\FLT.INI";
constexpr char kIniRc[] = "C:\\KYR\\INI.RC";
constexpr char kWinFileList[] = "C:\\KYR\\INSTALL\\WINFILE.INS";
constexpr char kOldFont[] = "C:\\KYR\\FLT\\FLTSANS.FON";   // replaced by the install
constexpr char kDriver[] = "C:\\KYR\\FLT\\VFLT.DLL";       // unpacked by the install
constexpr char kPlainDriver[] = "C:\\KYR\\FLT\\VFLT.SYS";  // copied by the install
constexpr char kSystemIni[] = "C:\\KYR\\MDOS\\WINKYR\\SYSTEM.INI";
constexpr char kWinIni[] = "C:\\KYR\\MDOS\\WINKYR\\WIN.INI";

// Driver-like bytes: `size` of them, numbered lines so that they compress as drivers do.
std::string DriverBytes(const std::string& name, size_t size);

// Writes a packed file at a KYR path of the machine holding each (stored name, content).
void WritePacked(const scenario::Machine& machine, const std::string& kyrPath,
                 const std::vector<std::pair<std::string, std::string>>& entries);

// Puts the medium on drive D, the catalogue into C:\KYR\INSTALL and the machine's own files
// in place.
void PrepareLongInstall(const scenario::Machine& machine);

// Runs the installer over the medium: VIDBATCH.EXE /PK:VGA /SK:None /S:D:\DRV.
scenario::RunResult RunLongInstall(const scenario::Machine& machine,
                                   const std::map<std::string, std::string>& env = {});

// The start-up install: one disk on drive D whose profile (after `head`, profile lines such as
// a :RUN section) has 200 :CONFIG lines, two :DEL_CONFIG_LINE lines and 50 :AUTO_EXEC lines,
// over a CONFIG.SYS and an AUTOEXEC.BAT that hold some of their statements already. Run it
// with RunLongInstall.
void PrepareStartupInstall(const scenario::Machine& machine, const std::string& head = "");

// True for the relative snapshot path of the install log or the run result, which every run
// writes.
bool IsInstallLog(const std::string& relativePath);

}  // namespace faults
