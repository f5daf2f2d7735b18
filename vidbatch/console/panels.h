// The installer's two console panels (please wait, insert diskette) and their pieces.
#pragma once

// Every character the installer writes: black on light grey.
constexpr unsigned char PANEL_ATTRIBUTE = 0x70;

// Writes the text centred on the row; a text wider than the screen starts at column 0 and
// is cut at the right edge. No text writes nothing.
void WriteCentered(const char* text, unsigned row);
void ClearScreen();
void HideCursor();
// The double-line frame on rows 5 to 13.
void DrawFrame();
void ShowPleaseWait();
// The prompt for the diskette with `disketteLabel` (or none) in drive `driveLetter`.
void ShowDiskettePrompt(char driveLetter, const char* disketteLabel);
// Waits at most `milliseconds` for one keystroke, whichever key it is; true when a key was
// pressed.
bool WaitKeyWithin(unsigned milliseconds);
