// Fuzzes the text INI engine. Input: up to four changes, each a section, a key and a value
// (texts up to a NUL; an empty key or value means none), then the file's bytes. A file that
// loads must take the changes, write back, load again and show every value set; a file that
// does not load must stay as it was.
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/ascii.h"
#include "vidbatch/winini/ini_file.h"

namespace {

struct Change {
    std::string section, key, value;
};

bool PlainName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kyr::testing::TestMachine& machine = fuzz::UseMachine();
    CreateIniLock();
    fuzz::Input input(data, size);
    std::vector<Change> changes;
    for (int i = 0; i < 4; ++i) {
        Change change{"[" + input.Text() + "]", input.Text(), input.Text()};
        if (change.section.size() > 2) changes.push_back(change);
    }
    std::string bytes = input.Rest();
    const char kPath[] = "C:\\FUZZ.INI";
    machine.WriteFile(kPath, bytes);

    IniFile file;
    if (LoadIniFile(kPath, &file) != 0) {
        if (machine.ReadFile(kPath) != bytes) std::abort();
        return 0;
    }
    std::vector<const Change*> set;
    for (const Change& change : changes) {
        const char* key = change.key.empty() ? nullptr : change.key.c_str();
        const char* value = change.value.empty() ? nullptr : change.value.c_str();
        bool done = SetIniValue(&file, change.section.c_str(), key, value);
        // A key and section of plain name characters that the engine took must be found again.
        bool plain = key != nullptr && value != nullptr && PlainName(change.key) &&
                     PlainName(change.section.substr(1, change.section.size() - 2)) &&
                     change.value.find_first_of("\r\n\x1A") == std::string::npos;
        // A later removal takes what was set before it.
        if (done && key == nullptr) std::erase_if(set, [&](const Change* earlier) {
            return kyr::EqualNoCase(earlier->section, change.section);
        });
        // A removed key takes the values set before; a key that ends in "=" is a prefix, so
        // that setting or removing it takes every key it begins.
        bool prefix = key != nullptr && change.key.back() == '=';
        if (done && (prefix || (key != nullptr && value == nullptr))) std::erase_if(set, [&](const Change* earlier) {
            std::string name = prefix ? change.key.substr(0, change.key.size() - 1) : change.key;
            return kyr::EqualNoCase(earlier->section, change.section) &&
                   (prefix ? kyr::EqualNoCase(earlier->key.substr(0, name.size()), name)
                           : kyr::EqualNoCase(earlier->key, name));
        });
        if (done && plain) set.push_back(&change);
    }
    if (CloseIniFile(&file, true) != 0) std::abort();

    IniFile again;
    if (LoadIniFile(kPath, &again) != 0) std::abort();
    for (const Change* change : set) {
        IniLine* line = FindKey(&again, change->section.c_str(), change->key.c_str());
        if (line == nullptr) std::abort();
    }
    CloseIniFile(&again, false);
    return 0;
}
