// Test support: scripted stand-ins for the unpack program, installed as C:\KYR\UNPACK.EXE on
// the test machine (found along PATH under both of the names the installer starts it by).
#pragma once
#include <string>

#include "vidbatch/common/run_fixture.h"

// Shell text that gives the host path of a KYR path written in canonical case, and the
// source's own name.
inline const char* kHostFunction =
    "PATH=/usr/local/bin:/usr/bin:/bin\n"   // the KYR environment's PATH names KYR directories
    "host() { d=$(printf '%s' \"$1\" | cut -c1 | tr 'A-Z' 'a-z'); "
    "r=$(printf '%s' \"$1\" | cut -c3- | tr '\\\\' '/'); printf '%s/drive_%s%s' \"$KYR_MACHINE\" \"$d\" \"$r\"; }\n"
    "name=${1##*\\\\}\n";

// What the stand-in does for the listing ($1 SOURCE, $2 "/SHOW"): a banner and no "->" line,
// as the real program answers for a plain file.
inline const char* kPlainListing = "printf 'UNPACK test stand-in\\r\\n'\n";

// What it does for the unpack run ($1 SOURCE, $2 TARGET): the real program's answer for a
// plain file, which is copied into the target directory under its own name.
inline const char* kPlainRun =
    "printf 'UNPACK test stand-in\\r\\n'\n"
    "if cp \"$(host \"$1\")\" \"$(host \"$2\")/$name\"; then\n"
    "  printf '%s\\r\\n' \"- $2\\\\$name\" ' 1 file unpacked.'\n"
    "else\n"
    "  printf 'SYS0005: Access is denied.\\r\\n'\n"
    "fi\n";

class UnpackTest : public RunTest {
protected:
    UnpackTest() { machine.MakeDir("C:\\KYR\\DLL"); }

    // Installs the stand-in with these two parts.
    void InstallUnpack(const std::string& listing = kPlainListing, const std::string& run = kPlainRun) const {
        WriteScript("C:\\KYR\\UNPACK.EXE", std::string(kHostFunction) + "if [ \"$2\" = /SHOW ]; then\n" + listing +
                                               "exit 0\nfi\n" + run);
    }

    // A text the engine handed back, taken over and freed.
    static std::string Taken(char*& text) {
        std::string taken = text != nullptr ? text : "<none>";
        FreeMem(text);
        text = nullptr;
        return taken;
    }
};
