// Test support: the built profile library installed on a test machine.
#pragma once
#include <filesystem>
#include <string>

#include "platform/testing/test_machine.h"

enum class Library { Real, LackingOneExport };

// Copies a built library to a KYR path of the machine.
inline void InstallLibrary(const kyr::testing::TestMachine& machine, const std::string& kyrPath, Library library) {
    namespace fs = std::filesystem;
    const char* file = library == Library::Real ? "/deskseed.so" : "/deskseed_lacking.so";
    fs::path target = machine.HostPath(kyrPath);
    fs::create_directories(target.parent_path());
    fs::copy_file(std::string(KYR_LIB_DIR) + file, target, fs::copy_options::overwrite_existing);
}
