// The text INI engine: a Windows-environment INI file held in memory as its lines, with the
// lookups, changes and the one-step write-back, and the engine's process-private lock.
#pragma once
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/threads.h"
#include "vidbatch/common/file_edit.h"
#include "vidbatch/console/change_log.h"

extern kyr::HMTX hIniLock;

// Creates hIniLock, unowned. Returns true when the lock exists.
bool CreateIniLock();

// One line of a loaded file, without its line end.
struct IniLine {
    IniLine* next = nullptr;              // file order
    IniLine* previous = nullptr;
    IniLine* nextSibling = nullptr;       // header: next header; key line: next key of its section
    IniLine* previousSibling = nullptr;
    IniLine* pFirstKey = nullptr;         // header: its section's first and last key lines
    IniLine* pLastKey = nullptr;
    IniLine* pSection = nullptr;          // key line: the header of its section
    IniLine* nextSame = nullptr;          // the next and previous line of the same index name
    IniLine* previousSame = nullptr;
    std::string_view text;                // into the bytes loaded, or a text of the file's own
    bool fHeader = false;
    bool fKey = false;
    bool fKeysIndexed = false;            // header: its key lines are in the file's key index
    uint32_t ulKeyCount = 0;              // header: how many key lines the section has
    // Header: the bytes of its section's lines that have no records yet, each with its CR LF,
    // lying in the bytes loaded right behind the header's own line end. A section gets its
    // line records only when it is looked into; the others are written back as these bytes.
    size_t ulBodySize = 0;
    // Key lines of a section and headers of a file only ever join at the end of their list,
    // so this number, given when the line is indexed, orders each of those lists.
    uint64_t ulOrder = 0;
};

// The lines of one index name, in order, chained through nextSame and previousSame.
struct IniChain {
    IniLine* first = nullptr;
    IniLine* last = nullptr;
};

// A key line's index name: its section's header and its upper-cased key (the text before the
// first "=").
struct IniKeyName {
    const IniLine* section;
    std::string key;
    bool operator==(const IniKeyName& other) const = default;
};
struct IniKeyNameHash {
    size_t operator()(const IniKeyName& name) const {
        return std::hash<std::string>()(name.key) ^ (std::hash<const void*>()(name.section) * 0x9E3779B97F4A7C15u);
    }
};

// Headers by the hash of their index name, in one flat table probed in order: a slot holds a
// hash and the chain of headers of that hash. A chain left empty keeps its slot, so that no
// probe sequence is cut. The table is at most half full: it doubles before it would be more.
class IniSectionIndex {
public:
    // Room for `count` hashes without growing.
    void Reserve(size_t count);
    // The chain of a hash, or none.
    IniChain* Find(uint64_t hash);
    // The chain of a hash, made empty when there was none.
    IniChain& Get(uint64_t hash);
    void Clear();

private:
    struct Slot {
        uint64_t hash = 0;   // 0: free (no hash is kept as 0)
        IniChain chain;
    };
    size_t SlotOf(uint64_t hash) const;
    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// Records that keep their address for as long as the store lives, made in blocks that grow
// with the store, so that a large file costs few allocations. A block's records are all
// made (and their memory touched) when it is, so the blocks stop growing while small: the
// records made and not yet used stay a small part of a file's.
template <typename T>
class StableStore {
public:
    T& Add() {
        if (blocks_.empty() || used_ == blockSize_) {
            blockSize_ = blocks_.empty() ? 32 : std::min<size_t>(blockSize_ * 2, 512);
            blocks_.push_back(std::make_unique<T[]>(blockSize_));
            used_ = 0;
        }
        return blocks_.back()[used_++];
    }
    void Clear() {
        blocks_.clear();
        used_ = blockSize_ = 0;
    }

private:
    std::vector<std::unique_ptr<T[]>> blocks_;
    size_t blockSize_ = 0;
    size_t used_ = 0;
};

// One loaded file. The caller owns the record; after CloseIniFile it may free it.
struct IniFile {
    IniFile* next = nullptr;              // free for the caller's list of open files
    std::unique_ptr<FileEdit> edit;       // open, others may only read, from load to close
    std::string path;                     // the path the file was loaded from
    // The bytes as loaded: the lines' texts lie in them until changed, and the write-back takes
    // every unchanged line and section from them (and leaves a text equal to them unwritten).
    std::string original;
    // The end mark's line, the mark and every byte after it: no lines of the file, written
    // back as they were.
    std::string_view tail;
    bool fModified = false;               // set by every successful SetIniValue
    std::vector<Change> changes;          // what SetIniValue changed; after CloseIniFile, what was written
    IniLine* pFirstLine = nullptr;
    IniLine* pLastLine = nullptr;
    IniLine* pFirstSection = nullptr;     // headers in file order
    IniLine* pLastSection = nullptr;
    IniLine* pCurrentSection = nullptr;   // the cursor new key lines go into
    uint64_t ulNextOrder = 0;
    // Where the lines and the texts of new and changed lines live until the file is closed,
    // so that a load costs no allocation per line; an unlinked line stays here, emptied.
    StableStore<IniLine> lineStore;
    std::deque<std::string> textStore;
    // Headers by the hash of their upper-cased name up to and including the first "]" (a
    // chain may hold names of the same hash), and the key lines of large sections by section
    // and key, so that no lookup walks the file or a large section. A small section is
    // searched directly; it is indexed once it grows. The header index is built once the
    // whole file is loaded, sized for its headers.
    IniSectionIndex sectionIndex;
    bool fIndexHeaders = true;            // clear while a load collects the headers
    std::unordered_map<IniKeyName, IniChain, IniKeyNameHash> keyIndex;
};

// The longest line text a file may hold: the text, its carriage return and the byte after it
// must fit into one read of 1023 bytes.
constexpr size_t INI_READ_SIZE = 1023;
constexpr size_t INI_MAX_LINE = INI_READ_SIZE - 1;

// Loads the file into the record and keeps it open, others denied writing. 0 when loaded;
// 1 without path or record or when the file cannot be opened (missing, read-only, held for
// writing by another program); -1 when it cannot be read or a line has no CR LF end (a lone
// CR included), is longer than INI_MAX_LINE or holds a zero byte; a positive value when a key line stands before the
// first section header. Nothing stays open after a failed load.
int32_t LoadIniFile(const char* path, IniFile* file);

// Reads the line that starts at `*position` of `content`, as one read of INI_READ_SIZE bytes
// would see it, sets `text` to its characters within `content` and moves `*position` behind
// its CR LF. The bytes the read covered (positive); 0 at the end of the text or at a 0x1A end
// mark (`*position` then stays at the start of the mark's line); -1 when a zero byte comes
// first, no line end lies within the read, or a carriage return is not followed by a line
// feed (a file of lone CRs would come back with other line ends and lines).
int32_t ReadIniLine(const std::string& content, size_t* position, std::string_view& text);

// Appends a line at the end of the file and indexes it by its kind: "[" starts a header (it
// becomes the current section), ";" a comment, a line with "=" is a key line of the current
// section, anything else stays unindexed. False for a key line while no section exists.
bool AddIniLine(IniFile* file, const std::string& text);

// Sets a value: without a key removes the section, without a value removes every line of the
// key (each kept in `changes`, as is every value set that changes a line), otherwise replaces the first line of the key, adds it behind the section's last key,
// or appends a blank line, the section and the key at the end of the file. `section` is the
// whole header ("[boot]"). True on success; a failure changes nothing. A line or header longer
// than INI_MAX_LINE is refused, since the file could not be loaded again.
bool SetIniValue(IniFile* file, const char* section, const char* key, const char* value);

// Adds a key line to the current section, behind its last key line (behind the header when it
// has none). False when there is no current section or the text begins with ";" or lacks "=".
bool InsertKeyLine(IniFile* file, const std::string& text);

// The first header whose text begins with `name` (compared without regard to case), or none;
// it becomes the current section either way.
IniLine* FindSection(IniFile* file, const char* name);

// The first key line of the section whose key is `key` (without regard to case, no blanks
// around the "="). A key ending in "=" is a prefix: any key that begins with it matches.
IniLine* FindKey(IniFile* file, const char* section, const char* key);

// The next key line of the same section after `line` that matches `key` as FindKey does.
IniLine* FindNextKey(IniFile* file, IniLine* line, const char* key);

// Removes the header and the key lines of the section (its other lines stay, then following
// the section before it). False when there is no such section.
bool RemoveSection(IniFile* file, const char* section);

// Removes every key line of the key in the section. False when none was removed.
bool RemoveKey(IniFile* file, const char* section, const char* key);

// Takes the line out of the file order, its sibling list and the indexes, and frees it.
void UnlinkIniLine(IniFile* file, IniLine* line);

// With `commit` and a changed file, writes the lines, each ended by CR LF, and the tail behind
// them beside the file and renames the new file into place (keeping its attributes) while the
// file is still held; a text equal to the bytes loaded is not written. Then closes the file
// and frees the lines; `changes` keeps what the write made real and is empty when nothing was
// written. 0, or the system error number of the failed write-back (the file is then as it was).
uint32_t CloseIniFile(IniFile* file, bool commit);
