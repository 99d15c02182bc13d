// File streams: a buffered file descriptor (POSIX, or the C runtime's on Windows). Small reads
// and writes go through a 64 KiB buffer; a run larger than the buffer moves straight between the
// caller's memory and the file. The buffer holds either read-ahead or pending writes, never both.
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "blockpuzzle/platform/raise.h"
#include "blockpuzzle/platform/stream.h"
#include "platform/file_stream.h"
#include "platform/little_endian.h"

namespace bp {

namespace {

constexpr int64_t kBufferSize = 64 * 1024;

FileWrite g_writeSeam = nullptr;  // a test's failing medium

// ---- the system's calls on descriptors ----
#ifdef _WIN32
// The runtime's descriptors in binary mode, not inherited by child processes. Names go to the
// system as UTF-16 (a String's units are wchar_t's), so every name Windows allows opens.
using FileInfo = struct _stat64;
constexpr int64_t kLargestRun = 1 << 30;  // the runtime's read and write take an unsigned int

int OpenFile(const String& path, int flags) {
  const std::wstring name(path.begin(), path.end());
  const int fd = _wopen(name.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0 && errno == EACCES) {
    // Windows refuses a directory as access denied: say what it is.
    FileInfo st{};
    if (_wstat64(name.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR) errno = EISDIR;
  }
  return fd;
}
int StatFile(int fd, FileInfo& st) { return _fstat64(fd, &st); }
int64_t ReadFd(int fd, void* dst, int64_t count) {
  return _read(fd, dst, static_cast<unsigned>(std::min(count, kLargestRun)));
}
int64_t WriteFd(int fd, const void* src, int64_t count) {
  if (g_writeSeam) return g_writeSeam(fd, src, std::min(count, kLargestRun));
  return _write(fd, src, static_cast<unsigned>(std::min(count, kLargestRun)));
}
int64_t SeekFd(int fd, int64_t pos) { return _lseeki64(fd, pos, SEEK_SET); }
int TruncateFd(int fd, int64_t size) { return _chsize_s(fd, size) == 0 ? 0 : -1; }
int CloseFd(int fd) { return _close(fd); }
#else
using FileInfo = struct stat;

int OpenFile(const String& path, int flags) {
  return ::open(ToUtf8(path).c_str(), flags | O_CLOEXEC, 0644);
}
int StatFile(int fd, FileInfo& st) { return fstat(fd, &st); }
int64_t ReadFd(int fd, void* dst, int64_t count) {
  return ::read(fd, dst, static_cast<size_t>(count));
}
int64_t WriteFd(int fd, const void* src, int64_t count) {
  if (g_writeSeam) return g_writeSeam(fd, src, count);
  return ::write(fd, src, static_cast<size_t>(count));
}
int64_t SeekFd(int fd, int64_t pos) { return lseek(fd, pos, SEEK_SET); }
int TruncateFd(int fd, int64_t size) {
  for (;;) {
    const int r = ftruncate(fd, static_cast<off_t>(size));
    if (r == 0 || errno != EINTR) return r;
  }
}
int CloseFd(int fd) { return ::close(fd); }
#endif

class TFileStream final : public TStream {
 public:
  // `regular` is false for a pipe, a FIFO, a terminal or a device: such a file has no size, and
  // its end is known only once a read returns nothing.
  // `size` is a regular file's size when opened.
  TFileStream(int fd, bool readable, bool writeable, bool regular, int64_t size)
      : _fd(fd),
        _readable(readable),
        _writeable(writeable),
        _regular(regular),
        _buf(kBufferSize),
        _end(size) {}
  ~TFileStream() override {
    try {
      Close();
    } catch (const Raised&) {
      // Nobody is left to tell: the owner dropped the stream without closing it.
    }
  }

  int64_t Read(void* out, int64_t count) override {
    if (_fd < 0 || !_readable || count <= 0) return 0;
    if (!FlushWrites()) return 0;
    auto* dst = static_cast<uint8_t*>(out);
    int64_t done = 0;
    if (_rpos < _rlen) {
      done = std::min(count, _rlen - _rpos);
      std::memcpy(dst, _buf.data() + _rpos, static_cast<size_t>(done));
      _rpos += done;
      if (done == count) return done;
    }
    if (count - done >= kBufferSize) {  // a large run goes straight into the caller's memory
      const int64_t n = RawRead(dst + done, count - done);
      return n > 0 ? done + n : done;
    }
    _rpos = _rlen = 0;
    const int64_t n = RawRead(_buf.data(), kBufferSize);
    if (n <= 0) return done;
    _rlen = n;
    _rpos = std::min(count - done, _rlen);
    std::memcpy(dst + done, _buf.data(), static_cast<size_t>(_rpos));
    return done + _rpos;
  }

  int64_t Write(const void* in, int64_t count) override {
    if (_fd < 0 || !_writeable || count <= 0) return 0;
    DropReadAhead();
    const auto* src = static_cast<const uint8_t*>(in);
    if (_wlen + count <= kBufferSize) {
      std::memcpy(_buf.data() + _wlen, src, static_cast<size_t>(count));
      _wlen += count;
      return count;
    }
    if (!FlushWrites()) return 0;
    if (count >= kBufferSize) {  // a large run goes straight to the file
      const int64_t n = RawWrite(src, count);
      return n > 0 ? n : 0;
    }
    std::memcpy(_buf.data(), src, static_cast<size_t>(count));
    _wlen = count;
    return count;
  }

  // The primitives a data stream reads and writes per value, straight from the read-ahead or into
  // the write buffer while it holds them or has room; anything else (an end, a refill, a flush, a
  // closed file) takes the general path through Read and Write.
  Int ReadByte() override {
    if (Buffered() >= 1) return _buf[static_cast<size_t>(_rpos++)];
    return TStream::ReadByte();
  }
  Int ReadInt() override {
    if (Buffered() >= 4) return TakeInt();
    return TStream::ReadInt();
  }
  int ReadByteExact(Int& value) override {
    if (Buffered() >= 1) {
      value = _buf[static_cast<size_t>(_rpos++)];
      return 1;
    }
    return TStream::ReadByteExact(value);
  }
  int ReadIntExact(Int& value) override {
    if (Buffered() >= 4) {
      value = TakeInt();
      return 4;
    }
    return TStream::ReadIntExact(value);
  }
  int64_t ReadBytes(void* buf, int64_t count) override {
    if (count > 0 && Buffered() >= count) {
      std::memcpy(buf, _buf.data() + _rpos, static_cast<size_t>(count));
      _rpos += count;
      return count;
    }
    return TStream::ReadBytes(buf, count);
  }
  Int WriteByte(Int n) override {
    if (Room() >= 1) {
      _buf[static_cast<size_t>(_wlen++)] = static_cast<uint8_t>(n);
      return 0;
    }
    return TStream::WriteByte(n);
  }
  Int WriteInt(Int n) override {
    if (Room() >= 4) {
      StoreLe32(_buf.data() + _wlen, n);
      _wlen += 4;
      return 0;
    }
    return TStream::WriteInt(n);
  }

  Int Eof() override {
    if (_fd < 0) return 1;
    if (_rpos < _rlen) return 0;
    if (_regular) return Pos() >= Size() ? 1 : 0;
    if (!_readable || !FlushWrites()) return 1;
    // Without a size, the end is where a read delivers nothing: read ahead to find out.
    const int64_t n = RawRead(_buf.data(), kBufferSize);
    if (n <= 0) return 1;
    _rpos = 0;
    _rlen = n;
    return 0;
  }

  int64_t Pos() override { return _fd < 0 ? -1 : _fileoff - (_rlen - _rpos) + _wlen; }

  int64_t Size() override {
    if (_fd < 0 || !_regular) return -1;
    FileInfo st{};
    if (StatFile(_fd, st) != 0) return -1;
    return std::max<int64_t>(st.st_size, _fileoff + _wlen);
  }

  int64_t Seek(int64_t pos) override {
    if (_fd < 0 || pos < 0) return -1;
    NoteEnd();
    if (!FlushWrites()) return -1;
    _rpos = _rlen = 0;
    const int64_t r = SeekFd(_fd, pos);
    if (r < 0) return -1;
    _fileoff = r;
    return _fileoff;
  }

  // The end as this stream has made it (another process's writes to the same file are not seen).
  int64_t TruncatableEnd() override {
    if (_fd < 0 || !_writeable || !_regular) return -1;
    const int64_t pos = Pos();
    return pos >= _end ? pos : -1;
  }

  bool Truncate(int64_t size) override {
    if (_fd < 0 || !_writeable || !_regular || size < 0) return false;
    DropReadAhead();
    if (size > _fileoff + _wlen) return false;
    const int64_t onDisk = std::max(_end, _fileoff);  // the bytes the file itself holds
    NoteEnd();
    if (size >= _fileoff) {
      // The bytes past `size` that are still in the buffer are simply dropped.
      _wlen = size - _fileoff;
      if (onDisk > size && TruncateFd(_fd, size) != 0) return false;
    } else {
      _wlen = 0;
      if (TruncateFd(_fd, size) != 0 || SeekFd(_fd, size) < 0) return false;
      _fileoff = size;
    }
    _end = size;
    return true;
  }

  // Bytes that Write accepted into the buffer but the file refused are lost: say so.
  Int Flush() override {
    if (!FlushWrites()) throw TStreamWriteException();
    return 0;
  }

  Int Close() override {
    if (_fd < 0) return 0;
    const bool flushed = FlushWrites();
    const bool closed = CloseFd(_fd) == 0 || errno == EINTR;
    if (!closed && _writeError == 0) _writeError = errno;
    _fd = -1;
    if (!flushed || (_writeable && !closed)) throw TStreamWriteException();
    return 0;
  }

  // The errno of the first write or close the file refused, 0 while none has been.
  int WriteError() const noexcept { return _writeError; }

 private:
  int64_t RawRead(uint8_t* dst, int64_t count) {
    for (;;) {
      const int64_t n = ReadFd(_fd, dst, count);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) _fileoff += n;
      return n;
    }
  }

  int64_t RawWrite(const uint8_t* src, int64_t count) {
    for (;;) {
      const int64_t n = WriteFd(_fd, src, count);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) _fileoff += n;
      // A write that takes nothing without an error is a medium that is full all the same.
      if (n <= 0 && _writeError == 0) _writeError = n < 0 ? errno : ENOSPC;
      return n;
    }
  }

  // Writes out the buffered bytes. False when the file refused some of them; those are dropped.
  bool FlushWrites() {
    int64_t off = 0;
    while (off < _wlen) {
      const int64_t n = RawWrite(_buf.data() + off, _wlen - off);
      if (n <= 0) {
        _wlen = 0;
        return false;
      }
      off += n;
    }
    _wlen = 0;
    return true;
  }

  // Unread bytes of read-ahead; none once the file is closed.
  int64_t Buffered() const { return _fd >= 0 ? _rlen - _rpos : 0; }
  // Bytes a write can add to the buffer without a flush: none while it holds read-ahead (a write
  // first drops it) or once the file is closed.
  int64_t Room() const { return _fd >= 0 && _writeable && _rlen == 0 ? kBufferSize - _wlen : 0; }
  // The Int at the read position. REQUIRES: Buffered() >= 4.
  Int TakeInt() {
    const Int n = LoadLe32(_buf.data() + _rpos);
    _rpos += 4;
    return n;
  }

  // Keeps `_end` past every byte written, before the position moves back.
  void NoteEnd() { _end = std::max(_end, _fileoff + _wlen); }

  // Forgets unread read-ahead and moves the file offset back to the logical position.
  void DropReadAhead() {
    if (_rpos < _rlen) {
      const int64_t r = SeekFd(_fd, _fileoff - (_rlen - _rpos));
      if (r >= 0) _fileoff = r;
    }
    _rpos = _rlen = 0;
  }

  int _fd;
  bool _readable, _writeable, _regular;
  std::vector<uint8_t> _buf;
  int64_t _rpos = 0, _rlen = 0;  // read-ahead in _buf: bytes [_rpos, _rlen) are still unread
  int64_t _wlen = 0;             // written bytes waiting in _buf (never together with read-ahead)
  int64_t _fileoff = 0;          // the descriptor's offset
  int64_t _end;                  // the file's end as last noted (NoteEnd); 0 for a pipe
  int _writeError = 0;
};

}  // namespace

Ref<TStream> OpenFileStream(const String& path, Int readable, Int writeable) {
  if (!readable && !writeable) return nullptr;
  int flags = 0;
  if (readable && writeable) {
    flags |= O_RDWR;
  } else if (readable) {
    flags |= O_RDONLY;
  } else {
    flags |= O_WRONLY | O_CREAT | O_TRUNC;
  }
  const int fd = OpenFile(path, flags);
  if (fd < 0) return nullptr;  // errno says why (EISDIR for a directory)
  FileInfo st{};
  if (StatFile(fd, st) != 0 || S_ISDIR(st.st_mode)) {
    // A directory opens for reading on some systems: it is still no file, and says so.
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    CloseFd(fd);
    errno = error;
    return nullptr;
  }
  const bool regular = S_ISREG(st.st_mode);
  return New<TFileStream>(fd, readable != 0, writeable != 0, regular,
                          regular ? static_cast<int64_t>(st.st_size) : 0);
}

Ref<TStream> FileStreamOver(int fd, bool readable, bool writeable, bool regular) {
  FileInfo st{};
  const int64_t size = regular && StatFile(fd, st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  return New<TFileStream>(fd, readable, writeable, regular, size);
}

int FileWriteError(TStream& stream) {
  const auto* file = dynamic_cast<const TFileStream*>(&stream);
  return file ? file->WriteError() : 0;
}

void SetFileWriteSeam(FileWrite write) { g_writeSeam = write; }

}  // namespace bp
