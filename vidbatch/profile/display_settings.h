// The display driver and resolution records of :SET_DRIVER and :SET_RESOLUTION lines, and
// their hand-over to the system's setting operations.
#pragma once
#include <cstdint>

// The :SET_DRIVER values; a missing text is none with length 0.
struct DisplayDriverRecord {
    char* pszName = nullptr;
    uint32_t ulNameLength = 0;
    char* pszDesc = nullptr;
    uint32_t ulDescLength = 0;
    char* pszPathName = nullptr;
    uint32_t ulPathNameLength = 0;
    char* pszParms = nullptr;
    uint32_t ulParmsLength = 0;
};

// The :SET_RESOLUTION values; a missing value is 0.
struct DisplayResolutionRecord {
    int32_t lWidth = 0;
    int32_t lHeight = 0;
    int32_t lColors = 0;
    int32_t lPlanes = 0;
    int32_t lOptions = 0;
};

// The result of a malformed :SET_DRIVER or :SET_RESOLUTION line; it stops the walk unreported.
constexpr uint32_t MALFORMED_ASSIGNMENT = 13;

// Parse one "FIELD = value" line into the record: 0, or 13 when the line is malformed or
// names no field of the record (nothing is stored then). A value in double quotes runs to the
// next quote; a field assigned twice keeps the later value.
uint32_t AssignDriverField(const char* text, DisplayDriverRecord& record);
uint32_t AssignResolutionField(const char* text, DisplayResolutionRecord& record);

// Hand a complete record to the system's setting operation when `commit` is set; the record
// is cleared in every case. 0, or non-zero when the setting failed.
uint32_t ApplyDisplayDriver(DisplayDriverRecord& record, bool commit);
uint32_t ApplyDisplayResolutions(DisplayResolutionRecord& record, bool commit);

// The system's operations that set the current display driver and the display resolutions.
// This system has no such setting: they change nothing and answer true.
bool SetDisplayDriver(const DisplayDriverRecord& record, uint32_t fieldMask);
bool SetDisplayResolutions(const DisplayResolutionRecord* record, uint32_t size, uint32_t flags);
