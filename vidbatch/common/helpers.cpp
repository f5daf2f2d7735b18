// Memory blocks, owned texts, path existence and path joining for every subsystem.
#include "vidbatch/common/helpers.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "vidbatch/common/install_state.h"

// Supplies memory blocks, owned text copies and path handling for double-byte text; running out of
// memory ends the process. The path functions share the table g_state.abDbcsLead, which marks the
// bytes that start a two-byte character, so that a backslash value in the second byte is not taken
// for a path separator. With an all-zero table every byte counts as a character of its own.
void Beep() {
    kyr::Beep(1200, 175);
}

void OutOfMemory() {
    Beep();
    kyr::ExitProcess(6);
}

void* AllocMem(size_t size) {
    if (size == 0) return nullptr;
    // Rounds up to the next multiple of 16 above size: 15 asks for 16 bytes, 16 for 32.
    void* block = std::malloc((size / 16 + 1) * 16);
    if (block == nullptr) OutOfMemory();
    return block;
}

void FreeMem(void* block) {
    std::free(block);
}

char* DupString(const char* text) {
    size_t length = std::strlen(text);
    char* copy = static_cast<char*>(AllocMem(length + 1));
    std::memcpy(copy, text, length + 1);
    return copy;
}

void CopyText(char* field, size_t size, const char* text) {
    if (size == 0) return;
    size_t length = BoundedLength(text, size - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

std::string QualifiedPath(const char* path) {
    char full[CCHMAXPATH];
    if (kyr::QueryFullPath(path, full, sizeof full) != kyr::NO_ERROR) return path;
    return full;
}

void SetMsgInsert(const char* text) {
    CopyText(g_state.szMsgInsert, sizeof g_state.szMsgInsert, text);
}

bool FileExists(const char* path) {
    uint32_t attributes = 0;
    return kyr::QueryPathAttributes(path, &attributes) == kyr::NO_ERROR;
}

namespace {

bool IsLeadByte(char c) {
    return g_state.abDbcsLead[static_cast<unsigned char>(c)] != 0;
}

// Calls `visit` with the index of each character's first byte and whether it is a single byte.
template <typename Visit>
void ForEachCharacter(const char* text, Visit visit) {
    for (size_t i = 0; text[i] != '\0'; ++i) {
        // A lead byte right before the NUL counts as single; otherwise the extra step below would
        // jump over the terminator.
        bool single = !IsLeadByte(text[i]) || text[i + 1] == '\0';
        visit(i, single);
        if (!single) ++i;
    }
}

// Index of the last backslash character of a text; npos when it holds none.
size_t LastBackslash(const char* text) {
    size_t last = std::string::npos;
    ForEachCharacter(text, [&](size_t i, bool single) {
        if (single && text[i] == '\\') last = i;
    });
    return last;
}

}  // namespace

bool IsTrailByte(const char* text, size_t index) {
    bool trail = false;
    // Walks from the start because a byte's role depends on those before it: lead, backslash gives
    // true for index 1, while lead, backslash, backslash gives false for index 2.
    for (size_t i = 0; i < index; ++i) {
        if (trail) {
            trail = false;
        } else if (IsLeadByte(text[i])) {
            trail = true;
        }
    }
    return trail;
}

bool HasDriveLetter(const char* path) {
    return path[0] != '\0' && path[1] == ':' && !IsLeadByte(path[0]);
}

bool EndsInBackslash(const char* text) {
    size_t length = std::strlen(text);
    return length > 0 && text[length - 1] == '\\' && !IsTrailByte(text, length - 1);
}

bool HasDoubleBackslash(const char* text) {
    bool previous = false;
    bool found = false;
    ForEachCharacter(text, [&](size_t i, bool single) {
        bool backslash = single && text[i] == '\\';
        found = found || (backslash && previous);
        previous = backslash;
    });
    return found;
}

void UpperCaseText(char* text) {
    ForEachCharacter(text, [&](size_t i, bool single) {
        // Trail bytes can have the values of lower-case letters and must stay as they are.
        if (single) text[i] = kyr::AsciiUpper(text[i]);
    });
}

void JoinPath(const char* name, const char* directory, char* out, size_t size) {
    if (size == 0) return;
    size_t limit = size - 1 < CCHMAXPATH - 1 ? size - 1 : CCHMAXPATH - 1;
    std::string joined = directory;
    if (!EndsInBackslash(directory)) joined += '\\';
    // The name's own drive and one leading backslash are dropped: C:\X joined to D:\A gives
    // D:\A\X.
    if (HasDriveLetter(name)) name += 2;
    if (name[0] == '\\') ++name;
    joined += name;
    if (joined.size() > limit) joined.resize(limit);
    // joined is complete by now, so out may be the same buffer as name or directory.
    std::memcpy(out, joined.c_str(), joined.size() + 1);
}

bool DirectoryOfPath(const char* path, char* out, size_t size) {
    if (size == 0) return false;
    std::string directory = path;
    size_t slash = LastBackslash(path);
    if (slash != std::string::npos) directory.resize(slash);
    // C:\FILE is cut to C:, which would mean the drive's current directory; the added backslash
    // makes it the root.
    if (directory.size() == 2 && directory[1] == ':') directory += '\\';
    if (directory.size() > size - 1) directory.resize(size - 1);
    std::memcpy(out, directory.c_str(), directory.size() + 1);
    // False means the path held no backslash, so no file name was cut off.
    return slash != std::string::npos;
}
