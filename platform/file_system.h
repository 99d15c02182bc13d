// The system's own calls on files and folders that a whole-file save and load need, in one place:
// POSIX on Linux and in the browser, the C runtime and kernel32 on Windows. Each returns 0 (or a
// descriptor) on success and -1 with errno set on failure; Windows' errors are given as the
// nearest errno, so that every message names the reason in the same words.
#pragma once

#include <cstdint>

#include "blockpuzzle/platform/object.h"

namespace bp::files {

// What is at a path, as lstat tells it (a link is not followed).
struct Entry {
  enum class Type { kMissing, kRegular, kFolder, kLink, kFifo, kDevice, kSocket, kOther };
  Type type = Type::kMissing;
  unsigned mode = 0;  // permission bits of a regular file
  int64_t size = 0;   // bytes of a regular file
};

// What is at `path`: kMissing (and 0) when nothing is; -1 when the system cannot tell (a folder
// on the way that cannot be searched).
int LookAt(const String& path, Entry& entry);
// What an open descriptor is.
int LookAt(int fd, Entry& entry);

// Creates `path` for writing, only if nothing (not even a dangling link) is there: O_CREAT |
// O_EXCL | O_NOFOLLOW. errno EEXIST when something is.
int CreateExclusive(const String& path);
// Opens `path` for reading without waiting (O_NONBLOCK: a FIFO without a writer opens at once).
int OpenForReading(const String& path);
int SetMode(int fd, unsigned mode);
// Flushes the file's data to the disk.
int SyncToDisk(int fd);
int CloseFile(int fd);
// Puts `from` in the place of `to` in one step, replacing what is there (rename; on Windows
// MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, which flushes it).
int RenameOver(const String& from, const String& to);
// Flushes a folder's entries to the disk, so that a rename in it survives a power cut. 0 where
// the system has no such flush (Windows' replace writes through; a browser's file systems).
int SyncFolder(const String& folder);
int RemoveFile(const String& path);

// A fresh random value for a temporary file's name.
uint64_t RandomNameBits();
// The source of RandomNameBits, so that a test can say where a temporary will be (nullptr
// restores the system's randomness).
using NameBits = uint64_t (*)();
void SetNameBitsSeam(NameBits bits);

}  // namespace bp::files
