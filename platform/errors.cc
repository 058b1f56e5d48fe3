// DOS error numbers: their words for the error stop, and the one table that
// maps the host's errno values onto them.
#include <cerrno>

#include "platform/platform.h"

namespace kelpie {

namespace {

struct ErrorWords {
  int error;
  const char* words;
};

constexpr ErrorWords kErrorWords[] = {
    {kOk, "no error"},
    {kErrFileNotFound, "file not found"},
    {kErrPathNotFound, "path not found"},
    {kErrTooManyOpenFiles, "too many open files"},
    {kErrAccessDenied, "access denied"},
    {kErrInvalidHandle, "invalid handle"},
    {kErrNotEnoughMemory, "not enough memory"},
    {kErrInvalidData, "invalid data"},
    {kErrNotSameDevice, "not same device"},
    {kErrWriteProtect, "write protected"},
    {kErrGeneralFailure, "general failure"},
    {kErrSharingViolation, "sharing violation"},
    {kErrLockViolation, "lock violation"},
    {kErrFileExists, "file exists"},
    {kErrInvalidParameter, "invalid parameter"},
    {kErrInterrupted, "interrupted"},
    {kErrReadShort, "read past end of file"},
    {kErrWriteShort, "disk full"},
    {kErrFileNotOpen, "file not open"},
    {kErrBufferOverflow, "buffer overflow"},
    {kErrDiskFull, "disk full"},
    {kErrInvalidName, "invalid name"},
    {kErrNoMemory, "not enough memory"},
};

struct ErrnoMapping {
  int errno_value;
  int error;
};

// The nearest DOS number for each host error the layer can meet. A write to
// a closed pipe is a failed device write, which DOS reports as a general
// failure; anything not listed is one too.
constexpr ErrnoMapping kErrnoTable[] = {
    {ENOENT, kErrFileNotFound},
    {ENOTDIR, kErrPathNotFound},
    {ELOOP, kErrPathNotFound},
    {EMFILE, kErrTooManyOpenFiles},
    {ENFILE, kErrTooManyOpenFiles},
    {EACCES, kErrAccessDenied},
    {EPERM, kErrAccessDenied},
    {EROFS, kErrAccessDenied},
    {EISDIR, kErrAccessDenied},
    {ETXTBSY, kErrAccessDenied},
    {ENOTEMPTY, kErrAccessDenied},
    {EBADF, kErrInvalidHandle},
    {ENOMEM, kErrNotEnoughMemory},
    {EXDEV, kErrNotSameDevice},
    {ENOSPC, kErrWriteShort},
    {EDQUOT, kErrWriteShort},
    {EFBIG, kErrWriteShort},
    {EAGAIN, kErrSharingViolation},
#if EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, kErrSharingViolation},
#endif
    {EBUSY, kErrSharingViolation},
    {ENOLCK, kErrLockViolation},
    {EDEADLK, kErrLockViolation},
    {EEXIST, kErrFileExists},
    {EINVAL, kErrInvalidParameter},
    {ESPIPE, kErrInvalidParameter},
    {EOVERFLOW, kErrInvalidParameter},
    {EINTR, kErrInterrupted},
    {ENAMETOOLONG, kErrInvalidName},
    {EILSEQ, kErrInvalidName},
    {EPIPE, kErrGeneralFailure},
    {ENXIO, kErrGeneralFailure},
    {ENODEV, kErrGeneralFailure},
    {EIO, kErrGeneralFailure},
};

}  // namespace

const char* DescribeError(int error) {
  for (const ErrorWords& entry : kErrorWords) {
    if (entry.error == error) return entry.words;
  }
  return "unknown error";
}

int DosErrorFromErrno(int errno_value) {
  for (const ErrnoMapping& entry : kErrnoTable) {
    if (entry.errno_value == errno_value) return entry.error;
  }
  return kErrGeneralFailure;
}

}  // namespace kelpie
