// Whole-file saves and loads (platform/save_file.h) on the system's file calls
// (platform/file_system.h) and the platform's file stream.
#include "blockpuzzle/platform/save_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file_stream.h"
#include "platform/file_system.h"

namespace bp {

namespace {

using files::Entry;

String Reason(int error) { return FromUtf8(std::strerror(error)); }

// The folder that holds `path` ("." for a bare name) and the name in it.
void Split(const String& path, String& folder, String& name) {
#ifdef _WIN32
  const size_t slash = path.find_last_of(u"/\\");
#else
  const size_t slash = path.find_last_of(u'/');
#endif
  if (slash == String::npos) {
    folder = u".";
    name = path;
  } else {
    folder = slash == 0 ? String(u"/") : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

// What a path holds that no save replaces and no load reads, in a message's words; nullptr for a
// regular file or nothing.
const char16_t* NotAFile(Entry::Type type) {
  switch (type) {
    case Entry::Type::kMissing:
    case Entry::Type::kRegular:
      return nullptr;
    case Entry::Type::kFolder:
      return u"is a folder, not a file";
    case Entry::Type::kLink:
      return u"is a symbolic link; a save replaces only a regular file (save to the link's target)";
    case Entry::Type::kFifo:
      return u"is a FIFO, not a regular file";
    case Entry::Type::kDevice:
      return u"is a device, not a regular file";
    case Entry::Type::kSocket:
      return u"is a socket, not a regular file";
    case Entry::Type::kOther:
      break;
  }
  return u"is not a regular file";
}

[[noreturn]] void Fail(const char16_t* verb, const String& path, const String& what, int error) {
  String text = String(u"cannot ") + verb + u" " + path + u": " + what;
  if (error != 0) text += (what.empty() ? u"" : u": ") + Reason(error);
  throw FileError(std::move(text), path, error);
}

String HexName(uint64_t bits) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%012llx",
                static_cast<unsigned long long>(bits & 0xFFFFFFFFFFFFull));
  return FromUtf8(hex);
}

// The temporary beside the target, its descriptor open for writing: tries fresh names while
// something is already there (never opening it).
int CreateTemporary(const String& path, const String& folder, String& temporary) {
  constexpr int kTries = 16;
  for (int i = 0; i < kTries; ++i) {
    temporary = path + u".tmp-" + HexName(files::RandomNameBits());
    const int fd = files::CreateExclusive(temporary);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      Fail(u"save", path, u"creating a temporary file in " + folder, errno);
    }
  }
  Fail(u"save", path, u"creating a temporary file in " + folder, EEXIST);
}

// Removes the temporary of a save that failed, keeping the caller's errno.
void Discard(Ref<TStream>& file, const String& temporary) {
  const int error = errno;
  if (file) {
    try {
      file->Close();
    } catch (const Raised&) {
      // The save has failed already; its own reason is the one to tell.
    }
    file = nullptr;
  }
  files::RemoveFile(temporary);
  errno = error;
}

}  // namespace

FileError::FileError(String text, String path, int error)
    : TStreamException(std::move(text)), _path(std::move(path)), _error(error) {}

void SaveFile(const String& path, const std::function<void(TStream& file)>& write) {
  String folder, name;
  Split(path, folder, name);
  Entry old;
  if (name.empty()) Fail(u"save", path, String(), EISDIR);
  if (files::LookAt(path, old) != 0) Fail(u"save", path, String(), errno);
  if (old.type == Entry::Type::kFolder) Fail(u"save", path, String(), EISDIR);
  if (const char16_t* what = NotAFile(old.type)) Fail(u"save", path, what, 0);

  String temporary;
  const int fd = CreateTemporary(path, folder, temporary);
  Ref<TStream> file = FileStreamOver(fd, false, true, true);
  const auto failWriting = [&](const char16_t* step, int error) {
    Discard(file, temporary);
    Fail(u"save", path, step + temporary, error);
  };
  // The old file's permissions before its first byte is written: a private save is never
  // readable by others while it is being written.
  if (old.type == Entry::Type::kRegular && files::SetMode(fd, old.mode) != 0) {
    failWriting(u"giving the old file's permissions to ", errno);
  }
  try {
    write(*file);
  } catch (...) {
    // Once the file has refused a write, that is the save's failure, whatever the writer made
    // of it (a stream write error, a data stream's refusal to go on).
    const int error = FileWriteError(*file);
    if (error == 0) {
      Discard(file, temporary);
      throw;
    }
    failWriting(u"writing ", error);
  }
  try {
    file->Flush();
  } catch (const TStreamWriteException&) {
    failWriting(u"writing ", FileWriteError(*file));
  }
  if (files::SyncToDisk(fd) != 0) failWriting(u"flushing to the disk ", errno);
  try {
    file->Close();
  } catch (const TStreamWriteException&) {
    failWriting(u"closing ", FileWriteError(*file));
  }
  file = nullptr;
  if (files::RenameOver(temporary, path) != 0) {
    const int error = errno;
    files::RemoveFile(temporary);
    Fail(u"save", path, u"renaming " + temporary + u" over it", error);
  }
  if (files::SyncFolder(folder) != 0) {
    Fail(u"save", path, u"saved, but flushing its folder " + folder + u" to the disk", errno);
  }
}

void SaveFile(const String& path, const void* bytes, int64_t size) {
  SaveFile(path, [&](TStream& file) { file.WriteBytes(bytes, size); });
}

Ref<TStream> OpenRegularFile(const String& path) {
  const int fd = files::OpenForReading(path);
  if (fd < 0) Fail(u"load", path, String(), errno);
  Entry entry;
  if (files::LookAt(fd, entry) != 0) {
    const int error = errno;
    files::CloseFile(fd);
    Fail(u"load", path, String(), error);
  }
  if (entry.type != Entry::Type::kRegular) {
    files::CloseFile(fd);
    if (entry.type == Entry::Type::kFolder) Fail(u"load", path, String(), EISDIR);
    Fail(u"load", path, NotAFile(entry.type), 0);
  }
  return FileStreamOver(fd, true, false, true);
}

Ref<TBank> LoadFile(const String& path, int64_t maxBytes) {
  Ref<TStream> file = OpenRegularFile(path);
  const int64_t size = file->Size();
  if (size > maxBytes || size > INT32_MAX) {
    Fail(u"load", path,
         String(u"holds ") + FromUtf8(std::to_string(size)) + u" bytes, more than the " +
             FromUtf8(std::to_string(maxBytes)) + u" a load takes",
         0);
  }
  auto bank = TBank::Create(static_cast<Int>(size));
  int64_t done = 0;
  errno = 0;
  while (done < size) {
    const int64_t n = file->Read(bank->Buf() + done, size - done);
    if (n <= 0) break;
    done += n;
  }
  if (done < size) {  // a failing medium, or a file cut short while it was read
    Fail(u"load", path,
         String(u"read ") + FromUtf8(std::to_string(done)) + u" of its " +
             FromUtf8(std::to_string(size)) + u" bytes",
         errno);
  }
  file->Close();
  return bank;
}

}  // namespace bp
