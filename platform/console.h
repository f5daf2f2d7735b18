// Console and keyboard: a screen of character cells, the cursor shape, keystrokes and beep.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/errors.h"

namespace kyr {

// The screen is 80 x 25 unless a terminal is attached, then the terminal's size. It is drawn
// on the controlling terminal with ncurses when there is one and KYR_CONSOLE is not "none";
// otherwise it lives only in memory and each byte of standard input is one keystroke.

struct VideoMode {
    uint32_t cols = 80;
    uint32_t rows = 25;
};
ApiRet GetVideoMode(VideoMode* mode);

// Scrolls the rectangle (rows top..bottom, columns left..right, inclusive) up by `lines`
// lines; the rows freed are filled with `fillChar` in `fillAttr`. lines >= height blanks it.
ApiRet ScrollUp(uint32_t top, uint32_t left, uint32_t bottom, uint32_t right, uint32_t lines,
                uint8_t fillChar, uint8_t fillAttr);

// Writes code page 437 characters from (row, col) with one attribute; nothing wraps and
// characters past the right edge are dropped. The cursor does not move.
ApiRet WriteCharStrAtt(const char* text, uint32_t length, uint32_t row, uint32_t col,
                       uint8_t attr);

struct CursorShape {
    uint16_t start = 6;
    uint16_t end = 7;
    uint16_t width = 1;
    uint16_t attr = 0;     // 0xFFFF = hidden
};
ApiRet GetCursorShape(CursorShape* shape);
ApiRet SetCursorShape(const CursorShape& shape);

// Waits for one keystroke and gives its character code (0 for a key without one).
ApiRet ReadKey(uint8_t* key);

// Waits at most `timeoutMs` for one keystroke: NO_ERROR with its code, or ERROR_TIMEOUT when
// none came (at the end of standard input after the whole time, without spinning). For a
// wait that looks at something else between keystrokes. The trace shows "wait-key" once for
// a series of such waits that time out with nothing drawn between them.
ApiRet ReadKeyWithin(uint8_t* key, uint32_t timeoutMs);

// True when keystrokes come from a terminal somebody can type on; false when they come from
// standard input (or a test's key source), where nobody may be there to press a key.
bool KeysFromTerminal();

// A tone of `frequency` Hz for `durationMs` ms: the terminal's bell when one is attached.
void Beep(uint32_t frequency, uint32_t durationMs);

// What the screen holds, for the trace and for tests.
struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
};
Cell ReadCell(uint32_t row, uint32_t col);
std::string ScreenRowUtf8(uint32_t row);   // the row's characters shown as UTF-8

// For tests: keystrokes come from `source` (a negative answer blocks for ever).
void SetKeySource(std::function<int()> source);

// Restores the terminal if the screen was drawn on it; safe to call more than once.
void RestoreTerminal();

}  // namespace kyr
