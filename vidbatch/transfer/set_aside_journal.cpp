// The set-aside record: VIDMOUNT.SET beside the installer's scratch file on the target drive,
// written whole each time. One line per waiting old file ("TEMP", a tab, "TARGET", a tab, the
// CRC-32 of "TEMP<tab>TARGET" as 8 upper-case hex digits, CR LF), then the closing line "END",
// a tab, the number of lines, a tab, the CRC-32 of every byte before the closing line, CR LF.
// A line that fails these rules is kept as it stands, so that every run names it until
// somebody looks at it, and what it names is never moved.
#include "vidbatch/transfer/set_aside_journal.h"

#include <zlib.h>

#include <cstdio>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/undone_list.h"
#include "vidbatch/console/change_log.h"
#include "vidbatch/console/install_log.h"
#include "vidbatch/transfer/file_copy.h"

namespace {

bool recovered = false;

// One line of the record as read: its text, and its move when the text is a sound line.
struct RecordLine {
    std::string text;
    bool sound = false;
    SetAsideMove move;
    std::string problem;   // why it is not sound
};

struct Record {
    kyr::ApiRet readError = kyr::NO_ERROR;   // 2 or 3: there is no record (Missing)
    std::vector<RecordLine> lines;
    std::string problem;   // what is wrong with the record beyond its lines, or ""

    bool Missing() const { return readError == kyr::ERROR_FILE_NOT_FOUND || readError == kyr::ERROR_PATH_NOT_FOUND; }
};

std::string Checksum(std::string_view bytes) {
    uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                      static_cast<uInt>(bytes.size()));
    char text[9];
    std::snprintf(text, sizeof text, "%08lX", crc & 0xFFFFFFFFUL);
    return text;
}

RecordLine LineOf(const SetAsideMove& move) {
    std::string names = move.temp + "\t" + move.target;
    return {names + "\t" + Checksum(names), true, move, ""};
}

std::string ClosingLine(const std::string& before, size_t count) {
    return "END\t" + std::to_string(count) + "\t" + Checksum(before);
}

RecordLine ParseLine(const std::string& text) {
    RecordLine line{text, false, {}, ""};
    size_t first = text.find('\t');
    size_t second = first == std::string::npos ? first : text.find('\t', first + 1);
    if (second == std::string::npos || text.find('\t', second + 1) != std::string::npos || first == 0 ||
        second == first + 1) {
        line.problem = "it is not a line of the record (a temporary name, a target path and a checksum, "
                       "separated by tabs)";
        return line;
    }
    if (text.substr(second + 1) != Checksum(std::string_view(text).substr(0, second))) {
        line.problem = "its checksum does not hold";
        return line;
    }
    line.sound = true;
    line.move = {text.substr(first + 1, second - first - 1), text.substr(0, first)};
    return line;
}

Record ReadRecord() {
    Record record;
    std::string text;
    record.readError = kyr::ReadWholeFile(SetAsideRecordPath().c_str(), text);
    if (record.readError != kyr::NO_ERROR) return record;
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        pieces.push_back(text.substr(start, end - start));
    std::string cut = text.substr(start);   // what follows the last line end
    bool closed = false;
    if (cut.empty() && !pieces.empty() && pieces.back().rfind("END\t", 0) == 0) {
        std::string closing = pieces.back();
        pieces.pop_back();
        closed = closing == ClosingLine(text.substr(0, text.size() - closing.size() - 2), pieces.size());
        if (!closed) record.problem = "its closing line does not hold for the lines before it";
    }
    for (const std::string& piece : pieces) record.lines.push_back(ParseLine(piece));
    if (cut.rfind("END\t", 0) == 0) {
        record.problem = "its closing line is cut short";   // it names no file: nothing of it is kept
    } else if (!cut.empty()) {
        record.lines.push_back({cut, false, {}, "it is cut short"});
    } else if (!closed && record.problem.empty()) {
        record.problem = pieces.empty() ? "it is empty, without its closing line"
                                        : "it ends after line " + std::to_string(pieces.size()) +
                                              " without its closing line";
    }
    return record;
}

kyr::ApiRet WriteRecord(const std::vector<RecordLine>& lines) {
    std::string path = SetAsideRecordPath();
    if (lines.empty()) {
        kyr::ApiRet rc = kyr::ForceDeleteFile(path.c_str());
        return rc == kyr::ERROR_FILE_NOT_FOUND ? kyr::NO_ERROR : rc;
    }
    std::string text;
    for (const RecordLine& line : lines) text += line.text + "\r\n";
    text += ClosingLine(text, lines.size()) + "\r\n";
    return kyr::WriteFileAtomically(path.c_str(), text.data(), text.size());
}

// The directory the record lies in.
std::string RecordDirectory() {
    char directory[CCHMAXPATH];
    DirectoryOfPath(g_state.szDispDwFile, directory, sizeof directory);
    return directory;
}

// The fully qualified directory of a path, upper-cased; "" when it has none.
std::string QualifiedDirectory(const std::string& path) {
    char full[CCHMAXPATH];
    if (kyr::QueryFullPath(path.c_str(), full, sizeof full) != kyr::NO_ERROR) return "";
    char directory[CCHMAXPATH];
    if (!DirectoryOfPath(full, directory, sizeof directory)) return "";
    return kyr::ToUpperAscii(directory);
}

// True for a temporary name "N.TMP" as MakeTempName makes them.
bool IsTempName(const std::string& path) {
    size_t slash = path.rfind('\\');
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.size() < 5 || !kyr::EqualNoCase(name.substr(name.size() - 4), ".TMP")) return false;
    for (size_t i = 0; i + 4 < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

// Why a sound line's move must not be made, or "" when its old file may be put back: the
// temporary is one the installer makes for that target, and a file.
std::string MoveProblem(const SetAsideMove& move) {
    bool release = kyr::EqualNoCase(QualifiedPath(move.temp.c_str()), QualifiedPath(g_state.szDispDwFile));
    if (!release) {
        if (!IsTempName(move.temp))
            return move.temp + " is not a temporary name the installer makes (N.TMP, or " + g_state.szDispDwFile + ")";
        std::string directory = QualifiedDirectory(move.target);
        if (directory.empty() || directory != QualifiedDirectory(move.temp))
            return move.temp + " is not in the directory of " + move.target;
    }
    kyr::PathInfo info;
    if (kyr::QueryPathInfo(move.temp.c_str(), &info) == kyr::NO_ERROR && (info.attributes & kyr::FILE_DIRECTORY) != 0)
        return move.temp + " is not a file";
    return "";
}

// Logs a fault of the record in one line and counts it as left undone.
void ReportFault(const std::string& line, const std::string& what, const std::string& why) {
    LogLine(line.c_str());
    NoteUndone(what.c_str(), why.c_str());
}

}  // namespace

std::string SetAsideRecordPath() {
    char path[CCHMAXPATH];
    JoinPath("VIDMOUNT.SET", RecordDirectory().c_str(), path, sizeof path);
    return path;
}

uint32_t RecordSetAsides(const std::vector<SetAsideMove>& moves) {
    if (moves.empty()) return kyr::NO_ERROR;
    // A target drive without the installer's directory (one other than the boot drive) gets it.
    uint32_t result = CreateDirectoryPath(RecordDirectory().c_str());
    if (result != 0) return result;
    Record record = ReadRecord();
    // A record that is there but cannot be read is not written over: what it names would be lost.
    if (record.readError != kyr::NO_ERROR && !record.Missing()) return record.readError;
    for (const SetAsideMove& move : moves) record.lines.push_back(LineOf(move));
    return WriteRecord(record.lines);
}

void SettleSetAsides() {
    Record record = ReadRecord();
    if (record.readError != kyr::NO_ERROR) return;
    std::vector<RecordLine> waiting;
    for (const RecordLine& line : record.lines)
        if (!line.sound || FileExists(line.move.temp.c_str())) waiting.push_back(line);
    if (waiting.size() != record.lines.size() || !record.problem.empty() || record.lines.empty()) WriteRecord(waiting);
}

void RecoverSetAsides() {
    if (recovered) return;
    recovered = true;
    Record record = ReadRecord();
    const std::string path = SetAsideRecordPath();
    if (record.readError != kyr::NO_ERROR) {
        if (record.Missing()) return;
        std::string why = "it cannot be read (error " + std::to_string(record.readError) + ")";
        ReportFault("The set-aside record " + path + " is not used: " + why + ". The old files it names are not put back.",
                    "the set-aside record " + path, why);
        return;
    }
    if (!record.problem.empty())
        ReportFault("The set-aside record " + path + " is cut or changed: " + record.problem +
                        ". An old file it named may not be put back.",
                    "the set-aside record " + path, record.problem);
    for (size_t i = 0; i < record.lines.size(); ++i) {
        const RecordLine& line = record.lines[i];
        std::string problem = line.problem;
        const SetAsideMove& move = line.move;
        // A sound line whose temporary is gone is settled already: its file came back or went.
        if (line.sound && !FileExists(move.temp.c_str())) continue;
        if (line.sound) problem = MoveProblem(move);
        if (!problem.empty()) {
            const std::string number = "line " + std::to_string(i + 1);
            ReportFault("The set-aside record " + path + ", " + number + ", is not used: " + problem +
                            ". Nothing it names is moved.",
                        number + " of the set-aside record " + path, problem);
            continue;
        }
        bool back = kyr::MoveFile(move.temp.c_str(), move.target.c_str(), true) == kyr::NO_ERROR;
        std::string text = move.target + (back ? " is put back from " : " could not be put back from ") + move.temp +
                           ", where a run that ended early had set it aside.";
        LogLine(text.c_str());
        if (back) {
            LogChange({ChangeKind::FileRestored, move.target, "", "", ""});
        } else {
            NoteUndone(("put back of " + move.target).c_str(), ("kept as " + move.temp).c_str());
        }
    }
    SettleSetAsides();
}
