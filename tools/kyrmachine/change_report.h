// The change report: what differs between a machine's files at a snapshot and now.
//
//   added    C:\KYR\DLL\VDEMO.DLL (168 bytes)
//   replaced C:\CONFIG.SYS (12 -> 120 bytes)
//   removed  C:\KYR\OLD.TXT (12 bytes)
//   --- C:\CONFIG.SYS (before)
//   +++ C:\CONFIG.SYS (after)
//   @@ -1,2 +1,4 @@
//   ...
//   desktop profile C:\KYR\KYRSYS.INI
//   added   [DISPLAY] DEMODRIVER=VDEMO
//   changed [PM_DISPLAYDRIVERS] CURRENTDRIVER=VGA -> SVGA
//   removed [APP] KEY=OLDVALUE
//
// The file lines come first (added, then replaced, then removed, each by path), then a unified
// diff of every text configuration file that changed, came or went, then the entries of every
// desktop profile whose entries differ. "no changes" when nothing differs.
#pragma once
#include <string>

#include "tools/kyrmachine/machine_files.h"

// Leaves out of both lists the files of the drives that only one of them read (a diskette
// inserted or taken out meanwhile is no change of the machine); returns those drive letters.
std::string KeepCommonDrives(MachineFiles& before, MachineFiles& now);

// The whole report, each line ended by a line feed.
std::string ChangeReport(const MachineFiles& before, const MachineFiles& now);
