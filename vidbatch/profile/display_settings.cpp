// :SET_DRIVER and :SET_RESOLUTION assignments and the hand-over of their records.
#include "vidbatch/profile/display_settings.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ascii.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/common/words.h"

namespace {

// Turns "FIELD = value" lines into driver and resolution records and hands complete records over.
// Both Assign functions split the line with ParseAssignment and then pick the field by its
// upper-cased name; a line that fails either step leaves the record untouched. The caller keeps
// the record across lines and finishes with the matching Apply function, which clears it whether
// or not it was handed over. The driver record owns its texts, so dropping it without
// ApplyDisplayDriver would leak them.
constexpr uint32_t DRIVER_FIELDS = 4;
constexpr uint32_t DRIVER_FIELDS_WITH_PARMS = 6;
// The size of DisplayResolutionRecord, five fields of four bytes each; it must change along with
// the struct.
constexpr uint32_t RESOLUTION_RECORD_SIZE = 20;
constexpr uint32_t RESOLUTION_FLAGS = 32;

// Splits "FIELD = value" into the upper-cased field name and the value. False when there is
// no equal sign, not exactly one word before it, an empty or quote-holding bare value, or a
// quoted value without its closing quote.
bool ParseAssignment(const char* text, std::string& field, std::string& value) {
    // The first equal sign divides the line, so later ones belong to the value: PARMS=/X=1 gives
    // the value "/X=1".
    const char* equal = std::strchr(text, '=');
    if (equal == nullptr) return false;
    const char* start = text;
    while (start < equal && IsBlank(*start)) ++start;
    const char* end = equal;
    while (end > start && IsBlank(end[-1])) --end;
    if (start == end) return false;
    for (const char* p = start; p < end; ++p)
        if (IsBlank(*p)) return false;
    field = kyr::ToUpperAscii(std::string_view(start, static_cast<size_t>(end - start)));

    const char* p = equal + 1;
    while (IsBlank(*p)) ++p;
    if (*p == '"') {
        // Blanks between the quotes are kept and text behind the closing quote is ignored. An
        // empty pair of quotes is accepted, unlike an empty bare value.
        const char* close = std::strchr(p + 1, '"');
        if (close == nullptr) return false;
        value.assign(p + 1, close);
        return true;
    }
    if (*p == '\0' || std::strchr(p, '"') != nullptr) return false;
    // The first character is known not to be blank here, so the trimming below stops there at the
    // latest and never calls back() on an empty string.
    value = p;
    while (IsBlank(value.back())) value.pop_back();
    return true;
}

void StoreText(char*& text, uint32_t& length, const std::string& value) {
    // The earlier text is released first, so that a field assigned twice does not leak it. The
    // length leaves out the terminator.
    FreeMem(text);
    text = DupString(value.c_str());
    length = static_cast<uint32_t>(value.size());
}

}  // namespace

uint32_t AssignDriverField(const char* text, DisplayDriverRecord& record) {
    std::string field, value;
    if (!ParseAssignment(text, field, value)) return MALFORMED_ASSIGNMENT;
    if (field == "NAME") {
        StoreText(record.pszName, record.ulNameLength, value);
    } else if (field == "DESC") {
        StoreText(record.pszDesc, record.ulDescLength, value);
    } else if (field == "PATHNAME") {
        StoreText(record.pszPathName, record.ulPathNameLength, value);
    } else if (field == "PARMS") {
        StoreText(record.pszParms, record.ulParmsLength, value);
    } else {
        return MALFORMED_ASSIGNMENT;
    }
    return 0;
}

uint32_t AssignResolutionField(const char* text, DisplayResolutionRecord& record) {
    std::string field, value;
    if (!ParseAssignment(text, field, value)) return MALFORMED_ASSIGNMENT;
    // The conversion stops at the first character that is no digit: "-256x" gives -256, and "abc"
    // gives 0, which later counts as a missing value rather than a malformed line.
    int32_t number = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
    if (field == "WIDTH") {
        record.lWidth = number;
    } else if (field == "HEIGHT") {
        record.lHeight = number;
    } else if (field == "COLORS") {
        record.lColors = number;
    } else if (field == "PLANES") {
        record.lPlanes = number;
    } else if (field == "OPTIONS") {
        record.lOptions = number;
    } else {
        return MALFORMED_ASSIGNMENT;
    }
    return 0;
}

uint32_t ApplyDisplayDriver(DisplayDriverRecord& record, bool commit) {
    uint32_t result = 0;
    // PARMS is the one optional text; it does not hold back the hand-over but decides which field
    // count goes with it.
    if (commit && record.pszName != nullptr && record.pszDesc != nullptr && record.pszPathName != nullptr) {
        uint32_t mask = record.pszParms != nullptr ? DRIVER_FIELDS_WITH_PARMS : DRIVER_FIELDS;
        if (!SetDisplayDriver(record, mask)) result = 1;
    }
    FreeMem(record.pszName);
    FreeMem(record.pszDesc);
    FreeMem(record.pszPathName);
    FreeMem(record.pszParms);
    // Clearing the pointers and lengths lets the next block start empty and keeps the freed texts
    // from being used or freed again.
    record = DisplayDriverRecord{};
    return result;
}

uint32_t ApplyDisplayResolutions(DisplayResolutionRecord& record, bool commit) {
    uint32_t result = 0;
    // Zero stands for a value never assigned, so WIDTH=0 blocks the hand-over just like a missing
    // WIDTH. The options may be 0.
    if (commit && record.lWidth != 0 && record.lHeight != 0 && record.lColors != 0 && record.lPlanes != 0) {
        if (!SetDisplayResolutions(&record, RESOLUTION_RECORD_SIZE, RESOLUTION_FLAGS)) result = 1;
    }
    record = DisplayResolutionRecord{};
    return result;
}

bool SetDisplayDriver(const DisplayDriverRecord& /*record*/, uint32_t /*fieldMask*/) {
    return true;
}

bool SetDisplayResolutions(const DisplayResolutionRecord* /*record*/, uint32_t /*size*/, uint32_t /*flags*/) {
    return true;
}
