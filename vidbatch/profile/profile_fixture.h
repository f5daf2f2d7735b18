// The temporary machine and fresh install state that the profile tests start from.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/resources.h"
#include "platform/testing/test_machine.h"
#include "vidbatch/install/helpers.h"
#include "vidbatch/install/install_state.h"
#include "vidbatch/profile/display_profile.h"
#include "vidbatch/profile/line_reader.h"
#include "vidbatch/resources/string_table.h"

using EnvironmentList = std::vector<std::pair<std::string, std::string>>;

inline kyr::testing::TestMachineOptions ProfileMachineOptions(const EnvironmentList& extra) {
    kyr::testing::TestMachineOptions options;
    options.environment.push_back({"XYZ", "1"});
    options.environment.push_back({"NEST", "%BOOTDRIVE%"});
    options.environment.push_back({"LONG", "123456"});
    for (const auto& variable : extra) options.environment.push_back(variable);
    return options;
}

class ProfileTest : public ::testing::Test {
protected:
    explicit ProfileTest(const EnvironmentList& extra = {}) : machine(ProfileMachineOptions(extra)) {
        kyr::SetProgramResources(kStringTable, kStringTableCount);
        g_state = InstallState{};
        g_state.pReadBuffer = static_cast<char*>(AllocMem(READ_BUFFER_SIZE));
        g_state.usAdapterPass = 1;
        machine.MakeDir("C:\\KYR\\INSTALL");
        machine.WriteFile("C:\\CONFIG.SYS", "");
    }
    ~ProfileTest() override {
        ResetProfileReader();
        FreeMem(g_state.pReadBuffer);
        g_state.pReadBuffer = nullptr;
    }

    // The installation log as written so far.
    std::string Log() const {
        return machine.Exists(g_state.szLogFile) ? machine.ReadFile(g_state.szLogFile) : "";
    }

    // Writes a file and opens it for reading.
    kyr::HFILE OpenWritten(const std::string& path, const std::string& bytes) const {
        machine.WriteFile(path, bytes);
        kyr::HFILE file = 0;
        uint32_t action = 0;
        EXPECT_EQ(kyr::OpenFile(path.c_str(), &file, &action, kyr::Access::Read, kyr::Share::DenyNone,
                                kyr::OpenAction::OpenOnly),
                  kyr::NO_ERROR);
        return file;
    }

    // Every line ReadProfileLine gives for a file of these bytes, up to the end of the file,
    // read through a buffer of `size` bytes; a line too long for it shows as "<too long>"
    // followed by what the buffer got, a read failure as the line "<failed>".
    std::vector<std::string> ReadLines(const std::string& bytes, uint32_t size = PROFILE_LINE_SIZE) const {
        kyr::HFILE file = OpenWritten("C:\\LINES.DSP", bytes);
        std::vector<std::string> lines;
        std::vector<char> buffer(size);
        for (;;) {
            int32_t read = ReadProfileLine(file, buffer.data(), size);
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

    // A program for :RUN lines: a shell script at `path` (a KYR path) with this body.
    void WriteScript(const std::string& path, const std::string& body) const {
        machine.WriteFile(path, "#!/bin/sh\n" + body);
        std::filesystem::permissions(machine.HostPath(path), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
    }

    kyr::testing::TestMachine machine;
};

// The lines of a profile as "section/qualifiers/index/text" texts, in list order.
inline std::vector<std::string> DescribeLines(const DisplayProfile* profile) {
    std::vector<std::string> lines;
    for (const ProfileLine* line = profile->pFirstLine; line != nullptr; line = line->next)
        lines.push_back(std::to_string(line->ulSection) + "/" + std::to_string(line->ulQualifiers) + "/" +
                        std::to_string(line->ulIndex) + "/" + line->pszText);
    return lines;
}
