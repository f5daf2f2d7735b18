// The text INI engine: loading a file into lines, indexed lookups of sections and keys, the
// changes, and the write-back that replaces the file in one step while it is still held.
#include "vidbatch/winini/ini_file.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

#include "platform/ascii.h"
#include "platform/names.h"

kyr::HMTX hIniLock = nullptr;

bool CreateIniLock() {
    if (hIniLock != nullptr) return true;   // made once per process
    return kyr::CreateMutexSem(&hIniLock) == kyr::NO_ERROR;
}

void IniSectionIndex::Reserve(size_t count) {
    size_t size = 16;
    while (size < 2 * count) size *= 2;
    if (size <= slots_.size()) return;
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    for (const Slot& slot : old)
        if (slot.hash != 0) slots_[SlotOf(slot.hash)] = slot;
}

size_t IniSectionIndex::SlotOf(uint64_t hash) const {
    // The hash's bits mixed, so that names alike (most differ only in their last bytes) do
    // not crowd into neighbouring slots.
    uint64_t mixed = hash;
    mixed = (mixed ^ (mixed >> 33)) * 0xFF51AFD7ED558CCDu;
    mixed = (mixed ^ (mixed >> 33)) * 0xC4CEB9FE1A85EC53u;
    mixed ^= mixed >> 33;
    size_t mask = slots_.size() - 1;
    size_t at = static_cast<size_t>(mixed) & mask;
    while (slots_[at].hash != 0 && slots_[at].hash != hash) at = (at + 1) & mask;
    return at;
}

IniChain* IniSectionIndex::Find(uint64_t hash) {
    if (slots_.empty()) return nullptr;
    Slot& slot = slots_[SlotOf(hash)];
    return slot.hash == hash ? &slot.chain : nullptr;
}

IniChain& IniSectionIndex::Get(uint64_t hash) {
    if (2 * (used_ + 1) > slots_.size()) Reserve(used_ + 1);
    Slot& slot = slots_[SlotOf(hash)];
    if (slot.hash == 0) {
        slot.hash = hash;
        ++used_;
    }
    return slot.chain;
}

void IniSectionIndex::Clear() {
    slots_.clear();
    used_ = 0;
}

namespace {

// Sections of at most this many keys are searched key by key rather than through the index.
constexpr uint32_t INI_SCAN_KEYS = 16;

// Holds hIniLock for the life of a public engine call.
class IniLockHold {
public:
    IniLockHold() { kyr::RequestMutexSem(hIniLock, kyr::SEM_INDEFINITE_WAIT); }
    ~IniLockHold() { kyr::ReleaseMutexSem(hIniLock); }
    IniLockHold(const IniLockHold&) = delete;
    IniLockHold& operator=(const IniLockHold&) = delete;
};

// The index key of a key line: its text before the first "=", upper-cased.
std::string KeyIndexName(std::string_view text) {
    return kyr::ToUpperName(text.substr(0, kyr::FindNameChar(text, "=")));
}

// The index key of a header: its text up to and including the first "]", upper-cased.
std::string SectionIndexName(std::string_view text) {
    size_t close = kyr::FindNameChar(text, "]");
    return kyr::ToUpperName(close == std::string_view::npos ? text : text.substr(0, close + 1));
}

// The section index's key: a hash of the header's index name (SectionIndexName), folded as
// it goes so that no name is built. Only this number is kept, not the name: a header costs
// the index a few bytes, however long its name. Never 0, which marks a free slot.
uint64_t SectionHash(std::string_view text) {
    uint64_t hash = 0xCBF29CE484222325u;   // FNV-1a
    for (size_t at = 0; at < text.size();) {
        size_t length = kyr::NameCharLength(text, at);
        for (size_t i = 0; i < length; ++i) {
            char byte = length == 1 ? kyr::AsciiUpper(text[at]) : text[at + i];
            hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001B3u;
        }
        if (length == 1 && text[at] == ']') break;
        at += length;
    }
    return hash != 0 ? hash : 1;
}

// Puts a line into its chain by its order number (at the end, for a line just indexed).
void ChainLine(IniChain& chain, IniLine* line) {
    IniLine* after = chain.last;
    while (after != nullptr && after->ulOrder > line->ulOrder) after = after->previousSame;
    line->previousSame = after;
    line->nextSame = after != nullptr ? after->nextSame : chain.first;
    (line->nextSame != nullptr ? line->nextSame->previousSame : chain.last) = line;
    (after != nullptr ? after->nextSame : chain.first) = line;
}

// Takes a line out of its chain.
void UnchainLine(IniChain& chain, IniLine* line) {
    (line->previousSame != nullptr ? line->previousSame->nextSame : chain.first) = line->nextSame;
    (line->nextSame != nullptr ? line->nextSame->previousSame : chain.last) = line->previousSame;
    line->nextSame = line->previousSame = nullptr;
}


IniKeyName KeyNameOf(const IniLine* line) {
    return {line->pSection, KeyIndexName(line->text)};
}

// Takes a key line out of the key index; a name left without lines leaves the index.
void UnindexKey(IniFile* file, IniLine* line) {
    auto found = file->keyIndex.find(KeyNameOf(line));
    if (found == file->keyIndex.end()) return;
    UnchainLine(found->second, line);
    if (found->second.first == nullptr) file->keyIndex.erase(found);
}

// Puts a new line into the file order behind `anchor` (at the start without one).
void LinkAfter(IniFile* file, IniLine* anchor, IniLine* line) {
    line->previous = anchor;
    line->next = anchor != nullptr ? anchor->next : file->pFirstLine;
    if (line->next != nullptr) {
        line->next->previous = line;
    } else {
        file->pLastLine = line;
    }
    if (anchor != nullptr) {
        anchor->next = line;
    } else {
        file->pFirstLine = line;
    }
}

// Makes a line the last key line of a section's key list.
void AppendKey(IniFile* file, IniLine* header, IniLine* line) {
    line->fKey = true;
    line->pSection = header;
    line->ulOrder = file->ulNextOrder++;
    line->previousSibling = header->pLastKey;
    if (header->pLastKey != nullptr) {
        header->pLastKey->nextSibling = line;
    } else {
        header->pFirstKey = line;
    }
    header->pLastKey = line;
    ++header->ulKeyCount;
    if (header->fKeysIndexed) ChainLine(file->keyIndex[KeyNameOf(line)], line);
}

// Makes a line the last header of the file.
void AppendHeader(IniFile* file, IniLine* line) {
    line->fHeader = true;
    line->ulOrder = file->ulNextOrder++;
    line->previousSibling = file->pLastSection;
    if (file->pLastSection != nullptr) {
        file->pLastSection->nextSibling = line;
    } else {
        file->pFirstSection = line;
    }
    file->pLastSection = line;
    if (file->fIndexHeaders) ChainLine(file->sectionIndex.Get(SectionHash(line->text)), line);
}

// True for the text of a key line: not a header or a comment, and with an "=".
bool IsKeyText(std::string_view text) {
    return !text.empty() && text[0] != '[' && text[0] != ';' && kyr::FindNameChar(text, "=") != std::string::npos;
}

// True when the key part of a key line begins with `prefix`, without regard to case.
bool KeyBeginsWith(const IniLine* line, std::string_view prefix) {
    std::string_view text = line->text;
    std::string_view keyPart = text.substr(0, kyr::FindNameChar(text, "="));
    return keyPart.size() >= prefix.size() && kyr::EqualNameNoCase(keyPart.substr(0, prefix.size()), prefix);
}

// True when the key part of a key line is `key`, without regard to case.
bool KeyIs(const IniLine* line, std::string_view key) {
    std::string_view text = line->text;
    return kyr::EqualNameNoCase(text.substr(0, kyr::FindNameChar(text, "=")), key);
}

// Puts the key lines of a section into the file's key index.
void IndexKeys(IniFile* file, IniLine* header) {
    for (IniLine* line = header->pFirstKey; line != nullptr; line = line->nextSibling)
        ChainLine(file->keyIndex[KeyNameOf(line)], line);
    header->fKeysIndexed = true;
}

// The first key line of the section, `from` or after it in key order, that matches `key`.
IniLine* MatchKeyFrom(IniFile* file, IniLine* header, IniLine* from, std::string_view key) {
    if (from == nullptr) return nullptr;
    bool prefix = !key.empty() && key.back() == '=';
    if (prefix || (!header->fKeysIndexed && header->ulKeyCount <= INI_SCAN_KEYS)) {
        if (prefix) key.remove_suffix(1);
        for (IniLine* line = from; line != nullptr; line = line->nextSibling)
            if (prefix ? KeyBeginsWith(line, key) : KeyIs(line, key)) return line;
        return nullptr;
    }
    if (!header->fKeysIndexed) IndexKeys(file, header);
    auto found = file->keyIndex.find({header, kyr::ToUpperName(key)});
    if (found == file->keyIndex.end()) return nullptr;
    IniLine* line = found->second.first;
    while (line != nullptr && line->ulOrder < from->ulOrder) line = line->nextSame;
    return line;
}

IniLine* FindKeyIn(IniFile* file, IniLine* header, const char* key) {
    return MatchKeyFrom(file, header, header->pFirstKey, key);
}

// Gives a key line a new text; its place stays, its index entry follows the new key.
void SetKeyText(IniFile* file, IniLine* line, std::string text) {
    bool indexed = line->pSection->fKeysIndexed;
    if (indexed) UnindexKey(file, line);
    line->text = file->textStore.emplace_back(std::move(text));
    if (indexed) ChainLine(file->keyIndex[KeyNameOf(line)], line);
}

// Gives the lines of a section that has no line records yet their records, behind its header.
void ExpandSection(IniFile* file, IniLine* header) {
    if (header == nullptr || header->ulBodySize == 0) return;
    std::string_view body(header->text.data() + header->text.size() + 2, header->ulBodySize);
    header->ulBodySize = 0;
    IniLine* anchor = header;
    for (size_t start = 0; start < body.size();) {
        size_t end = body.find("\r\n", start);   // the bytes loaded hold no other CR
        IniLine& line = file->lineStore.Add();
        line.text = body.substr(start, end - start);
        LinkAfter(file, anchor, &line);
        if (IsKeyText(line.text)) AppendKey(file, header, &line);
        anchor = &line;
        start = end + 2;
    }
}

// Appends a blank line, the header and the key line; on a failure removes what it added.
bool AppendSection(IniFile* file, const char* section, const std::string& keyLine) {
    ExpandSection(file, file->pLastSection);
    IniLine* before = file->pLastLine;
    if (AddIniLine(file, "") && AddIniLine(file, section) && AddIniLine(file, keyLine)) return true;
    while (file->pLastLine != before) UnlinkIniLine(file, file->pLastLine);
    return false;
}

IniLine* NewLine(IniFile* file, std::string_view text) {
    IniLine& line = file->lineStore.Add();
    line.text = text;
    return &line;
}

// Appends a line whose text lives as long as the file; indexes it as AddIniLine says. The last
// section and the current one must have their line records.
bool AddStoredLine(IniFile* file, std::string_view text) {
    bool header = !text.empty() && text[0] == '[';
    bool key = IsKeyText(text);
    if (key && file->pCurrentSection == nullptr) return false;
    IniLine* line = NewLine(file, text);
    LinkAfter(file, file->pLastLine, line);
    if (header) {
        AppendHeader(file, line);
        file->pCurrentSection = line;
    } else if (key) {
        AppendKey(file, file->pCurrentSection, line);
    }
    return true;
}

void FreeLines(IniFile* file) {
    file->lineStore.Clear();
    file->textStore.clear();
    file->pFirstLine = file->pLastLine = nullptr;
    file->pFirstSection = file->pLastSection = nullptr;
    file->pCurrentSection = nullptr;
    file->sectionIndex.Clear();
    file->keyIndex.clear();
    file->fIndexHeaders = true;
    file->ulNextOrder = 0;
    file->tail = {};
}

// The key and the value of a key line: its text before and after the first "=".
std::pair<std::string, std::string> KeyAndValue(std::string_view text) {
    size_t equals = kyr::FindNameChar(text, "=");
    return {std::string(text.substr(0, equals)), std::string(text.substr(equals + 1))};
}

// Keeps a change of the file for the log.
void NoteChange(IniFile* file, ChangeKind kind, const std::string& where, const std::string& oldText,
                const std::string& newText) {
    file->changes.push_back({kind, file->path, where, oldText, newText});
}

// Calls `take` with each piece of the file's text, in order, each a view that lives until the
// file is closed: a line that still has its bytes loaded is one piece with its CR LF and the
// section bytes behind it, which lie there right after it; a new or changed line is its text
// and then its CR LF; the tail comes last.
template <typename Take>
void ForEachPiece(const IniFile* file, Take take) {
    const char* loaded = file->original.data();
    const char* loadedEnd = loaded + file->original.size();
    std::less<const char*> before;
    for (const IniLine* line = file->pFirstLine; line != nullptr; line = line->next) {
        const char* text = line->text.data();
        if (!before(text, loaded) && before(text, loadedEnd)) {
            take(std::string_view(text, line->text.size() + 2 + line->ulBodySize));
        } else {
            take(line->text);
            take(std::string_view("\r\n"));
        }
    }
    take(file->tail);
}

// True when the file's text is the bytes loaded, found without building it.
bool TextIsAsLoaded(const IniFile* file) {
    size_t offset = 0;
    bool same = true;
    ForEachPiece(file, [&](std::string_view piece) {
        if (!same) return;
        const char* at = file->original.data() + offset;
        same = piece.size() <= file->original.size() - offset &&
               (piece.data() == at || std::memcmp(piece.data(), at, piece.size()) == 0);
        offset += piece.size();
    });
    return same && offset == file->original.size();
}

// The pieces of the file's text gathered into writes of about this size: the new file is
// written without the whole new text ever being held beside the bytes loaded, and the buffer
// stays small beside the file (a write of this size costs the system no more per byte than
// a larger one).
constexpr size_t INI_WRITE_SIZE = 64u << 10;

// Writes the file's text to the new file.
kyr::ApiRet WritePieces(const IniFile* file, kyr::AtomicFile& out) {
    std::string gathered;
    gathered.reserve(INI_WRITE_SIZE);
    kyr::ApiRet rc = kyr::NO_ERROR;
    auto write = [&](std::string_view bytes) {
        if (rc == kyr::NO_ERROR && !bytes.empty()) rc = out.Write(bytes.data(), bytes.size());
    };
    ForEachPiece(file, [&](std::string_view piece) {
        if (gathered.size() + piece.size() > INI_WRITE_SIZE) {
            write(gathered);
            gathered.clear();
        }
        if (piece.size() >= INI_WRITE_SIZE) write(piece);
        else gathered += piece;
    });
    write(gathered);
    return rc;
}

}  // namespace

int32_t ReadIniLine(const std::string& content, size_t* position, std::string_view& text) {
    if (*position >= content.size()) return 0;
    const char* start = content.data() + *position;
    size_t window = std::min(INI_READ_SIZE, content.size() - *position);
    // The first CR, end mark or zero byte decides; each is looked for only in front of the
    // ones found before it.
    auto find = [start](char byte, size_t within) {
        const void* at = std::memchr(start, byte, within);
        return at != nullptr ? static_cast<size_t>(static_cast<const char*>(at) - start) : within;
    };
    size_t cr = find('\r', window);
    size_t mark = find('\x1A', cr);
    size_t zero = find('\0', mark);
    if (zero < mark) return -1;
    if (mark < cr) return 0;
    if (cr == window) return -1;
    // Written back, a lone CR would become CR LF and take the next byte with it.
    if (*position + cr + 1 >= content.size() || start[cr + 1] != '\n') return -1;
    text = std::string_view(start, cr);
    *position += cr + 2;
    return static_cast<int32_t>(window);
}

int32_t LoadIniFile(const char* path, IniFile* file) {
    if (path == nullptr || file == nullptr) return 1;
    IniLockHold hold;
    auto edit = std::make_unique<FileEdit>();
    if (edit->Open(path, kyr::Access::ReadWrite, kyr::OpenAction::OpenOnly) != kyr::NO_ERROR) return 1;
    if (edit->Read() != kyr::NO_ERROR) return -1;
    FreeLines(file);
    file->changes.clear();
    file->path = path;
    file->fModified = false;
    file->original = std::move(edit->content);
    file->fIndexHeaders = false;
    size_t sections = 0;
    size_t position = 0;
    std::string_view text;
    for (;;) {
        int32_t result = ReadIniLine(file->original, &position, text);
        if (result == 0) {
            file->tail = std::string_view(file->original).substr(std::min(position, file->original.size()));
            break;
        }
        // A section's lines get no records until the section is looked into.
        if (result > 0 && file->pLastSection != nullptr && (text.empty() || text[0] != '[')) {
            file->pLastSection->ulBodySize += text.size() + 2;
            continue;
        }
        if (result < 0 || !AddStoredLine(file, text)) {
            FreeLines(file);
            file->original.clear();
            return result;
        }
        if (!text.empty() && text[0] == '[') ++sections;
    }
    // The header index, made once for all the headers loaded.
    file->sectionIndex.Reserve(sections);
    for (IniLine* header = file->pFirstSection; header != nullptr; header = header->nextSibling)
        ChainLine(file->sectionIndex.Get(SectionHash(header->text)), header);
    file->fIndexHeaders = true;
    file->edit = std::move(edit);
    return 0;
}

bool AddIniLine(IniFile* file, const std::string& text) {
    ExpandSection(file, file->pLastSection);
    ExpandSection(file, file->pCurrentSection);
    std::string& stored = file->textStore.emplace_back(text);
    if (AddStoredLine(file, stored)) return true;
    file->textStore.pop_back();
    return false;
}

bool InsertKeyLine(IniFile* file, const std::string& text) {
    IniLine* header = file->pCurrentSection;
    if (header == nullptr || (!text.empty() && text[0] == ';') || kyr::FindNameChar(text, "=") == std::string::npos)
        return false;
    ExpandSection(file, header);
    IniLine* line = NewLine(file, file->textStore.emplace_back(text));
    LinkAfter(file, header->pLastKey != nullptr ? header->pLastKey : header, line);
    AppendKey(file, header, line);
    return true;
}

IniLine* FindSection(IniFile* file, const char* name) {
    std::string_view wanted = name;
    IniLine* found = nullptr;
    if (!wanted.empty() && kyr::FindNameChar(wanted, "]") == wanted.size() - 1) {
        // A name whose only "]" ends it begins exactly the headers of the same index name.
        std::string indexName = kyr::ToUpperName(wanted);
        if (IniChain* chain = file->sectionIndex.Find(SectionHash(wanted))) {
            found = chain->first;
            while (found != nullptr && SectionIndexName(found->text) != indexName) found = found->nextSame;
        }
    } else {
        for (IniLine* header = file->pFirstSection; header != nullptr && found == nullptr; header = header->nextSibling) {
            std::string_view text = header->text;
            if (text.size() >= wanted.size() && kyr::EqualNameNoCase(text.substr(0, wanted.size()), wanted))
                found = header;
        }
    }
    ExpandSection(file, found);
    file->pCurrentSection = found;
    return found;
}

IniLine* FindKey(IniFile* file, const char* section, const char* key) {
    IniLine* header = FindSection(file, section);
    return header != nullptr ? FindKeyIn(file, header, key) : nullptr;
}

IniLine* FindNextKey(IniFile* file, IniLine* line, const char* key) {
    if (line == nullptr || !line->fKey) return nullptr;
    return MatchKeyFrom(file, line->pSection, line->nextSibling, key);
}

bool RemoveSection(IniFile* file, const char* section) {
    IniLine* header = FindSection(file, section);
    if (header == nullptr) return false;
    UnlinkIniLine(file, header);
    file->pCurrentSection = nullptr;
    return true;
}

bool RemoveKey(IniFile* file, const char* section, const char* key) {
    IniLine* line = FindKey(file, section, key);
    bool removed = false;
    while (line != nullptr) {
        IniLine* next = FindNextKey(file, line, key);
        UnlinkIniLine(file, line);
        removed = true;
        line = next;
    }
    return removed;
}

void UnlinkIniLine(IniFile* file, IniLine* line) {
    if (line->fHeader) {
        // A header never leaves key lines without their section, nor its other lines unwritten.
        ExpandSection(file, line);
        while (line->pFirstKey != nullptr) UnlinkIniLine(file, line->pFirstKey);
        (line->previousSibling != nullptr ? line->previousSibling->nextSibling : file->pFirstSection) =
            line->nextSibling;
        (line->nextSibling != nullptr ? line->nextSibling->previousSibling : file->pLastSection) =
            line->previousSibling;
        if (IniChain* chain = file->sectionIndex.Find(SectionHash(line->text))) UnchainLine(*chain, line);
        if (file->pCurrentSection == line) file->pCurrentSection = nullptr;
    } else if (line->fKey) {
        IniLine* header = line->pSection;
        (line->previousSibling != nullptr ? line->previousSibling->nextSibling : header->pFirstKey) =
            line->nextSibling;
        (line->nextSibling != nullptr ? line->nextSibling->previousSibling : header->pLastKey) =
            line->previousSibling;
        --header->ulKeyCount;
        if (header->fKeysIndexed) UnindexKey(file, line);
    }
    (line->previous != nullptr ? line->previous->next : file->pFirstLine) = line->next;
    (line->next != nullptr ? line->next->previous : file->pLastLine) = line->previous;
    *line = IniLine{};
}

bool SetIniValue(IniFile* file, const char* section, const char* key, const char* value) {
    if (file == nullptr || section == nullptr) return false;
    IniLockHold hold;
    bool done = false;
    if (key == nullptr) {
        done = RemoveSection(file, section);
        if (done) NoteChange(file, ChangeKind::KeyRemoved, section, "", "");
    } else if (value == nullptr) {
        std::vector<std::pair<std::string, std::string>> removed;
        for (IniLine* line = FindKey(file, section, key); line != nullptr; line = FindNextKey(file, line, key))
            removed.push_back(KeyAndValue(line->text));
        done = RemoveKey(file, section, key);
        for (const auto& [name, old] : removed)
            if (done) NoteChange(file, ChangeKind::KeyRemoved, std::string(section) + " " + name, old, "");
    } else {
        std::string text = std::string(key) + "=" + value;
        IniLine* header = FindSection(file, section);
        std::string where = std::string(section) + " " + key;
        // A line the engine could not load again: too long, or holding a line end or an end
        // mark that would cut it into lines of other meaning.
        if (text.size() > INI_MAX_LINE || std::strlen(section) > INI_MAX_LINE ||
            std::strpbrk(text.c_str(), "\r\n\x1A") != nullptr || std::strpbrk(section, "\r\n\x1A") != nullptr) {
            done = false;
        } else if (header == nullptr) {
            done = AppendSection(file, section, text);
            if (done) NoteChange(file, ChangeKind::KeySet, where, "", value);
        } else if (IniLine* line = FindKeyIn(file, header, key); line != nullptr) {
            if (line->text != text) NoteChange(file, ChangeKind::KeySet, where, KeyAndValue(line->text).second, value);
            SetKeyText(file, line, std::move(text));
            done = true;
        } else {
            done = InsertKeyLine(file, text);
            if (done) NoteChange(file, ChangeKind::KeySet, where, "", value);
        }
    }
    if (done) file->fModified = true;
    return done;
}

uint32_t CloseIniFile(IniFile* file, bool commit) {
    IniLockHold hold;
    uint32_t result = 0;
    bool written = false;
    // The file is closed whatever happens below: its indexes are freed before the write-back,
    // which then holds no more than the bytes loaded, the line records and one write's worth.
    file->sectionIndex = {};
    file->keyIndex = {};
    if (commit && file->fModified && file->edit != nullptr && !TextIsAsLoaded(file)) {
        result = file->edit->Commit([file](kyr::AtomicFile& out) { return WritePieces(file, out); });
        written = result == 0;
    }
    // What was not written changed nothing.
    if (!written) file->changes.clear();
    file->edit.reset();
    FreeLines(file);
    file->original.clear();
    file->original.shrink_to_fit();
    file->fModified = false;
    return result;
}
