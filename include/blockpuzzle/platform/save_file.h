// Files saved whole and loaded whole: a save that leaves the old file as it was on any failure,
// and a load that takes only a regular file and never waits on one.
//
// A save writes a fresh temporary file in the target's folder, created exclusively under a new
// random name ("<name>.tmp-" and 12 hex digits; never through a link, never over anything that
// is there), flushes it to the disk, renames it over the target and flushes the folder (on
// Windows: the system's replace, write-through). Until the rename the target is untouched; the
// rename replaces it in one step. On a failure before the rename the temporary is removed.
// A process killed part-way leaves the old file and, at most, its temporary behind.
#pragma once

#include <cstdint>
#include <functional>

#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/export.h"
#include "blockpuzzle/platform/raise.h"
#include "blockpuzzle/platform/stream.h"

namespace bp {

// A save or a load that failed. The text names what failed, the file and the system's reason:
// "cannot save /g/scores.save: writing /g/scores.save.tmp-3f09a1c2b4d5: No space left on device",
// "cannot load /g/scores.save: Is a directory".
class BP_API FileError final : public TStreamException {
 public:
  FileError(String text, String path, int error);
  // The file the caller named.
  const String& Path() const noexcept { return _path; }
  // The system's error number (errno), or 0 when the refusal is the platform's own (a FIFO where
  // a save should go, a file larger than a load takes).
  int SystemError() const noexcept { return _error; }

 private:
  String _path;
  int _error;
};

// Replaces the file at `path` with what `write` writes into the stream it is handed (a buffered
// file stream over the temporary; `write` must not close it). The new file keeps the old one's
// permission bits, or has rw-r--r-- (less the umask) when there was none.
// Refused before anything is written, with the target untouched: a folder, a symbolic link (its
// target is never written; save to the target's own path), a FIFO, a device or a socket at
// `path`, a folder that cannot be written. (Windows: links are not looked for; the replace puts
// the file in the link's place.)
// Raises FileError for every failure of the system's (creating, writing, flushing, closing or
// renaming the temporary; the old file is then as it was and the temporary gone) and for the
// folder's flush after the rename (the new file is then in place). Whatever `write` raises passes
// through unchanged after the temporary is removed, but a TStreamWriteException of the file
// itself, which becomes the FileError with the system's reason.
BP_API void SaveFile(const String& path, const std::function<void(TStream& file)>& write);
// The same with `size` bytes.
BP_API void SaveFile(const String& path, const void* bytes, int64_t size);

// Opens `path` for reading if it is a regular file (a link to one is followed). Raises FileError
// otherwise: missing, no permission, a folder, a FIFO, a device or a socket. Opened without
// waiting (a FIFO with no writer is refused at once, not waited on).
BP_API Ref<TStream> OpenRegularFile(const String& path);

// The whole regular file at `path` (as OpenRegularFile takes it) in a new bank. Raises FileError
// for the refusals of OpenRegularFile, a failing read, and a file of more than `maxBytes` bytes
// (refused from its size, before it is read).
BP_API Ref<TBank> LoadFile(const String& path, int64_t maxBytes);

}  // namespace bp
