// The core's one file of the system's own file calls (platform/file_system.h): POSIX, or the C
// runtime and kernel32 on Windows.
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <random>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>

#include <string>
#else
#include <unistd.h>
#endif

namespace bp::files {

namespace {
NameBits g_nameBits = nullptr;
}  // namespace

void SetNameBitsSeam(NameBits bits) { g_nameBits = bits; }

uint64_t RandomNameBits() {
  if (g_nameBits) return g_nameBits();
  std::random_device device;
  return (uint64_t{device()} << 32) ^ device();
}

#ifdef _WIN32

namespace {

std::wstring Wide(const String& path) { return std::wstring(path.begin(), path.end()); }

// The nearest errno of a Windows error, so that a message reads the same on every system.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIRECTORY:
      return EISDIR;
    default:
      return EIO;
  }
}

Entry EntryOf(const struct _stat64& st) {
  Entry e;
  switch (st.st_mode & _S_IFMT) {
    case _S_IFREG:
      e.type = Entry::Type::kRegular;
      break;
    case _S_IFDIR:
      e.type = Entry::Type::kFolder;
      break;
    case _S_IFCHR:
      e.type = Entry::Type::kDevice;
      break;
    default:
      e.type = Entry::Type::kOther;
  }
  e.mode = st.st_mode & 0777;
  e.size = st.st_size;
  return e;
}

}  // namespace

int LookAt(const String& path, Entry& entry) {
  struct _stat64 st {};
  if (_wstat64(Wide(path).c_str(), &st) != 0) {
    if (errno != ENOENT) return -1;
    entry = Entry{};
    return 0;
  }
  entry = EntryOf(st);
  return 0;
}

int LookAt(int fd, Entry& entry) {
  struct _stat64 st {};
  if (_fstat64(fd, &st) != 0) return -1;
  entry = EntryOf(st);
  return 0;
}

int CreateExclusive(const String& path) {
  // CREATE_NEW semantics: fails when anything, a link included, has the name.
  return _wopen(Wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}

int OpenForReading(const String& path) {
  const int fd = _wopen(Wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0 && errno == EACCES) {
    // Windows refuses a folder as access denied: say what it is.
    Entry e;
    if (LookAt(path, e) == 0 && e.type == Entry::Type::kFolder) errno = EISDIR;
  }
  return fd;
}

int SetMode(int, unsigned) { return 0; }  // Windows' files have no permission bits to keep

int SyncToDisk(int fd) { return _commit(fd); }

int CloseFile(int fd) { return _close(fd); }

int RenameOver(const String& from, const String& to) {
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  errno = ErrnoOf(GetLastError());
  return -1;
}

int SyncFolder(const String&) { return 0; }

int RemoveFile(const String& path) { return _wunlink(Wide(path).c_str()); }

#else

namespace {

Entry EntryOf(const struct stat& st) {
  Entry e;
  if (S_ISREG(st.st_mode)) {
    e.type = Entry::Type::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    e.type = Entry::Type::kFolder;
  } else if (S_ISLNK(st.st_mode)) {
    e.type = Entry::Type::kLink;
  } else if (S_ISFIFO(st.st_mode)) {
    e.type = Entry::Type::kFifo;
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    e.type = Entry::Type::kDevice;
  } else if (S_ISSOCK(st.st_mode)) {
    e.type = Entry::Type::kSocket;
  } else {
    e.type = Entry::Type::kOther;
  }
  e.mode = st.st_mode & 07777;
  e.size = st.st_size;
  return e;
}

}  // namespace

int LookAt(const String& path, Entry& entry) {
  struct stat st {};
  if (::lstat(ToUtf8(path).c_str(), &st) != 0) {
    if (errno != ENOENT) return -1;
    entry = Entry{};
    return 0;
  }
  entry = EntryOf(st);
  return 0;
}

int LookAt(int fd, Entry& entry) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  entry = EntryOf(st);
  return 0;
}

int CreateExclusive(const String& path) {
  return ::open(ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

int OpenForReading(const String& path) {
  return ::open(ToUtf8(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

int SetMode(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)); }

int SyncToDisk(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// A close that is interrupted has still closed the descriptor (Linux): it is not tried again.
int CloseFile(int fd) { return ::close(fd) == 0 || errno == EINTR ? 0 : -1; }

int RenameOver(const String& from, const String& to) {
  return ::rename(ToUtf8(from).c_str(), ToUtf8(to).c_str());
}

int SyncFolder(const String& folder) {
  const int fd = ::open(ToUtf8(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int result = SyncToDisk(fd);
  // File systems that keep no folder on a disk (a browser's, some network ones) refuse the call.
  if (result != 0 && (errno == EINVAL || errno == ENOTSUP || errno == ENOSYS)) result = 0;
  const int error = errno;
  ::close(fd);
  errno = error;
  return result;
}

int RemoveFile(const String& path) { return ::unlink(ToUtf8(path).c_str()); }

#endif

}  // namespace bp::files
