// Showing desktop profiles and their values as text for people.
#include "standins/desklib/profile_text.h"

namespace {

// Turns a profile into text from the bottom up: ShowProfile walks the applications and their keys
// in the order they are held, and each name or value goes out byte by byte, as itself or through
// AppendHex. Names and text values share ShowText and differ in which extra characters it escapes.
// A value first passes IsTextValue, which chooses between text and plain hex.
void AppendHex(std::string& out, unsigned char byte) {
    static const char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

// Printable ASCII as it is, except the characters in `alsoEscaped`.
std::string ShowText(std::string_view text, std::string_view alsoEscaped) {
    std::string out;
    for (char c : text) {
        // Unsigned, 0x82 is 130; as a negative char its shift would index outside the digits
        // table.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || alsoEscaped.find(c) != std::string_view::npos)
            AppendHex(out, byte);
        else
            out += c;
    }
    return out;
}

bool IsTextValue(std::string_view value) {
    // The first NUL must be the last byte: "A\0B\0" has it at 1, not 3, so it is no text. The
    // empty test comes first because back() needs a byte.
    return !value.empty() && value.back() == '\0' &&
           value.find('\0') == value.size() - 1;
}

}  // namespace

std::string ShowValue(std::string_view value) {
    if (IsTextValue(value)) return ShowText(value.substr(0, value.size() - 1), "");
    std::string out;
    for (char c : value) AppendHex(out, static_cast<unsigned char>(c));
    return out;
}

std::string ShowApplication(std::string_view name) {
    return "[" + ShowText(name, "]") + "]";
}

std::string ShowKey(const DeskKey& key) {
    return ShowText(key.name, "=") + "=" + ShowValue(key.value);
}

std::string ShowProfile(const DeskProfile& profile) {
    std::string out;
    for (const DeskApplication& application : profile.applications) {
        out += ShowApplication(application.name) + "\n";
        for (const DeskKey& key : application.keys) out += ShowKey(key) + "\n";
    }
    return out;
}
