// Cutting profile lines into words: plain separator runs, and the quoted and escaped words of
// :KYRINI and :WININI lines.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

// Blanks and tabs separate the words of profile lines.

// Cuts the next word out of the text at `*cursor`, in place: skips separator characters,
// ends the word at the next separator and moves the cursor behind it. None when only
// separators remain.
char* CutWord(char** cursor, const char* separators);

// Splits `text` in place into at most `maxWords` words and stores them in `words`; returns
// how many were found. Words are separated by runs of blanks and tabs. A word starting with a
// double quote runs to the next unescaped double quote (quotes not included); in any word a
// backslash is dropped and the character after it taken as it is, so an escaped blank, tab
// or quote does not end the word. Words after `maxWords` are ignored.
uint32_t SplitProfileWords(char* text, char** words, uint32_t maxWords);

// The words of `text` as SplitProfileWords finds them, at most `maxWords`, each as it stands
// in the text: a quoted word with its quotes, every backslash kept. For a text that was split
// out of a line already, whose escapes are gone, so that splitting it again loses nothing.
std::vector<std::string_view> ProfileWordSpans(std::string_view text, uint32_t maxWords);

// True when a word of `text`, split as SplitProfileWords does, opens a double quote that no
// unescaped quote closes (the word then runs to the end of the text).
bool HasOpenQuote(std::string_view text);
