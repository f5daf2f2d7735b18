// Messages of the string table, the preloaded message table, error reports and notices.
#include "vidbatch/console/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/process.h"
#include "platform/resources.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/run_report.h"
#include "vidbatch/console/install_log.h"

namespace {

// Texts are stored 16 to a bundle, and bundles are numbered from 1: id 663 is in bundle 663 / 16 +
// 1 = 42, at position 663 % 16 = 7.
constexpr uint32_t kMessagesPerBundle = 16;
constexpr uint32_t kLastPreloadedMessage = FIRST_PRELOADED_MESSAGE + PRELOADED_MESSAGE_COUNT - 1;
constexpr uint32_t kMessageBufferSize = 260;
constexpr uint32_t kSystemMessageBufferSize = 520;
constexpr uint32_t kFirstMessageId = 640;
constexpr uint32_t kLastMessageId = 735;

// Length of a printf conversion at `format` (which points at '%'), 0 when none starts there.
size_t ConversionLength(const char* format) {
    // Skips the '%', then flags, width, precision and length letters in printf's order. For "%02u"
    // the flag loop takes '0', the width loop '2', and the 'u' gives a length of 4.
    size_t i = 1;
    while (format[i] != '\0' && std::strchr("-+ #0", format[i]) != nullptr) ++i;
    while (format[i] >= '0' && format[i] <= '9') ++i;
    if (format[i] == '.') {
        ++i;
        while (format[i] >= '0' && format[i] <= '9') ++i;
    }
    while (format[i] != '\0' && std::strchr("hlLqjzt", format[i]) != nullptr) ++i;
    // 'n' and '*' are not accepted, so such sequences count as plain text. A space is a flag, so
    // "% s" is a conversion of length 3.
    if (format[i] != '\0' && std::strchr("sdiucxXop", format[i]) != nullptr) return i + 1;
    return 0;
}

// The format with `insert` put in for its placeholder. Only the first conversion takes the
// insertion, whatever its kind; the insertion itself is never read as a format.
std::string InsertText(const char* format, const char* insert) {
    std::string text;
    bool inserted = false;
    for (const char* p = format; *p != '\0';) {
        // Tested before the conversions, so the second '%' of a pair cannot start one: "%%s"
        // becomes "%s" and takes no insertion.
        if (*p == '%' && p[1] == '%') {
            text += '%';
            p += 2;
            continue;
        }
        // Once the insertion is in, the length stays 0 and later placeholders are copied as text.
        // A '%' that starts no conversion is copied the same way.
        size_t length = *p == '%' && !inserted ? ConversionLength(p) : 0;
        if (length != 0) {
            text += insert;
            inserted = true;
            p += length;
            continue;
        }
        text += *p++;
    }
    return text;
}

}  // namespace

// A bundle is a two-byte code page followed by entries, each a length byte and its text. The
// length byte counts the terminating zero too, so the text is one shorter, and a byte of 0 is an
// entry without text.
uint32_t LoadMessage(MessageId id, uint32_t size, char* buffer) {
    const void* data = nullptr;
    uint32_t bundleSize = 0;
    if (kyr::GetResource(kyr::RT_STRING, id / kMessagesPerBundle + 1, &data, &bundleSize) != kyr::NO_ERROR)
        return 0;
    const unsigned char* bundle = static_cast<const unsigned char*>(data);
    uint32_t offset = 2;   // the bundle's code page
    // Entries have no index, so the earlier ones are stepped over one at a time. The offset test
    // stops the walk at the end of the bundle.
    for (uint32_t skip = id % kMessagesPerBundle; skip > 0 && offset < bundleSize; --skip)
        offset += bundle[offset] + 1u;
    uint32_t length = 0;
    if (offset < bundleSize && bundle[offset] > 0) {
        length = bundle[offset] - 1u;
        if (offset + 1 + length > bundleSize) length = 0;   // damaged bundle: no text
    }
    const char* text = reinterpret_cast<const char*>(bundle + offset + 1);
    // With a buffer, the length returned is that of the cut text: a 10-byte buffer gives at most
    // 9. An entry without text still writes the terminator.
    if (buffer != nullptr && size > 0) {
        if (length > size - 1) length = size - 1;
        std::memcpy(buffer, text, length);
        buffer[length] = '\0';
    }
    // `text` points into the bundle, so the copy has to come first.
    kyr::FreeResource(data);
    return length;
}

// Stops at the first text that is missing or empty and returns false; the texts loaded before it
// stay in the table.
bool LoadMessageTable() {
    g_state.ppszMessages = static_cast<char**>(AllocMem(PRELOADED_MESSAGE_COUNT * sizeof(char*)));
    // Cleared before loading, so that PreloadedMessage finds null, and gives "", for entries an
    // early return leaves unfilled.
    for (uint32_t i = 0; i < PRELOADED_MESSAGE_COUNT; ++i) g_state.ppszMessages[i] = nullptr;
    for (MessageId id = FIRST_PRELOADED_MESSAGE; id <= kLastPreloadedMessage; ++id) {
        char text[kMessageBufferSize];
        if (LoadMessage(id, sizeof text, text) == 0) return false;
        g_state.ppszMessages[id - FIRST_PRELOADED_MESSAGE] = DupString(text);
    }
    return true;
}

const char* PreloadedMessage(MessageId id) {
    if (g_state.ppszMessages == nullptr || id < FIRST_PRELOADED_MESSAGE || id > kLastPreloadedMessage)
        return "";
    const char* text = g_state.ppszMessages[id - FIRST_PRELOADED_MESSAGE];
    return text != nullptr ? text : "";
}

// The insertion is read from g_state.szMsgInsert and not cleared here, so callers must set or
// empty it before each report.
void ReportError(uint32_t number, const char* text, uint32_t flags, uint32_t exitCode) {
    Beep();
    std::string report;
    if (flags & REPORT_SYSMSG) {
        char message[kSystemMessageBufferSize];
        const char* inserts[1] = {g_state.szMsgInsert};
        uint32_t insertCount = g_state.szMsgInsert[0] != '\0' ? 1 : 0;
        uint32_t length = 0;
        kyr::GetSystemMessage(inserts, insertCount, message, sizeof message - 1, number,
                              g_state.szMessageFile, &length);
        if (length > sizeof message - 1) length = sizeof message - 1;
        report.assign(message, length);
    } else {
        char format[kMessageBufferSize] = "";
        // The buffer starts empty because LoadMessage leaves it untouched when the bundle is
        // missing; the report is then an empty line.
        if (text == nullptr) LoadMessage(number, sizeof format, format);
        const char* used = text != nullptr ? text : format;
        // Without an insertion the text is not scanned at all: "100% sure" stays as it is, and a
        // "%%" would stay doubled.
        report = g_state.szMsgInsert[0] != '\0' ? InsertText(used, g_state.szMsgInsert) : used;
    }
    std::string detail = TakeFaultDetail();
    if (flags & REPORT_LOG) {
        LogLine(report.c_str());
        if (!detail.empty()) LogLine(detail.c_str());
    }
    if (flags & REPORT_EXIT) {
        // The cause has to be noted before EndRun, which does not come back.
        NoteRunCause(detail.empty() ? report : report + " " + detail);
        EndRun(exitCode);
    }
}

void ReportStepFailure(uint32_t result, uint32_t exitCode) {
    // The number alone picks the source: 690 is looked up in the string table, 2 in the system
    // message file.
    bool ownMessage = result >= kFirstMessageId && result <= kLastMessageId;
    ReportError(result, nullptr, REPORT_LOG | REPORT_EXIT | (ownMessage ? 0 : REPORT_SYSMSG), exitCode);
    EndRun(exitCode);   // not reached: REPORT_EXIT ends the process
}

std::string SystemErrorText(uint32_t error, const char* file) {
    char text[kSystemMessageBufferSize];
    uint32_t length = 0;
    const char* inserts[1] = {file};
    kyr::GetSystemMessage(inserts, 1, text, sizeof text, error, g_state.szMessageFile, &length);
    if (length > sizeof text) length = sizeof text;
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    return message;
}

// The run goes on after a notice. Only one with a fault detail is also noted as the run's cause; a
// plain notice leaves the cause alone.
void ShowNotice(const char* text, const char* /*title*/) {
    LogLine(text);
    std::string detail = TakeFaultDetail();
    if (detail.empty()) return;
    LogLine(detail.c_str());
    NoteRunCause(std::string(text) + " " + detail);
}

void FormatText(char* buffer, uint32_t size, const char* format, ...) {
    // With no room even for the terminator, the buffer is left untouched.
    if (size == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, size, format, args);
    va_end(args);
}
