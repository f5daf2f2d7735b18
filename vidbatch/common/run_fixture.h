// Test support: the temporary machine and fresh install state that a subsystem's tests of a
// run start from, with its log and small files and programs written onto the machine.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/resources.h"
#include "platform/testing/test_machine.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/resources/string_table.h"

using EnvironmentList = std::vector<std::pair<std::string, std::string>>;

inline kyr::testing::TestMachineOptions RunMachineOptions(const EnvironmentList& extra) {
    kyr::testing::TestMachineOptions options;
    options.environment.push_back({"XYZ", "1"});
    options.environment.push_back({"NEST", "%BOOTDRIVE%"});
    options.environment.push_back({"LONG", "123456"});
    for (const auto& variable : extra) options.environment.push_back(variable);
    return options;
}

class RunTest : public ::testing::Test {
protected:
    explicit RunTest(const EnvironmentList& extra = {}) : machine(RunMachineOptions(extra)) {
        kyr::SetProgramResources(kStringTable, kStringTableCount);
        g_state = InstallState{};
        g_state.pReadBuffer = static_cast<char*>(AllocMem(READ_BUFFER_SIZE));
        g_state.usAdapterPass = 1;
        machine.MakeDir("C:\\KYR\\INSTALL");
        machine.WriteFile("C:\\CONFIG.SYS", "");
    }
    ~RunTest() override {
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

    // A program for :RUN lines: a shell script at `path` (a KYR path) with this body.
    void WriteScript(const std::string& path, const std::string& body) const {
        machine.WriteFile(path, "#!/bin/sh\n" + body);
        std::filesystem::permissions(machine.HostPath(path), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
    }

    kyr::testing::TestMachine machine;
};

