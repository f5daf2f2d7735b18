// The set-aside record that a run finds from an earlier one, sound or damaged, as one table: a
// sound line's old file is put back before the transfers; a line that names a file the
// installer does not make, one outside its target's directory, a cut line or one whose
// checksum does not hold is logged in one line, nothing it names is moved, it stays in the
// record and the run ends with 23.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/fault_medium.h"
#include "tests/scenario.h"

namespace {

using scenario::Machine;

const char kRecord[] = "C:\\KYR\\INSTALL\\VIDMOUNT.SET";
const char kOldFile[] = "C:\\KYR\\FLT\\OLD.DLL";
const char kOldBytes[] = "the old file, set aside";
const char kTargetBytes[] = "what stands at the target now";

// A record line as the installer writes it: names, tab, CRC-32 of the names in hex.
std::string Checksum(const std::string& bytes) {
    uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    char text[9];
    std::snprintf(text, sizeof text, "%08lX", crc & 0xFFFFFFFFUL);
    return text;
}
std::string Line(const std::string& temp, const std::string& target) {
    return temp + "\t" + target + "\t" + Checksum(temp + "\t" + target) + "\r\n";
}
// The lines with the record's closing line after them.
std::string Closed(const std::string& lines, size_t count) {
    std::string closing = "END\t" + std::to_string(count);
    return lines + closing + "\t" + Checksum(lines) + "\r\n";
}

struct RecordCase {
    const char* what;
    const char* temp;     // the file the record says the old file waits under (written first)
    const char* target;   // the file the record says it belongs at (written first)
    std::string record;
    bool putBack;         // the old file is moved back to the target
    int exitCode;
    std::string logLine;
};

class FaultSetAsideRecord : public ::testing::Test {
protected:
    FaultSetAsideRecord() {
        machine.AddDrive('D', "fixed");
        machine.Write("C:\\KYR\\INSTALL\\FLT.DSC", "FLT1 \"\" VGA 0 1 FLTKEY \"\" \"FLT DISK\" DISK1 \"\"\n");
        machine.Write("D:\\DRV\\DISK1\\FLT.DSP", ":KEY\r\nFLTKEY\r\n:FILES\r\nVFLT.SYS C:\\KYR\\FLT\r\n");
        machine.Write("D:\\DRV\\DISK1\\VFLT.SYS", faults::DriverBytes("VFLT.SYS", 2000));
        machine.Write(faults::kConfigSys, "BUFFERS=30\r\n");
    }

    Machine machine;
};

TEST_F(FaultSetAsideRecord, SoundLinesArePutBackAndDamagedOnesAreLoggedLeftAloneAndUndone) {
    const std::string sound = Line("C:\\KYR\\FLT\\0.TMP", kOldFile);
    auto NotUsed = [](const std::string& why) {
        return std::string("The set-aside record ") + kRecord + ", line 1, is not used: " + why +
               ". Nothing it names is moved.";
    };
    const RecordCase cases[] = {
        {"a sound line", "C:\\KYR\\FLT\\0.TMP", kOldFile, Closed(sound, 1), true, 0,
         std::string(kOldFile) + " is put back from C:\\KYR\\FLT\\0.TMP, where a run that ended early had set it aside."},
        {"a sound line of a release", "C:\\KYR\\INSTALL\\DISP$DW", kOldFile,
         Closed(Line("C:\\KYR\\INSTALL\\DISP$DW", kOldFile), 1), true, 0,
         std::string(kOldFile) + " is put back from C:\\KYR\\INSTALL\\DISP$DW, where a run that ended early had set it "
                                 "aside."},
        {"a sound line, the record cut after it: the line is used, the cut is named",
         "C:\\KYR\\FLT\\0.TMP", kOldFile, sound, true, 23,
         std::string("The set-aside record ") + kRecord + " is cut or changed: it ends after line 1 without its "
                                                          "closing line. An old file it named may not be put back."},
        {"a sound line, the closing line cut short", "C:\\KYR\\FLT\\0.TMP", kOldFile,
         Closed(sound, 1).substr(0, sound.size() + 9), true, 23,
         std::string("The set-aside record ") + kRecord + " is cut or changed: its closing line is cut short. An old "
                                                          "file it named may not be put back."},
        {"a foreign temporary", "C:\\KYR\\INSTALL\\FLT.DSC", faults::kConfigSys,
         Closed(Line("C:\\KYR\\INSTALL\\FLT.DSC", faults::kConfigSys), 1), false, 23,
         NotUsed("C:\\KYR\\INSTALL\\FLT.DSC is not a temporary name the installer makes (N.TMP, or "
                 "C:\\KYR\\INSTALL\\DISP$DW)")},
        {"a temporary on another directory", "C:\\KYR\\INSTALL\\0.TMP", faults::kConfigSys,
         Closed(Line("C:\\KYR\\INSTALL\\0.TMP", faults::kConfigSys), 1), false, 23,
         NotUsed("C:\\KYR\\INSTALL\\0.TMP is not in the directory of C:\\CONFIG.SYS")},
        {"a cut record", "C:\\KYR\\FLT\\0.TMP", kOldFile, sound.substr(0, sound.size() - 12), false, 23,
         NotUsed("it is cut short")},
        {"a bad checksum: the target edited", "C:\\KYR\\FLT\\0.TMP", "C:\\KYR\\FLT\\OTHER.DLL",
         Closed("C:\\KYR\\FLT\\0.TMP\tC:\\KYR\\FLT\\OTHER.DLL" + sound.substr(sound.rfind('\t')), 1), false, 23,
         NotUsed("its checksum does not hold")},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Machine> run = Machine::CopyOf(machine);
        const std::string tempBytes = run->Read(c.temp).empty() ? kOldBytes : run->Read(c.temp);
        run->Write(c.temp, tempBytes);
        run->Write(c.target, kTargetBytes);
        run->Write(kRecord, c.record);

        scenario::RunResult result = run->Vidbatch({"/PK:VGA", "/SK:None", "/S:D:\\DRV"});
        const std::vector<std::string> log = scenario::Lines(run->Read(faults::kLog));
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err << scenario::Joined(log);
        EXPECT_TRUE(scenario::HasLine(log, c.logLine)) << scenario::Joined(log);
        EXPECT_EQ(run->Read("C:\\KYR\\FLT\\VFLT.SYS"), faults::DriverBytes("VFLT.SYS", 2000)) << "the install goes on";
        if (c.putBack) {
            EXPECT_EQ(run->Read(c.target), tempBytes);
            EXPECT_FALSE(run->Exists(c.temp));
            EXPECT_FALSE(run->Exists(kRecord)) << "settled, the record goes";
        } else {
            EXPECT_EQ(run->Read(c.temp), tempBytes) << "nothing is moved";
            EXPECT_EQ(run->Read(c.target), kTargetBytes) << "nothing is moved";
            // The line stays in the record, so that the next run names it again.
            std::string firstLine = c.record.substr(0, c.record.find("\r\n"));
            EXPECT_EQ(run->Read(kRecord).rfind(firstLine, 0), 0u) << run->Read(kRecord);
        }
        if (c.exitCode == 23) {
            EXPECT_EQ(log.end()[-2].rfind("Vidmount finished, but not everything was installed: ", 0), 0u)
                << scenario::Joined(log);
        }
    }
}

}  // namespace
