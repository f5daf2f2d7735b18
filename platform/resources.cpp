// The program's linked-in resources and the numbered messages of the system message file.
#include "platform/resources.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace kyr {

namespace {

// Registered once at start-up, before any thread but the main one runs.
const ResourceEntry* g_resources = nullptr;
size_t g_resourceCount = 0;

std::string MessagePrefix(uint32_t number) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "SYS%04u: ", number);
    return prefix;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The text of message `number` in the message file's content: lines of four digits, a blank
// and the text; blank lines and lines beginning with '#' hold none. The first line wins.
bool FindMessage(std::string_view content, uint32_t number, std::string_view& text) {
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() < 4 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]) || !IsDigit(line[3]))
            continue;
        if (line.size() > 4 && line[4] != ' ') continue;
        uint32_t lineNumber = static_cast<uint32_t>((line[0] - '0') * 1000 + (line[1] - '0') * 100 +
                                                    (line[2] - '0') * 10 + (line[3] - '0'));
        if (lineNumber != number) continue;
        text = line.size() > 5 ? line.substr(5) : std::string_view();
        return true;
    }
    return false;
}

// The text with %1..%9 replaced by the insertions (a missing one is left out), %n by a line
// break and %% by one percent sign.
std::string Expand(std::string_view text, const char* const* inserts, uint32_t insertCount) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] != '%') {
            out += text[i];
        } else if (next >= '1' && next <= '9') {
            uint32_t index = static_cast<uint32_t>(next - '1');
            if (index < insertCount && inserts != nullptr && inserts[index] != nullptr) out += inserts[index];
            ++i;
        } else if (next == 'n') {
            out += "\r\n";
            ++i;
        } else if (next == '%') {
            out += '%';
            ++i;
        } else {
            out += '%';
        }
    }
    return out;
}

}  // namespace

void SetProgramResources(const ResourceEntry* entries, size_t count) {
    g_resources = entries;
    g_resourceCount = entries == nullptr ? 0 : count;
}

ApiRet GetResource(uint32_t type, uint32_t id, const void** data, uint32_t* size) {
    if (data == nullptr) return ERROR_INVALID_PARAMETER;
    for (size_t i = 0; i < g_resourceCount; ++i) {
        if (g_resources[i].type != type || g_resources[i].id != id) continue;
        *data = g_resources[i].data;
        if (size != nullptr) *size = g_resources[i].size;
        return NO_ERROR;
    }
    return ERROR_RESOURCE_NOT_FOUND;
}

ApiRet FreeResource(const void* data) {
    // Resources stay in the program image; only a block GetResource gave out can be freed.
    for (size_t i = 0; i < g_resourceCount; ++i)
        if (g_resources[i].data == data) return NO_ERROR;
    return ERROR_INVALID_PARAMETER;
}

ApiRet GetSystemMessage(const char* const* inserts, uint32_t insertCount, char* buffer, uint32_t size,
                        uint32_t number, const char* file, uint32_t* length) {
    if (buffer == nullptr || length == nullptr || file == nullptr) return ERROR_INVALID_PARAMETER;
    *length = 0;
    std::string content;
    ApiRet readRc = ReadWholeFile(file, content);
    std::string message;
    ApiRet rc = NO_ERROR;
    std::string_view text;
    if (readRc != NO_ERROR) {
        bool missing = readRc == ERROR_FILE_NOT_FOUND || readRc == ERROR_PATH_NOT_FOUND;
        rc = ERROR_FILE_NOT_FOUND;
        message = MessagePrefix(rc) + "message file " + file + (missing ? " not found" : " cannot be read") +
                  " (message " + std::to_string(number) + ")";
    } else if (!FindMessage(content, number, text)) {
        rc = ERROR_MR_MID_NOT_FOUND;
        message = MessagePrefix(rc) + "message " + std::to_string(number) + " not found in " + file;
    } else {
        message = MessagePrefix(number) + Expand(text, inserts, insertCount);
    }
    // One byte stays free, so that a caller may end the text at the length it gets.
    if (size == 0) return ERROR_BUFFER_OVERFLOW;
    size_t placed = message.size() < size ? message.size() : size - 1;
    std::memcpy(buffer, message.data(), placed);
    *length = static_cast<uint32_t>(placed);
    if (placed < message.size() && rc == NO_ERROR) rc = ERROR_BUFFER_OVERFLOW;
    return rc;
}

}  // namespace kyr
