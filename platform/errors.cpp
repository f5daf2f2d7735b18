// The mapping of host errno values to the system's error numbers.
#include "platform/errors.h"

#include <cerrno>

namespace kyr {

namespace {

// Translates host errno values into the system's error numbers and turns those numbers into text
// for messages. Both functions search a constant table from the top and have a fallback for values
// the table lacks, so every input gets an answer. They share no state. To word a host failure, map
// its errno first, because the text table is keyed by the system's numbers.
struct HostErrorMapping {
    // Two rows may hold the same value, as EAGAIN and EWOULDBLOCK do on Linux. The first match
    // wins, so such rows must agree on the error.
    int hostErrno;
    // Must not be NO_ERROR in any row, or a host failure would reach the caller as success.
    ApiRet error;
};

// A table rather than a switch: several errno names share one value on some hosts.
constexpr HostErrorMapping kHostErrors[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {ELOOP, ERROR_PATH_NOT_FOUND},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {ENOTEMPTY, ERROR_ACCESS_DENIED},
    {EXDEV, ERROR_ACCESS_DENIED},
    {EMLINK, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {ENODEV, ERROR_NOT_READY},
    {ENXIO, ERROR_NOT_READY},
    {ENOMEDIUM, ERROR_NOT_READY},
    {EIO, ERROR_NOT_READY},
    {EAGAIN, ERROR_SHARING_VIOLATION},
    {EWOULDBLOCK, ERROR_SHARING_VIOLATION},
    {EBUSY, ERROR_SHARING_VIOLATION},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EDEADLK, ERROR_SHARING_VIOLATION},
    {ENOLCK, ERROR_SHARING_VIOLATION},
    {ENOSYS, ERROR_NOT_SUPPORTED},
    {ENOTSUP, ERROR_NOT_SUPPORTED},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {ENOTTY, ERROR_INVALID_FUNCTION},
    {ESPIPE, ERROR_INVALID_FUNCTION},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ENETDOWN, ERROR_BAD_NETPATH},
    {ENETUNREACH, ERROR_BAD_NETPATH},
    {EHOSTUNREACH, ERROR_BAD_NETPATH},
    {EHOSTDOWN, ERROR_BAD_NETPATH},
    {ECONNREFUSED, ERROR_BAD_NETPATH},
    {ECONNRESET, ERROR_BAD_NETPATH},
    {ESTALE, ERROR_BAD_NETPATH},
    {ENOLINK, ERROR_BAD_NETPATH},
    {EREMOTEIO, ERROR_BAD_NETPATH},
    {ETIMEDOUT, ERROR_SEM_TIMEOUT},
    {EEXIST, ERROR_FILE_EXISTS},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {E2BIG, ERROR_INVALID_PARAMETER},
    {ERANGE, ERROR_INVALID_PARAMETER},
    {EOVERFLOW, ERROR_INVALID_PARAMETER},
    {EILSEQ, ERROR_INVALID_NAME},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_DISK_FULL},
    {ENOEXEC, ERROR_BAD_EXE_FORMAT},
    {ELIBBAD, ERROR_BAD_EXE_FORMAT},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
};

}  // namespace

ApiRet MapHostError(int hostErrno) {
    // Zero has no row, so without this test success would fall through to the refused access at
    // the end.
    if (hostErrno == 0) return NO_ERROR;
    // ENOSPC finds its row and gives 112, while ESRCH has none, so the loop runs out and 5 is
    // returned.
    for (const HostErrorMapping& mapping : kHostErrors)
        if (mapping.hostErrno == hostErrno) return mapping.error;
    // Whatever the host reports beyond the table is refused access: callers treat 5 as a
    // real failure, never as "the file is not there".
    return ERROR_ACCESS_DENIED;
}

// Expects a mapped number: a raw ENOSPC (28 on Linux) would come out as "error 28" instead of "the
// disk is full (error 112)".
std::string ErrorWords(ApiRet error) {
    struct Words {
        ApiRet error;
        const char* text;
    };
    // Holds fewer errors than MapHostError can return: ERROR_BROKEN_PIPE, for one, has no row and
    // is worded as "error 109".
    static const Words kWords[] = {
        {ERROR_FILE_NOT_FOUND, "the file was not found"},
        {ERROR_PATH_NOT_FOUND, "the path was not found"},
        {ERROR_TOO_MANY_OPEN_FILES, "too many files are open"},
        {ERROR_ACCESS_DENIED, "access is denied"},
        {ERROR_NOT_ENOUGH_MEMORY, "there is not enough memory"},
        {ERROR_INVALID_DRIVE, "the drive does not exist"},
        {ERROR_NOT_READY, "the drive is not ready"},
        {ERROR_SHARING_VIOLATION, "the file is in use by another program"},
        {ERROR_FILE_EXISTS, "the file exists already"},
        {ERROR_INVALID_PARAMETER, "a parameter is not valid"},
        {ERROR_DISK_FULL, "the disk is full"},
        {ERROR_INVALID_NAME, "the name is not valid"},
        {ERROR_FILENAME_EXCED_RANGE, "the name is too long"},
    };
    // The number is added here, so a table text must not carry its own.
    for (const Words& words : kWords)
        if (words.error == error) return std::string(words.text) + " (error " + std::to_string(error) + ")";
    // NO_ERROR also ends here, as "error 0".
    return "error " + std::to_string(error);
}

}  // namespace kyr
