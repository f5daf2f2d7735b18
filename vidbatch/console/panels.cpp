// The console panels, drawn cell by cell through the system's video services.
#include "vidbatch/console/panels.h"

#include <cstring>
#include <string>

#include "platform/console.h"
#include "vidbatch/console/messages.h"

namespace {

// Draws the installer's panels on the text screen and waits for keystrokes. Texts and frame lines
// go through `WriteCentered`, which works out the column from the current video mode. The frame is
// written as full-width lines, blanks included, so drawing it also erases what stood inside it.
// The messages must therefore follow the frame.
constexpr unsigned kFrameTop = 5;
constexpr unsigned kFrameWidth = 64;
constexpr unsigned kFrameLines = 9;
constexpr uint32_t kTextSize = 256;

// One line of the frame in code page 437: a corner or side, the filling, the closing one.
std::string FrameLine(unsigned line) {
    // 62 fillings and two corners make 64 cells, which on 80 columns start at column (80 - 64) / 2
    // = 8.
    if (line == 0) return "\xC9" + std::string(kFrameWidth - 2, '\xCD') + "\xBB";
    if (line == kFrameLines - 1) return "\xC8" + std::string(kFrameWidth - 2, '\xCD') + "\xBC";
    return "\xBA" + std::string(kFrameWidth - 2, ' ') + "\xBA";
}

void WriteMessageCentered(MessageId id, unsigned row) {
    char text[kTextSize];
    LoadMessage(id, sizeof text, text);
    WriteCentered(text, row);
}

}  // namespace

void WriteCentered(const char* text, unsigned row) {
    if (text == nullptr) return;
    kyr::VideoMode mode;
    kyr::GetVideoMode(&mode);
    uint32_t length = static_cast<uint32_t>(std::strlen(text));
    // The comparison guards the unsigned subtraction, which would wrap for a text wider than the
    // screen. "Please Wait" on 80 columns gives (80 - 11) / 2 = 34.
    uint32_t column = length < mode.cols ? (mode.cols - length) / 2 : 0;
    kyr::WriteCharStrAtt(text, length, row, column, PANEL_ATTRIBUTE);
}

void ClearScreen() {
    kyr::VideoMode mode;
    kyr::GetVideoMode(&mode);
    kyr::ScrollUp(0, 0, mode.rows - 1, mode.cols - 1, mode.rows, ' ', PANEL_ATTRIBUTE);
}

void HideCursor() {
    kyr::CursorShape shape;
    kyr::GetCursorShape(&shape);
    shape.attr = 0xFFFF;
    kyr::SetCursorShape(shape);
}

void DrawFrame() {
    for (unsigned line = 0; line < kFrameLines; ++line) WriteCentered(FrameLine(line).c_str(), kFrameTop + line);
}

void ShowPleaseWait() {
    DrawFrame();
    WriteMessageCentered(718, 9);
    WriteMessageCentered(720, 11);
}

void ShowDiskettePrompt(char driveLetter, const char* disketteLabel) {
    // The frame covers rows 5 to 13 only, so the heading's row 2 needs this clearing.
    ClearScreen();
    DrawFrame();
    HideCursor();
    WriteMessageCentered(640, 2);
    char format[kTextSize];
    char prompt[kTextSize];
    LoadMessage(702, sizeof format, format);
    FormatText(prompt, sizeof prompt, format, driveLetter);
    WriteCentered(prompt, 7);
    WriteCentered(disketteLabel, 9);
    WriteMessageCentered(717, 11);
}

bool WaitKeyWithin(unsigned milliseconds) {
    uint8_t key = 0;
    return kyr::ReadKeyWithin(&key, milliseconds) == kyr::NO_ERROR;
}
