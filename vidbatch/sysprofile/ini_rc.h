// The system's string-table script INI.RC, which names the desktop's display drivers: the
// line of one entry and the registration of a new display driver in it.
#pragma once
#include <string>

// The script line of one entry: two blanks, then the application, the key and the value,
// each in double quotes, six blanks apart, and CR LF.
std::string FormatIniRcLine(const char* application, const char* key, const char* value);

// Adds the entry's line to INI.RC in the system directory of the target drive, in front of
// the last entry line of the script's last STRINGTABLE block; the rest of the script stays as
// it was, byte for byte. The new script is written beside the old one and renamed into place.
//
// Nothing is written for a removal (key or value absent), for a script that names the entry
// already, for a missing script, or for a script without a STRINGTABLE block whose END line
// (the word alone on its line) follows an entry line. Every outcome is logged, a line added
// also as a change; one that leaves an existing script without the entry is noted as left
// undone.
void AddDriverToIniRc(const char* application, const char* key, const char* value);
