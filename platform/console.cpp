// The console: a screen of code page 437 cells kept in memory and, when a terminal is
// attached, drawn on it with curses; keystrokes, the beep and the terminal restore.
#include "platform/console.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/nls.h"
#include "platform/trace.h"

namespace kyr {

namespace {

constexpr uint32_t kScreenCodePage = 437;

enum class ConsoleState { Unset, Terminal, Memory };

// Recursive, so that a signal that arrives while this thread draws can still restore the
// terminal on its way out.
std::recursive_mutex consoleMutex;
ConsoleState state = ConsoleState::Unset;
bool terminalRestored = false;   // once restored, the screen is never drawn again
uint32_t screenCols = 80;
uint32_t screenRows = 25;
std::vector<Cell> cells;         // row by row
CursorShape cursorShape;
std::function<int()> keySource;

SCREEN* terminalScreen = nullptr;
FILE* terminalOut = nullptr;
FILE* terminalIn = nullptr;
bool terminalColours = false;
wchar_t glyphs[256];             // each code page 437 byte as the character shown

Cell& CellAt(uint32_t row, uint32_t col) {
    return cells[static_cast<size_t>(row) * screenCols + col];
}

// The curses colour of each of the eight colours of an attribute nibble.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

short ColourPair(uint8_t attr) {
    return static_cast<short>(1 + (attr & 0x07) * 8 + ((attr >> 4) & 0x07));
}

// The byte a cell shows: control characters would move the terminal's cursor and break the
// trace's one line per row, so they show as blanks, on the terminal and in the trace alike.
char ShownByte(uint8_t ch) {
    return (ch < 0x20 || ch == 0x7F) ? ' ' : static_cast<char>(ch);
}

void BuildGlyphTable() {
    for (int byte = 0; byte < 256; ++byte) {
        std::string shown = CodePageToUtf8(std::string(1, ShownByte(static_cast<uint8_t>(byte))), kScreenCodePage);
        std::mbstate_t conversion{};
        wchar_t glyph = L' ';
        size_t used = std::mbrtowc(&glyph, shown.data(), shown.size(), &conversion);
        if (used == 0 || used > shown.size()) glyph = L' ';
        glyphs[byte] = glyph;
    }
}

// Draws the screen on the controlling terminal, unless KYR_CONSOLE is "none" or there is no
// terminal curses knows.
bool AttachTerminal() {
    const char* mode = std::getenv("KYR_CONSOLE");
    if (mode != nullptr && std::strcmp(mode, "none") == 0) return false;
    int outFd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (outFd < 0) return false;
    int inFd = fcntl(outFd, F_DUPFD_CLOEXEC, 0);
    terminalOut = fdopen(outFd, "w");
    terminalIn = inFd >= 0 ? fdopen(inFd, "r") : nullptr;
    // Curses writes the characters as the terminal's UTF-8; only the character type
    // category changes, and C.UTF-8 classifies single bytes as the default locale does.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    if (terminalOut != nullptr && terminalIn != nullptr)
        terminalScreen = newterm(nullptr, terminalOut, terminalIn);
    if (terminalScreen == nullptr) {
        if (terminalOut != nullptr) std::fclose(terminalOut); else close(outFd);
        if (terminalIn != nullptr) std::fclose(terminalIn); else if (inFd >= 0) close(inFd);
        terminalOut = terminalIn = nullptr;
        return false;
    }
    set_term(terminalScreen);
    cbreak();
    noecho();
    nonl();   // Enter arrives as carriage return, the system's key code 13
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    if (has_colors() && start_color() == OK && COLOR_PAIRS > 64) {
        terminalColours = true;
        for (int attr = 0; attr < 0x80; ++attr)
            if ((attr & 0x08) == 0)
                init_pair(ColourPair(static_cast<uint8_t>(attr)), kCursesColour[attr & 0x07],
                          kCursesColour[(attr >> 4) & 0x07]);
    }
    int rows = 0, cols = 0;
    getmaxyx(stdscr, rows, cols);
    if (rows > 0 && cols > 0) {
        screenRows = static_cast<uint32_t>(rows);
        screenCols = static_cast<uint32_t>(cols);
    }
    BuildGlyphTable();
    return true;
}

// Called with consoleMutex held by every operation: the first one decides where the screen
// lives.
void InitConsole() {
    if (state != ConsoleState::Unset) return;
    state = (!terminalRestored && AttachTerminal()) ? ConsoleState::Terminal : ConsoleState::Memory;
    cells.assign(static_cast<size_t>(screenRows) * screenCols, Cell{});
}

void DrawCell(uint32_t row, uint32_t col) {
    const Cell& cell = CellAt(row, col);
    attr_t attributes = (cell.attr & 0x08) ? A_BOLD : A_NORMAL;
    short pair = 0;
    if (terminalColours)
        pair = ColourPair(cell.attr);
    else if (((cell.attr >> 4) & 0x07) > (cell.attr & 0x07))
        attributes |= A_REVERSE;   // a lighter field than the characters
    wchar_t text[2] = {glyphs[cell.ch], L'\0'};
    cchar_t shown;
    setcchar(&shown, text, attributes, pair, nullptr);
    mvadd_wch(static_cast<int>(row), static_cast<int>(col), &shown);
}

// Shows the cells of the rectangle on the terminal, when the screen is drawn there.
void DrawCells(uint32_t top, uint32_t left, uint32_t bottom, uint32_t right) {
    if (state != ConsoleState::Terminal) return;
    for (uint32_t row = top; row <= bottom; ++row)
        for (uint32_t col = left; col <= right; ++col) DrawCell(row, col);
    refresh();
}

[[noreturn]] void BlockForever() {
    for (;;) pause();
}

constexpr int kNoKey = -1;
constexpr int kForever = -1;

using Clock = std::chrono::steady_clock;

bool standardInputEnded = false;   // once at its end, standard input gives no more keys
bool traceNextTimedWait = true;    // cleared while timed waits go on with nothing drawn

// Milliseconds left until `deadline` for poll; kForever without a time limit.
int MillisecondsLeft(int timeoutMs, Clock::time_point deadline) {
    if (timeoutMs == kForever) return kForever;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// No key can come: wait out the time, or for ever without a time limit.
int NoKeyWithin(int timeoutMs, Clock::time_point deadline) {
    if (timeoutMs == kForever) BlockForever();
    std::this_thread::sleep_until(deadline);
    return kNoKey;
}

int StandardInputKey(int timeoutMs, Clock::time_point deadline) {
    while (!standardInputEnded) {
        pollfd ready = {STDIN_FILENO, POLLIN, 0};
        int rc = poll(&ready, 1, MillisecondsLeft(timeoutMs, deadline));
        if (rc < 0 && errno == EINTR) continue;
        if (rc == 0) return kNoKey;
        unsigned char byte = 0;
        ssize_t n = rc > 0 ? read(STDIN_FILENO, &byte, 1) : -1;
        if (n == 1) return byte;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        standardInputEnded = true;   // the end of standard input: no key will ever come
    }
    return NoKeyWithin(timeoutMs, deadline);
}

// The code page character of a key the terminal gave as a wide character; 0 for none.
int KeyCode(wint_t key) {
    if (key < 0x80) return static_cast<int>(key);
    char utf8[MB_LEN_MAX];
    std::mbstate_t conversion{};
    size_t length = std::wcrtomb(utf8, static_cast<wchar_t>(key), &conversion);
    std::string bytes;
    if (length == static_cast<size_t>(-1) ||
        !Utf8ToCodePage(std::string_view(utf8, length), kScreenCodePage, bytes) || bytes.size() != 1)
        return 0;
    return static_cast<unsigned char>(bytes[0]);
}

// Waits for the terminal's next key without holding the console, so that another thread
// can restore the terminal and end the process meanwhile.
int TerminalKey(int timeoutMs, Clock::time_point deadline) {
    for (;;) {
        int fd;
        {
            std::lock_guard lock(consoleMutex);
            if (state != ConsoleState::Terminal) return StandardInputKey(timeoutMs, deadline);
            wint_t key = 0;
            int rc = wget_wch(stdscr, &key);
            if (rc == OK) return KeyCode(key);
            if (rc == KEY_CODE_YES && key != KEY_RESIZE) return 0;   // a key without a character
            fd = fileno(terminalIn);
        }
        pollfd ready = {fd, POLLIN, 0};
        int rc = poll(&ready, 1, MillisecondsLeft(timeoutMs, deadline));
        if (rc < 0 && errno != EINTR) return NoKeyWithin(timeoutMs, deadline);
        if (rc == 0) return kNoKey;
        if ((ready.revents & POLLIN) == 0 && (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            return NoKeyWithin(timeoutMs, deadline);   // the terminal is gone
    }
}

// The next key, or kNoKey when `timeoutMs` (kForever: no limit) passed without one.
int NextKey(int timeoutMs) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs == kForever ? 0 : timeoutMs);
    std::function<int()> source;
    ConsoleState current;
    {
        std::lock_guard lock(consoleMutex);
        InitConsole();
        source = keySource;
        current = state;
    }
    if (source) {
        int key = source();
        return key < 0 ? NoKeyWithin(timeoutMs, deadline) : key & 0xFF;
    }
    return current == ConsoleState::Terminal ? TerminalKey(timeoutMs, deadline)
                                             : StandardInputKey(timeoutMs, deadline);
}

}  // namespace

ApiRet GetVideoMode(VideoMode* mode) {
    if (mode == nullptr) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(consoleMutex);
    InitConsole();
    mode->cols = screenCols;
    mode->rows = screenRows;
    return NO_ERROR;
}

ApiRet ScrollUp(uint32_t top, uint32_t left, uint32_t bottom, uint32_t right, uint32_t lines,
                uint8_t fillChar, uint8_t fillAttr) {
    std::lock_guard lock(consoleMutex);
    InitConsole();
    if (top > bottom || left > right || top >= screenRows || left >= screenCols)
        return ERROR_INVALID_PARAMETER;
    bottom = std::min(bottom, screenRows - 1);
    right = std::min(right, screenCols - 1);
    lines = std::min(lines, bottom - top + 1);
    for (uint32_t row = top; row <= bottom; ++row)
        for (uint32_t col = left; col <= right; ++col)
            CellAt(row, col) = row + lines <= bottom ? CellAt(row + lines, col) : Cell{fillChar, fillAttr};
    DrawCells(top, left, bottom, right);
    traceNextTimedWait = true;
    return NO_ERROR;
}

ApiRet WriteCharStrAtt(const char* text, uint32_t length, uint32_t row, uint32_t col, uint8_t attr) {
    if (text == nullptr && length > 0) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(consoleMutex);
    InitConsole();
    if (row >= screenRows || col >= screenCols) return ERROR_INVALID_PARAMETER;
    uint32_t count = std::min(length, screenCols - col);
    for (uint32_t i = 0; i < count; ++i) CellAt(row, col + i) = {static_cast<uint8_t>(text[i]), attr};
    if (count > 0) DrawCells(row, col, row, col + count - 1);
    traceNextTimedWait = true;
    return NO_ERROR;
}

ApiRet GetCursorShape(CursorShape* shape) {
    if (shape == nullptr) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(consoleMutex);
    *shape = cursorShape;
    return NO_ERROR;
}

ApiRet SetCursorShape(const CursorShape& shape) {
    std::lock_guard lock(consoleMutex);
    InitConsole();
    cursorShape = shape;
    if (state == ConsoleState::Terminal) {
        curs_set(shape.attr == 0xFFFF ? 0 : 1);
        refresh();
    }
    return NO_ERROR;
}

ApiRet ReadKey(uint8_t* key) {
    if (key == nullptr) return ERROR_INVALID_PARAMETER;
    TraceScreen();
    TraceLine("wait-key");
    *key = static_cast<uint8_t>(NextKey(kForever));
    TraceLine("key");
    return NO_ERROR;
}

ApiRet ReadKeyWithin(uint8_t* key, uint32_t timeoutMs) {
    if (key == nullptr || timeoutMs > INT_MAX) return ERROR_INVALID_PARAMETER;
    bool trace;
    {
        std::lock_guard lock(consoleMutex);
        trace = traceNextTimedWait;
        traceNextTimedWait = false;
    }
    if (trace) {
        TraceScreen();
        TraceLine("wait-key");
    }
    int next = NextKey(static_cast<int>(timeoutMs));
    if (next == kNoKey) return ERROR_TIMEOUT;
    *key = static_cast<uint8_t>(next);
    TraceLine("key");
    std::lock_guard lock(consoleMutex);
    traceNextTimedWait = true;
    return NO_ERROR;
}

bool KeysFromTerminal() {
    std::lock_guard lock(consoleMutex);
    InitConsole();
    return state == ConsoleState::Terminal && !keySource;
}

void Beep(uint32_t frequency, uint32_t durationMs) {
    {
        std::lock_guard lock(consoleMutex);
        InitConsole();
        if (state == ConsoleState::Terminal) beep();
    }
    TraceLine("beep " + std::to_string(frequency) + " " + std::to_string(durationMs));
}

Cell ReadCell(uint32_t row, uint32_t col) {
    std::lock_guard lock(consoleMutex);
    InitConsole();
    if (row >= screenRows || col >= screenCols) return Cell{};
    return CellAt(row, col);
}

std::string ScreenRowUtf8(uint32_t row) {
    std::lock_guard lock(consoleMutex);
    InitConsole();
    if (row >= screenRows) return "";
    std::string bytes;
    for (uint32_t col = 0; col < screenCols; ++col) bytes += ShownByte(CellAt(row, col).ch);
    return CodePageToUtf8(bytes, kScreenCodePage);
}

void SetKeySource(std::function<int()> source) {
    std::lock_guard lock(consoleMutex);
    keySource = std::move(source);
}

void RestoreTerminal() {
    std::lock_guard lock(consoleMutex);
    terminalRestored = true;
    if (state != ConsoleState::Terminal) return;
    endwin();
    state = ConsoleState::Memory;
}

}  // namespace kyr
