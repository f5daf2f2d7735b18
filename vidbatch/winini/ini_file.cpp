// The text INI engine: loading a file into lines, indexed lookups of sections and keys, the
// changes, and the write-back that replaces the file in one step while it is still held.
#include "vidbatch/winini/ini_file.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/names.h"

kyr::HMTX hIniLock = nullptr;

bool CreateIniLock() {
    if (hIniLock != nullptr) return true;   // made once per process
    return kyr::CreateMutexSem(&hIniLock) == kyr::NO_ERROR;
}

namespace {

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

bool ByOrder(const IniLine* line, uint64_t order) {
    return line->ulOrder < order;
}

void AddToBucket(std::vector<IniLine*>& bucket, IniLine* line) {
    bucket.insert(std::lower_bound(bucket.begin(), bucket.end(), line->ulOrder, ByOrder), line);
}

template <typename Index>
void RemoveFromBucket(Index& index, const std::string& name, IniLine* line) {
    auto found = index.find(name);
    if (found == index.end()) return;
    std::vector<IniLine*>& bucket = found->second;
    auto at = std::lower_bound(bucket.begin(), bucket.end(), line->ulOrder, ByOrder);
    if (at != bucket.end() && *at == line) bucket.erase(at);
    if (bucket.empty()) index.erase(found);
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
    (*header->keyIndex)[KeyIndexName(line->text)].push_back(line);
}

// Makes a line the last header of the file.
void AppendHeader(IniFile* file, IniLine* line) {
    line->fHeader = true;
    line->ulOrder = file->ulNextOrder++;
    line->keyIndex = std::make_unique<IniKeyIndex>();
    line->previousSibling = file->pLastSection;
    if (file->pLastSection != nullptr) {
        file->pLastSection->nextSibling = line;
    } else {
        file->pFirstSection = line;
    }
    file->pLastSection = line;
    file->sectionIndex[SectionIndexName(line->text)].push_back(line);
}

// True when the key part of a key line begins with `prefix`, without regard to case.
bool KeyBeginsWith(const IniLine* line, std::string_view prefix) {
    std::string_view text = line->text;
    std::string_view keyPart = text.substr(0, kyr::FindNameChar(text, "="));
    return keyPart.size() >= prefix.size() && kyr::EqualNameNoCase(keyPart.substr(0, prefix.size()), prefix);
}

// The first key line at or after `from` in its section's key list that matches `key`.
IniLine* MatchKeyFrom(IniLine* header, IniLine* from, uint64_t afterOrder, std::string_view key) {
    if (!key.empty() && key.back() == '=') {
        key.remove_suffix(1);
        for (IniLine* line = from; line != nullptr; line = line->nextSibling)
            if (KeyBeginsWith(line, key)) return line;
        return nullptr;
    }
    auto found = header->keyIndex->find(kyr::ToUpperName(key));
    if (found == header->keyIndex->end()) return nullptr;
    const std::vector<IniLine*>& bucket = found->second;
    auto at = std::lower_bound(bucket.begin(), bucket.end(), afterOrder, ByOrder);
    return at != bucket.end() ? *at : nullptr;
}

IniLine* FindKeyIn(IniLine* header, const char* key) {
    return MatchKeyFrom(header, header->pFirstKey, 0, key);
}

// Gives a key line a new text; its place stays, its index entry follows the new key.
void SetKeyText(IniLine* line, std::string text) {
    IniKeyIndex& index = *line->pSection->keyIndex;
    RemoveFromBucket(index, KeyIndexName(line->text), line);
    line->text = std::move(text);
    AddToBucket(index[KeyIndexName(line->text)], line);
}

// Appends a blank line, the header and the key line; on a failure removes what it added.
bool AppendSection(IniFile* file, const char* section, const std::string& keyLine) {
    IniLine* before = file->pLastLine;
    if (AddIniLine(file, "") && AddIniLine(file, section) && AddIniLine(file, keyLine)) return true;
    while (file->pLastLine != before) UnlinkIniLine(file, file->pLastLine);
    return false;
}

void FreeLines(IniFile* file) {
    IniLine* line = file->pFirstLine;
    while (line != nullptr) {
        IniLine* next = line->next;
        delete line;
        line = next;
    }
    file->pFirstLine = file->pLastLine = nullptr;
    file->pFirstSection = file->pLastSection = nullptr;
    file->pCurrentSection = nullptr;
    file->sectionIndex.clear();
    file->ulNextOrder = 0;
}

}  // namespace

int32_t ReadIniLine(const std::string& content, size_t* position, std::string& text) {
    if (*position >= content.size()) return 0;
    const char* start = content.data() + *position;
    size_t window = std::min(INI_READ_SIZE, content.size() - *position);
    for (size_t i = 0; i < window; ++i) {
        switch (start[i]) {
            case '\r':
                text.assign(start, i);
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
    file->path = path;
    file->fModified = false;
    file->original = std::move(edit->content);
    size_t position = 0;
    std::string text;
    for (;;) {
        int32_t result = ReadIniLine(file->original, &position, text);
        if (result == 0) break;
        if (result < 0 || !AddIniLine(file, text)) {
            FreeLines(file);
            file->original.clear();
            return result;
        }
    }
    file->edit = std::move(edit);
    return 0;
}

bool AddIniLine(IniFile* file, const std::string& text) {
    bool header = !text.empty() && text[0] == '[';
    bool key = !header && !(!text.empty() && text[0] == ';') && kyr::FindNameChar(text, "=") != std::string::npos;
    if (key && file->pCurrentSection == nullptr) return false;
    IniLine* line = new IniLine;
    line->text = text;
    LinkAfter(file, file->pLastLine, line);
    if (header) {
        AppendHeader(file, line);
        file->pCurrentSection = line;
    } else if (key) {
        AppendKey(file, file->pCurrentSection, line);
    }
    return true;
}

bool InsertKeyLine(IniFile* file, const std::string& text) {
    IniLine* header = file->pCurrentSection;
    if (header == nullptr || (!text.empty() && text[0] == ';') || kyr::FindNameChar(text, "=") == std::string::npos)
        return false;
    IniLine* line = new IniLine;
    line->text = text;
    LinkAfter(file, header->pLastKey != nullptr ? header->pLastKey : header, line);
    AppendKey(file, header, line);
    return true;
}

IniLine* FindSection(IniFile* file, const char* name) {
    std::string_view wanted = name;
    IniLine* found = nullptr;
    if (!wanted.empty() && kyr::FindNameChar(wanted, "]") == wanted.size() - 1) {
        // A name whose only "]" ends it begins exactly the headers of the same index name.
        auto bucket = file->sectionIndex.find(kyr::ToUpperName(wanted));
        if (bucket != file->sectionIndex.end()) found = bucket->second.front();
    } else {
        for (IniLine* header = file->pFirstSection; header != nullptr && found == nullptr; header = header->nextSibling) {
            std::string_view text = header->text;
            if (text.size() >= wanted.size() && kyr::EqualNameNoCase(text.substr(0, wanted.size()), wanted))
                found = header;
        }
    }
    file->pCurrentSection = found;
    return found;
}

IniLine* FindKey(IniFile* file, const char* section, const char* key) {
    IniLine* header = FindSection(file, section);
    return header != nullptr ? FindKeyIn(header, key) : nullptr;
}

IniLine* FindNextKey(IniFile* /*file*/, IniLine* line, const char* key) {
    if (line == nullptr || !line->fKey) return nullptr;
    return MatchKeyFrom(line->pSection, line->nextSibling, line->ulOrder + 1, key);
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
        // A header never leaves key lines without their section.
        while (line->pFirstKey != nullptr) UnlinkIniLine(file, line->pFirstKey);
        (line->previousSibling != nullptr ? line->previousSibling->nextSibling : file->pFirstSection) =
            line->nextSibling;
        (line->nextSibling != nullptr ? line->nextSibling->previousSibling : file->pLastSection) =
            line->previousSibling;
        RemoveFromBucket(file->sectionIndex, SectionIndexName(line->text), line);
        if (file->pCurrentSection == line) file->pCurrentSection = nullptr;
    } else if (line->fKey) {
        IniLine* header = line->pSection;
        (line->previousSibling != nullptr ? line->previousSibling->nextSibling : header->pFirstKey) =
            line->nextSibling;
        (line->nextSibling != nullptr ? line->nextSibling->previousSibling : header->pLastKey) =
            line->previousSibling;
        RemoveFromBucket(*header->keyIndex, KeyIndexName(line->text), line);
    }
    (line->previous != nullptr ? line->previous->next : file->pFirstLine) = line->next;
    (line->next != nullptr ? line->next->previous : file->pLastLine) = line->previous;
    delete line;
}

bool SetIniValue(IniFile* file, const char* section, const char* key, const char* value) {
    if (file == nullptr || section == nullptr) return false;
    IniLockHold hold;
    bool done = false;
    if (key == nullptr) {
        done = RemoveSection(file, section);
    } else if (value == nullptr) {
        done = RemoveKey(file, section, key);
    } else {
        std::string text = std::string(key) + "=" + value;
        IniLine* header = FindSection(file, section);
        if (text.size() > INI_MAX_LINE || std::strlen(section) > INI_MAX_LINE) {
            // The engine could not load the file again.
            done = false;
        } else if (header == nullptr) {
            done = AppendSection(file, section, text);
        } else if (IniLine* line = FindKeyIn(header, key); line != nullptr) {
            SetKeyText(line, std::move(text));
            done = true;
        } else {
            done = InsertKeyLine(file, text);
        }
    }
    if (done) file->fModified = true;
    return done;
}

uint32_t CloseIniFile(IniFile* file, bool commit) {
    IniLockHold hold;
    uint32_t result = 0;
    if (commit && file->fModified && file->edit != nullptr) {
        std::string text;
        text.reserve(file->original.size() + 64);
        for (const IniLine* line = file->pFirstLine; line != nullptr; line = line->next) {
            text += line->text;
            text += "\r\n";
        }
        if (text != file->original) result = file->edit->Commit(text);
    }
    file->edit.reset();
    FreeLines(file);
    file->original.clear();
    file->original.shrink_to_fit();
    file->fModified = false;
    return result;
}
