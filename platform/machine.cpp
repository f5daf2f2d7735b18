// The machine in use: reading machine.conf, laying its environment over the host's and
// loading it for every KYR program and every copy of the host layer.
#include "platform/machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>

#include <toml++/toml.h>

#include "platform/ascii.h"
#include "platform/host_file.h"
#include "platform/nls.h"
#include "platform/paths.h"

// Turns machine.conf into a Machine and makes it the one this process uses. ReadMachineConf()
// checks the bytes, parses them as TOML and lets the Read functions fill the structure; these
// throw BadEntry with the dotted key, which it turns into an error text. UseMachine() then stores
// the result in the globals, lays its variables over the process environment and sets up the
// current directories. RequireMachine() and EnsureMachine() run both steps under g_loadMutex: the
// first ends the process on failure, the second returns false and does not try again.
extern char** environ;

namespace kyr {

namespace {

namespace fs = std::filesystem;

Machine g_machine;
// Set only after g_machine is filled, so a thread that reads true without the mutex also sees the
// machine stored before it.
std::atomic<bool> g_haveMachine{false};
std::mutex g_loadMutex;
bool g_loadTried = false;   // EnsureMachine looks at the environment once

// A bad entry of machine.conf: the key (dotted, as in the file) and what is wrong with it.
struct BadEntry {
    std::string key;
    std::string problem;
};

const char* TypeName(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string: return "a string";
        case toml::node_type::integer: return "an integer";
        case toml::node_type::floating_point: return "a float";
        case toml::node_type::boolean: return "a boolean";
        case toml::node_type::table: return "a table";
        case toml::node_type::array: return "an array";
        default: return "a date or time";
    }
}

// Never returns, so the readers below may dereference as_string(), as_integer() and the like,
// which give null for a node of another type.
[[noreturn]] void WrongType(const toml::node& node, const std::string& key, const char* wanted) {
    throw BadEntry{key, std::string("expected ") + wanted + ", found " + TypeName(node)};
}

// A string holds no NUL: the host would end a path or a variable there.
std::string ReadString(const toml::node& node, const std::string& key) {
    if (!node.is_string()) WrongType(node, key, "a string");
    const std::string& text = node.as_string()->get();
    if (text.find('\0') != std::string::npos) throw BadEntry{key, "a string must not hold a NUL character"};
    return text;
}

// Both limits are allowed values. The check runs before the callers' narrowing casts, so 65536 for
// a 16-bit field becomes an error instead of being stored as 0.
int64_t ReadInteger(const toml::node& node, const std::string& key, int64_t low, int64_t high) {
    if (!node.is_integer()) WrongType(node, key, "an integer");
    int64_t value = node.as_integer()->get();
    if (value < low || value > high)
        throw BadEntry{key, std::to_string(value) + " is out of range (" + std::to_string(low) +
                                " to " + std::to_string(high) + ")"};
    return value;
}

bool ReadBoolean(const toml::node& node, const std::string& key) {
    if (!node.is_boolean()) WrongType(node, key, "a boolean");
    return node.as_boolean()->get();
}

// The reference points into the parsed document and is good only as long as that document lives.
const toml::table& ReadTable(const toml::node& node, const std::string& key) {
    if (!node.is_table()) WrongType(node, key, "a table");
    return *node.as_table();
}

// A drive letter written as a key or a value: one letter, either case.
char ReadDriveLetter(std::string_view text, const std::string& key) {
    // The length is tested first, so an empty key never reaches text[0].
    if (text.size() != 1 || AsciiUpper(text[0]) < 'A' || AsciiUpper(text[0]) > 'Z')
        throw BadEntry{key, "\"" + std::string(text) + "\" is not a drive letter (A to Z)"};
    return AsciiUpper(text[0]);
}

// Absolute and lexically normal, without a trailing slash (links are not followed).
std::string NormalHostPath(const fs::path& path) {
    // With /home/u as the current directory, "x/../y/" becomes "/home/u/y". The result no longer
    // depends on the current directory, and the size test below keeps "/" itself from being
    // emptied.
    std::string text = fs::absolute(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Only `path` is required; a missing `type` or `label` leaves the default of Drive. Whether the
// directory exists is not checked here.
Drive ReadDrive(char letter, const toml::table& table, const std::string& machineDir,
                const std::string& key) {
    Drive drive;
    drive.letter = letter;
    bool havePath = false;
    for (auto&& [name, node] : table) {
        std::string entryKey = key + "." + std::string(name.str());
        if (name == "path") {
            std::string path = ReadString(node, entryKey);
            if (path.empty()) throw BadEntry{entryKey, "must not be empty"};
            fs::path hostPath(path);
            // A relative path counts from the machine's directory, not from the current one: "c"
            // in the machine /home/u/.kyr gives /home/u/.kyr/c. `machineDir` therefore has to be
            // set before the drives are read.
            drive.hostRoot = NormalHostPath(hostPath.is_absolute() ? hostPath : fs::path(machineDir) / hostPath);
            havePath = true;
        } else if (name == "type") {
            std::string type = ReadString(node, entryKey);
            if (type == "fixed") drive.type = DriveType::Fixed;
            else if (type == "removable") drive.type = DriveType::Removable;
            else if (type == "remote") drive.type = DriveType::Remote;
            else throw BadEntry{entryKey, "\"" + type + "\" is not fixed, removable or remote"};
        } else if (name == "label") {
            drive.label = ReadString(node, entryKey);
            if (drive.label.size() > 11) throw BadEntry{entryKey, "a volume label has at most 11 characters"};
        } else {
            throw BadEntry{entryKey, "unknown key"};
        }
    }
    if (!havePath) throw BadEntry{key + ".path", "missing (every drive needs its host directory)"};
    return drive;
}

void ReadDrives(const toml::table& table, Machine& machine) {
    for (auto&& [name, node] : table) {
        std::string key = "drives." + std::string(name.str());
        char letter = ReadDriveLetter(name.str(), key);
        // TOML keys are case-sensitive, so "c" and "C" both get past the parser as separate
        // tables. Both become the letter C here, and the second is refused.
        if (machine.drives.count(letter) != 0) throw BadEntry{key, std::string("drive ") + letter + " is given twice"};
        machine.drives[letter] = ReadDrive(letter, ReadTable(node, key), machine.dir, key);
    }
}

// The column decides when several variables stand on one line, as in an inline table.
bool BeforeInFile(const toml::source_position& a, const toml::source_position& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
}

void ReadEnvironment(const toml::table& table, Machine& machine) {
    // The table iterates by name; the variables are kept in the order the file gives them.
    std::vector<std::pair<toml::source_position, std::pair<std::string, std::string>>> variables;
    for (auto&& [name, node] : table) {
        std::string variable(name.str());
        std::string key = "environment." + variable;
        // The explicit length 2 brings the NUL into the set; a plain literal would end before it.
        // setenv() takes neither an empty name nor one with "=".
        if (variable.empty() || variable.find_first_of(std::string_view("=\0", 2)) != std::string::npos)
            throw BadEntry{key, "is not a valid variable name"};
        variables.push_back({name.source().begin, {variable, ReadString(node, key)}});
    }
    std::stable_sort(variables.begin(), variables.end(),
                     [](const auto& a, const auto& b) { return BeforeInFile(a.first, b.first); });
    // The order matters to UseMachine(): of two names that differ only in case, the later one
    // stays.
    for (auto& entry : variables) machine.environment.push_back(std::move(entry.second));
}

// A key that is not given leaves its field as it was. Each range fits the type it is cast to, and
// since ReadInteger() works in 64 bits, 0xFFFFFFFF is a valid upper limit. A new field needs its
// own branch here, or its key is refused as unknown.
void ReadHardware(const toml::table& table, HardwareConfig& hw) {
    for (auto&& [name, node] : table) {
        std::string key = "hardware." + std::string(name.str());
        if (name == "xga_slot") hw.xgaSlot = static_cast<int>(ReadInteger(node, key, -1, 8));
        else if (name == "xga_id") hw.xgaId = static_cast<uint16_t>(ReadInteger(node, key, 0, 0xFFFF));
        else if (name == "xga_instance") hw.xgaInstance = static_cast<uint8_t>(ReadInteger(node, key, 0, 7));
        else if (name == "xga_display_id") hw.xgaDisplayId = static_cast<uint8_t>(ReadInteger(node, key, 0, 0xFF));
        else if (name == "adapter_8514") hw.adapter8514 = ReadBoolean(node, key);
        else if (name == "status_8514") hw.status8514 = static_cast<uint8_t>(ReadInteger(node, key, 0, 0xFF));
        else if (name == "oemhlp") hw.oemhlp = ReadBoolean(node, key);
        else if (name == "svga_vendor") hw.svgaVendor = static_cast<uint16_t>(ReadInteger(node, key, 0, 0xFFFF));
        else if (name == "svga_chip") hw.svgaChip = static_cast<uint16_t>(ReadInteger(node, key, 0, 0xFFFF));
        else if (name == "svga_memory") hw.svgaMemory = static_cast<uint32_t>(ReadInteger(node, key, 0, 0xFFFFFFFF));
        else if (name == "adapter_bits") hw.adapterBits = static_cast<uint8_t>(ReadInteger(node, key, 0, 0xFF));
        else if (name == "firmware_word") hw.firmwareWord = static_cast<uint16_t>(ReadInteger(node, key, 0, 0xFFFF));
        else if (name == "hw_config_flags") hw.hwConfigFlags = static_cast<uint32_t>(ReadInteger(node, key, 0, 0xFFFFFFFF));
        else throw BadEntry{key, "unknown key"};
    }
}

void ReadMachineTable(const toml::table& root, Machine& machine) {
    // Drives first, so that boot_drive can be checked against them whatever the key order.
    if (const toml::node* drives = root.get("drives")) ReadDrives(ReadTable(*drives, "drives"), machine);
    for (auto&& [name, node] : root) {
        if (name == "boot_drive") {
            machine.bootDrive = ReadDriveLetter(ReadString(node, "boot_drive"), "boot_drive");
        } else if (name == "codepage") {
            machine.codepage = static_cast<uint32_t>(ReadInteger(node, "codepage", 1, 65535));
            if (!CodePageSupported(machine.codepage))
                throw BadEntry{"codepage", "code page " + std::to_string(machine.codepage) + " is not known to the host"};
        } else if (name == "environment") {
            ReadEnvironment(ReadTable(node, "environment"), machine);
        } else if (name == "hardware") {
            // Fills the structure in place, so a [hardware] table with a single key changes that
            // one field alone.
            ReadHardware(ReadTable(node, "hardware"), machine.hardware);
        } else if (name != "drives") {
            throw BadEntry{std::string(name.str()), "unknown key"};
        }
    }
    // Runs even when the file gives no boot_drive, so the default letter has to be among the
    // drives too. Both sides are upper case by now: "d" with only [drives.c] present fails as
    // drive D.
    if (machine.drives.count(machine.bootDrive) == 0)
        throw BadEntry{"boot_drive", std::string("drive ") + machine.bootDrive + " is not in [drives]"};
}

// The whole file as bytes; false with the host's reason when it cannot be read.
bool ReadHostFile(const std::string& path, std::string& content, std::string& reason) {
    // A FIFO or a device in its place would block or never end: only a regular file is read.
    int fd = OpenRegularHostFile(path, O_RDONLY);
    if (fd < 0) {
        // Kept because the stat() below may change errno. The second look is needed because the
        // open reports a FIFO or a directory as EACCES, which would read as a lack of permission.
        int error = errno;
        struct stat status;
        reason = stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) ? "not a regular file"
                                                                               : std::strerror(error);
        return false;
    }
    content.clear();
    char buffer[8192];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        // A signal that arrives before any data is no failure; the read is simply repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            reason = std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) break;
        // Appending by length keeps NUL bytes, so the checks and the parser see the file as it is.
        content.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return true;
}

// Removes host variables that differ from `name` only in case: KYR has one variable per name.
void UnsetOtherCasings(const std::string& name) {
    // The names are copied first and removed afterwards, since unsetenv() moves the entries of
    // `environ` and would upset the walk over them. For "PATH", a host variable "Path" goes and
    // "PATH" itself stays.
    std::vector<std::string> others;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        std::string_view variable = text.substr(0, text.find('='));
        if (variable != name && EqualNoCase(variable, name)) others.emplace_back(variable);
    }
    for (const std::string& other : others) unsetenv(other.c_str());
}

// A message as standard error shows it: a NUL (of a quoted key, say) is written as the file
// writes it.
std::string Shown(const std::string& message) {
    std::string shown;
    for (char c : message) shown += c == '\0' ? std::string("\\u0000") : std::string(1, c);
    return shown;
}

// Reads into a local Machine, so a failure leaves g_machine and the environment untouched. Both
// callers hold g_loadMutex.
bool LoadFromEnvironment(std::string& error) {
    Machine machine;
    if (!ReadMachineConf(MachineDirFromEnvironment(), machine, error)) return false;
    UseMachine(machine);
    return true;
}

// TOML takes characters beyond ASCII only inside strings and comments. The parser's own test
// for whitespace goes wrong on some of them elsewhere, so such a file is refused before it is
// parsed: the place of the first one, or 0 when there is none.
size_t PlaceOfStrayCharacter(std::string_view text, size_t& line, size_t& column) {
    line = 1;
    column = 1;
    char quote = 0;          // the quote of the string the scan is in, if any
    bool triple = false;     // a multi-line string
    bool comment = false;
    for (size_t at = 0; at < text.size(); ++at, ++column) {
        char c = text[at];
        if (c == '\n') {
            ++line;
            // The loop's own increment makes this 1 for the first byte of the next line. Columns
            // count bytes, not characters.
            column = 0;
            comment = false;
            // A single-line string cannot go past its line, so an unclosed quote does not hide the
            // rest of the file from the scan; the error itself is left to the parser.
            if (!triple) quote = 0;
            continue;
        }
        if (comment) continue;
        if (quote != 0) {
            // A backslash escapes only within double quotes. In single quotes it is an ordinary
            // character, so 'C:\' ends at its second quote.
            if (c == '\\' && quote == '"') {
                ++at;
                ++column;
            } else if (c == quote && (!triple || text.substr(at, 3) == std::string(3, quote))) {
                // Passes two of the three quotes; the loop's increment takes the third. The
                // opening quotes below are stepped over the same way.
                if (triple) at += 2, column += 2;
                quote = 0;
                triple = false;
            }
            continue;
        }
        if (c == '#') {
            comment = true;
        } else if (c == '"' || c == '\'') {
            quote = c;
            triple = text.substr(at, 3) == std::string(3, c);
            if (triple) at += 2, column += 2;
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            return at + 1;
        }
    }
    return 0;
}

}  // namespace

bool ReadMachineConf(const std::string& dir, Machine& machine, std::string& error) {
    // Starts from the defaults, so nothing of an earlier machine remains. After a false return
    // `machine` may be partly filled and must not be used.
    machine = Machine{};
    // An empty `dir` means the current directory.
    machine.dir = NormalHostPath(dir.empty() ? fs::path(".") : fs::path(dir));
    std::string confPath = machine.dir + "/machine.conf";

    std::error_code ignored;
    // Tested separately so that a missing machine is told apart from a directory without a
    // readable machine.conf.
    if (!fs::is_directory(machine.dir, ignored)) {
        error = machine.dir + ": no machine here (the directory does not exist)";
        return false;
    }
    std::string content, reason;
    if (!ReadHostFile(confPath, content, reason)) {
        error = confPath + ": cannot read: " + reason;
        return false;
    }
    size_t line = 0, column = 0;
    if (PlaceOfStrayCharacter(content, line, column) != 0) {
        error = confPath + ":" + std::to_string(line) + ":" + std::to_string(column) +
                ": a character beyond ASCII outside a string or comment";
        return false;
    }
    try {
        // The path passed here only names the source; the text parsed is `content`, the same bytes
        // that were just scanned.
        toml::table root = toml::parse(content, confPath);
        ReadMachineTable(root, machine);
    } catch (const toml::parse_error& parseError) {
        const toml::source_position& at = parseError.source().begin;
        error = confPath + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " +
                std::string(parseError.description());
        return false;
    } catch (const BadEntry& bad) {
        error = Shown(confPath + ": " + bad.key + ": " + bad.problem);
        return false;
    }
    return true;
}

std::string MachineDirFromEnvironment() {
    const char* named = std::getenv("KYR_MACHINE");
    // An empty KYR_MACHINE counts as not set. Then HOME=/home/u gives /home/u/.kyr, and without
    // HOME the result is /.kyr.
    if (named != nullptr && named[0] != '\0') return named;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.kyr";
}

void UseMachine(const Machine& machine) {
    g_machine = machine;
    // Set before the steps below, so a CurrentMachine() call made during them returns at once
    // instead of locking g_loadMutex a second time.
    g_haveMachine = true;
    for (const auto& [name, value] : machine.environment) {
        // Also removes an entry set earlier in this loop: with "Path" and then "PATH" in the file,
        // only "PATH" is left.
        UnsetOtherCasings(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    UnsetOtherCasings("KYR_MACHINE");
    // Comes after the loop, so an entry of that name in [environment] cannot replace it. The
    // directory is absolute, so a program started from another directory still finds the same
    // machine.
    setenv("KYR_MACHINE", machine.dir.c_str(), 1);
    InitCurrentDirectories();
}

// Does not look at g_loadTried: after a failed EnsureMachine() it tries once more, and this time
// the reason is shown.
void RequireMachine() {
    std::lock_guard<std::mutex> lock(g_loadMutex);
    if (g_haveMachine) return;
    std::string error;
    if (!LoadFromEnvironment(error)) {
        std::string line = "kyr: " + error + "\n";
        // Written directly to the descriptor because _exit() does not flush stdio buffers. The
        // result is of no use, as the process ends either way.
        ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
        (void)ignored;
        _exit(125);
    }
}

bool HaveMachine() {
    return g_haveMachine;
}

bool EnsureMachine() {
    if (g_haveMachine) return true;
    std::lock_guard<std::mutex> lock(g_loadMutex);
    // Another thread may have loaded the machine while this one waited for the mutex.
    if (g_haveMachine) return true;
    if (g_loadTried) return false;
    // Set before the attempt, so a failure is remembered: later calls return false without reading
    // the file again, until UseMachine() or RequireMachine() provides a machine. The error text is
    // dropped.
    g_loadTried = true;
    std::string error;
    return LoadFromEnvironment(error);
}

const Machine& CurrentMachine() {
    // The result is ignored: when no machine can be loaded, the caller gets g_machine as it
    // stands, so HaveMachine() is the way to tell. The reference is to the global itself and shows
    // later changes.
    EnsureMachine();
    return g_machine;
}

void SetHardwareConfig(const HardwareConfig& hardware) {
    // Loads nothing and does not mark a machine as present. A later UseMachine() replaces the
    // whole of g_machine, this setting included, so it lasts only when made after the load.
    g_machine.hardware = hardware;
}

}  // namespace kyr
