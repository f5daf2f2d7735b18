// The list of what a run left undone.
#include "vidbatch/common/undone_list.h"

namespace {

std::vector<UndoneItem> details;

}  // namespace

void NoteUndone(const char* what, const char* cause) {
    details.push_back(UndoneItem{what, cause});
}

bool RunLeftUndone() {
    return !details.empty();
}

std::string UndoneText(const UndoneItem& item) {
    return item.cause.empty() ? item.what : item.what + " (" + item.cause + ")";
}

const std::vector<UndoneItem>& UndoneDetails() {
    return details;
}
