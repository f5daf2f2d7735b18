// Test support for the profile tests: a run's machine and state, and the lines the profile reader gives.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "vidbatch/common/run_fixture.h"
#include "vidbatch/profile/display_profile.h"
#include "vidbatch/profile/profile_execution.h"
#include "vidbatch/profile/line_reader.h"

class ProfileTest : public RunTest {
protected:
    explicit ProfileTest(const EnvironmentList& extra = {}) : RunTest(extra) {}
    ~ProfileTest() override { ResetProfileReader(); }

    // Every line ReadProfileLine gives for a file of these bytes, up to the end of the file,
    // read through a buffer of `size` bytes; a line too long for it shows as "<too long>"
    // followed by what the buffer got, a read failure as the line "<failed>".
    std::vector<std::string> ReadLines(const std::string& bytes, uint32_t size = PROFILE_LINE_SIZE) const {
        kyr::HFILE file = OpenWritten("C:\\LINES.DSP", bytes);
        ProfileInput input(file);
        std::vector<std::string> lines;
        std::vector<char> buffer(size);
        for (;;) {
            int32_t read = ReadProfileLine(input, buffer.data(), size);
            if (read == PROFILE_LINE_TOO_LONG) {
                lines.push_back("<too long>" + std::string(buffer.data()));
                continue;
            }
            if (read != 0) {
                lines.push_back("<failed>");
                break;
            }
            if (buffer[0] == '\0') break;
            lines.push_back(buffer.data());
        }
        kyr::CloseFile(file);
        ResetProfileReader();
        return lines;
    }
};

// A profile read from C:\SRC\P.DSP and executed, and the start-up files it changes.
class ProfileExecutionTest : public ProfileTest {
protected:
    ~ProfileExecutionTest() override { FreeDisplayProfile(profile); }

    // Reads `content` as the profile C:\SRC\P.DSP.
    void Load(const std::string& content) {
        FreeDisplayProfile(profile);
        profile = nullptr;
        machine.WriteFile("C:\\SRC\\P.DSP", content);
        ASSERT_EQ(ReadDsp("C:\\SRC\\P.DSP", &profile), 0);
    }

    uint32_t Execute(const std::string& content, uint32_t pass = 1) {
        Load(content);
        return profile != nullptr ? ExecuteProfile(profile, pass) : 99;
    }

    std::string ConfigSys() const { return machine.ReadFile("C:\\CONFIG.SYS"); }
    std::string Autoexec() const {
        return machine.Exists("C:\\AUTOEXEC.BAT") ? machine.ReadFile("C:\\AUTOEXEC.BAT") : "<none>";
    }

    DisplayProfile* profile = nullptr;
};

// The lines of a profile as "section/qualifiers/index/text" texts, in list order.
inline std::vector<std::string> DescribeLines(const DisplayProfile* profile) {
    std::vector<std::string> lines;
    for (const ProfileLine* line = profile->pFirstLine; line != nullptr; line = line->next)
        lines.push_back(std::to_string(line->ulSection) + "/" + std::to_string(line->ulQualifiers) + "/" +
                        std::to_string(line->ulIndex) + "/" + line->pszText);
    return lines;
}
