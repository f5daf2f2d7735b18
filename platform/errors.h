// The system's error numbers: every host layer call returns one of these.
#pragma once
#include <cstdint>
#include <string>

namespace kyr {

using ApiRet = uint32_t;

constexpr ApiRet NO_ERROR = 0;
constexpr ApiRet ERROR_FILE_NOT_FOUND = 2;
constexpr ApiRet ERROR_PATH_NOT_FOUND = 3;
constexpr ApiRet ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr ApiRet ERROR_ACCESS_DENIED = 5;
constexpr ApiRet ERROR_INVALID_HANDLE = 6;
constexpr ApiRet ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr ApiRet ERROR_INVALID_DRIVE = 15;
constexpr ApiRet ERROR_NO_MORE_FILES = 18;
constexpr ApiRet ERROR_NOT_READY = 21;
constexpr ApiRet ERROR_SHARING_VIOLATION = 32;
constexpr ApiRet ERROR_NOT_SUPPORTED = 50;
constexpr ApiRet ERROR_BAD_NETPATH = 53;
constexpr ApiRet ERROR_BAD_NET_NAME = 67;
constexpr ApiRet ERROR_FILE_EXISTS = 80;
constexpr ApiRet ERROR_INVALID_PARAMETER = 87;
constexpr ApiRet ERROR_BROKEN_PIPE = 109;
constexpr ApiRet ERROR_OPEN_FAILED = 110;
constexpr ApiRet ERROR_BUFFER_OVERFLOW = 111;
constexpr ApiRet ERROR_DISK_FULL = 112;
constexpr ApiRet ERROR_INVALID_NAME = 123;
constexpr ApiRet ERROR_MOD_NOT_FOUND = 126;
constexpr ApiRet ERROR_PROC_NOT_FOUND = 127;
constexpr ApiRet ERROR_BAD_EXE_FORMAT = 193;
constexpr ApiRet ERROR_ENVVAR_NOT_FOUND = 203;
constexpr ApiRet ERROR_FILENAME_EXCED_RANGE = 206;
constexpr ApiRet ERROR_TIMEOUT = 640;
constexpr ApiRet ERROR_QUE_DUPLICATE = 332;
constexpr ApiRet ERROR_QUE_EMPTY = 342;
constexpr ApiRet ERROR_QUE_INVALID_HANDLE = 343;
constexpr ApiRet ERROR_INVALID_CATEGORY = 117;
constexpr ApiRet ERROR_INVALID_FUNCTION = 1;
constexpr ApiRet ERROR_SEM_TIMEOUT = 121;
constexpr ApiRet ERROR_MR_MID_NOT_FOUND = 317;   // message number not in the message file
constexpr ApiRet ERROR_RESOURCE_NOT_FOUND = 1814;

// Maps a host errno value to the system's error number (never 0 for a non-zero errno).
ApiRet MapHostError(int hostErrno);

// An error number in words for the host tools' messages, such as "the file was not found
// (error 2)"; a number without words of its own is "error N".
std::string ErrorWords(ApiRet error);

}  // namespace kyr
