// The platform's file stream from inside the core: over a descriptor the core opened itself (a
// save's temporary, a load's regular file), with the reason of a refused write, and the seam
// through which a test makes the medium fail.
#pragma once

#include <cstdint>

#include "blockpuzzle/platform/stream.h"

namespace bp {

// The buffered file stream of OpenFileStream over `fd`, which it owns and closes. `regular` is
// false for a pipe, a FIFO or a device (no size; the end is where a read gives nothing).
Ref<TStream> FileStreamOver(int fd, bool readable, bool writeable, bool regular);

// The errno of the first write (or close) that a file stream's file refused, 0 while none has
// been, and 0 for any stream that is not a file stream. A write that took no bytes without an
// error counts as ENOSPC.
int FileWriteError(TStream& stream);

// Every file stream's writes go through `write` instead of the system's write (nullptr restores
// it): it returns the bytes taken, or -1 with errno set. For tests of a medium that fails.
using FileWrite = int64_t (*)(int fd, const void* buf, int64_t count);
void SetFileWriteSeam(FileWrite write);

}  // namespace bp
