// The set-aside record: VIDMOUNT.SET beside the installer's scratch file on the target drive,
// one line per waiting old file ("TEMP", a tab, "TARGET", CR LF), written whole each time.
#include "vidbatch/transfer/set_aside_journal.h"

#include "platform/files.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/console/change_log.h"
#include "vidbatch/console/install_log.h"
#include "vidbatch/transfer/file_copy.h"

namespace {

bool recovered = false;

std::vector<SetAsideMove> ReadRecord() {
    std::vector<SetAsideMove> moves;
    std::string text;
    if (kyr::ReadWholeFile(SetAsideRecordPath().c_str(), text) != kyr::NO_ERROR) return moves;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        size_t tab = line.find('\t');
        if (tab != std::string::npos) moves.push_back({line.substr(tab + 1), line.substr(0, tab)});
        start = end + 2;
    }
    return moves;
}

kyr::ApiRet WriteRecord(const std::vector<SetAsideMove>& moves) {
    std::string path = SetAsideRecordPath();
    if (moves.empty()) {
        kyr::ApiRet rc = kyr::ForceDeleteFile(path.c_str());
        return rc == kyr::ERROR_FILE_NOT_FOUND ? kyr::NO_ERROR : rc;
    }
    std::string text;
    for (const SetAsideMove& move : moves) text += move.temp + "\t" + move.target + "\r\n";
    return kyr::WriteFileAtomically(path.c_str(), text.data(), text.size());
}

// The directory the record lies in.
std::string RecordDirectory() {
    char directory[CCHMAXPATH];
    DirectoryOfPath(g_state.szDispDwFile, directory, sizeof directory);
    return directory;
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
    std::vector<SetAsideMove> record = ReadRecord();
    record.insert(record.end(), moves.begin(), moves.end());
    return WriteRecord(record);
}

void SettleSetAsides() {
    std::vector<SetAsideMove> record = ReadRecord();
    std::vector<SetAsideMove> waiting;
    for (const SetAsideMove& move : record)
        if (FileExists(move.temp.c_str())) waiting.push_back(move);
    if (waiting.size() != record.size() || (record.empty() && FileExists(SetAsideRecordPath().c_str())))
        WriteRecord(waiting);
}

void RecoverSetAsides() {
    if (recovered) return;
    recovered = true;
    for (const SetAsideMove& move : ReadRecord()) {
        if (!FileExists(move.temp.c_str())) continue;
        bool back = kyr::MoveFile(move.temp.c_str(), move.target.c_str(), true) == kyr::NO_ERROR;
        std::string line = move.target + (back ? " is put back from " : " could not be put back from ") + move.temp +
                           ", where a run that ended early had set it aside.";
        LogLine(line.c_str());
        if (back) LogChange({ChangeKind::FileRestored, move.target, "", "", ""});
    }
    SettleSetAsides();
}
