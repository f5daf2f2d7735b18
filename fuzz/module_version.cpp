// Fuzzes the module-description reader and the version signature. Input: the bytes of a
// module file. Reading never fails in any other way than "no description", and a signature
// found names what stands between "@#" and its first colon.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "vidbatch/transfer/module_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kyr::testing::TestMachine& machine = fuzz::UseMachine();
    fuzz::Input input(data, size);
    std::string bytes = input.Rest();
    machine.WriteFile("C:\\FUZZ.DLL", bytes);
    std::string description;
    if (!ReadModuleDescription("C:\\FUZZ.DLL", description) && !description.empty()) std::abort();
    if (description.size() > 255) std::abort();

    for (const std::string& text : {description, bytes}) {
        VersionSignature signature = ParseVersionSignature(text);
        if (!signature.fPresent) {
            if (!signature.name.empty() || signature.ulMajor != 0 || signature.ulMinor != 0) std::abort();
            continue;
        }
        size_t start = text.find("@#");
        if (start == std::string::npos || text.compare(start + 2, signature.name.size(), signature.name) != 0)
            std::abort();
        if (signature.name.find(':') != std::string::npos) std::abort();
    }
    CompareVersions("C:\\FUZZ.DLL", "C:\\FUZZ.DLL");
    return 0;
}
