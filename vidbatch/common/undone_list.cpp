// The list of what a run left undone.
#include "vidbatch/common/undone_list.h"

namespace {

std::vector<std::string> undone;
std::vector<UndoneItem> details;

}  // namespace

void NoteUndone(const char* what, const char* cause) {
    std::string item = what;
    if (cause[0] != '\0') item = item + " (" + cause + ")";
    undone.push_back(item);
    details.push_back(UndoneItem{what, cause});
}

bool RunLeftUndone() {
    return !undone.empty();
}

const std::vector<std::string>& UndoneItems() {
    return undone;
}

const std::vector<UndoneItem>& UndoneDetails() {
    return details;
}
