// The installer's run result (VIDMOUNT.JSON) as a short table for a person.
#pragma once
#include <istream>
#include <string>

// Reads the document from `in` and puts the table into `out`: true, or false with the cause in
// `out` (a document that cannot be read, or one of another format version). `path` names the
// document in the cause.
bool RunResultTable(std::istream& in, std::string& out, const std::string& path);
