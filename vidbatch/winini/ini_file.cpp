// The text INI engine: loading a file into lines, indexed lookups of sections and keys, the
// changes, and the write-back that replaces the file in one step while it is still held.
#include "vidbatch/winini/ini_file.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

#include "platform/names.h"

kyr::HMTX hIniLock = nullptr;

bool CreateIniLock() {
    if (hIniLock != nullptr) return true;   // made once per process
    return kyr::CreateMutexSem(&hIniLock) == kyr::NO_ERROR;
}

namespace {

// What a section of a large file takes at the least, as the header index expects it: room
// for a header this many bytes costs the index 8 bytes.
constexpr size_t INI_BYTES_PER_SECTION = 128;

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

// The section index's key for an index name. Only this number is kept, not the name: a
// header costs the index a few bytes, however long its name.
uint64_t SectionHash(const std::string& indexName) {
    return std::hash<std::string>()(indexName);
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

template <typename Index, typename Name>
void UnchainLine(Index& index, const Name& name, IniLine* line) {
    auto found = index.find(name);
    if (found == index.end()) return;
    IniChain& chain = found->second;
    (line->previousSame != nullptr ? line->previousSame->nextSame : chain.first) = line->nextSame;
    (line->nextSame != nullptr ? line->nextSame->previousSame : chain.last) = line->previousSame;
    line->nextSame = line->previousSame = nullptr;
    if (chain.first == nullptr) index.erase(found);
}

IniKeyName KeyNameOf(const IniLine* line) {
    return {line->pSection, KeyIndexName(line->text)};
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
    ChainLine(file->sectionIndex[SectionHash(SectionIndexName(line->text))], line);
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
    if (indexed) UnchainLine(file->keyIndex, KeyNameOf(line), line);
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
        IniLine& line = file->lineStore.emplace_back();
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
    IniLine& line = file->lineStore.emplace_back();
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
    file->lineStore.clear();
    file->textStore.clear();
    file->pFirstLine = file->pLastLine = nullptr;
    file->pFirstSection = file->pLastSection = nullptr;
    file->pCurrentSection = nullptr;
    file->sectionIndex.clear();
    file->keyIndex.clear();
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
// written without the whole new text ever being held beside the bytes loaded.
constexpr size_t INI_WRITE_SIZE = 1u << 20;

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
    for (size_t i = 0; i < window; ++i) {
        switch (start[i]) {
            case '\r':
                // Written back, a lone CR would become CR LF and take the next byte with it.
                if (*position + i + 1 >= content.size() || start[i + 1] != '\n') return -1;
                text = std::string_view(start, i);
                *position += i + 2;
                return static_cast<int32_t>(window);
            case '\x1A':
                return 0;
            case '\0':
                return -1;
            default:
                break;
        }
    }
    return -1;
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
    // Room in the header index for a section every INI_BYTES_PER_SECTION bytes, so that a
    // large file is not indexed again each time the index doubles.
    file->sectionIndex.reserve(file->original.size() / INI_BYTES_PER_SECTION);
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
    }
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
        auto bucket = file->sectionIndex.find(SectionHash(indexName));
        if (bucket != file->sectionIndex.end()) {
            found = bucket->second.first;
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
        UnchainLine(file->sectionIndex, SectionHash(SectionIndexName(line->text)), line);
        if (file->pCurrentSection == line) file->pCurrentSection = nullptr;
    } else if (line->fKey) {
        IniLine* header = line->pSection;
        (line->previousSibling != nullptr ? line->previousSibling->nextSibling : header->pFirstKey) =
            line->nextSibling;
        (line->nextSibling != nullptr ? line->nextSibling->previousSibling : header->pLastKey) =
            line->previousSibling;
        --header->ulKeyCount;
        if (header->fKeysIndexed) UnchainLine(file->keyIndex, KeyNameOf(line), line);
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
