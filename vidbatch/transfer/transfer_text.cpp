// Messages of the string table filled in for the file transfer's error texts and log lines.
#include "vidbatch/transfer/transfer_text.h"

#include <string>

#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/console/messages.h"

namespace {

constexpr uint32_t MSG_UPDATE_FAILED = 710;
// Room for a format and one insert of path length, each shorter than CCHMAXPATH.
constexpr uint32_t TEXT_SIZE = 2 * CCHMAXPATH;

}  // namespace

char* MessageText(uint32_t id, const char* insert) {
    char format[CCHMAXPATH] = "";
    LoadMessage(id, sizeof format, format);
    // Without an insert the message skips FormatText, so a "%" in it comes back as it stands.
    if (insert == nullptr) return DupString(format);
    char text[TEXT_SIZE];
    FormatText(text, sizeof text, format, insert);
    return DupString(text);
}

char* UpdateFailedText(uint32_t code, const char* path) {
    char format[CCHMAXPATH] = "";
    LoadMessage(MSG_UPDATE_FAILED, sizeof format, format);
    // The copy ends the cut path with a zero byte, which "%s" needs.
    std::string cut(path, BoundedLength(path, CCHMAXPATH - 1));
    char text[TEXT_SIZE];
    // The order follows the message: "%d" first, which takes an int, then "%s".
    FormatText(text, sizeof text, format, static_cast<int>(code), cut.c_str());
    return DupString(text);
}
