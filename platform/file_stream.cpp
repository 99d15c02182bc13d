// File streams: a buffered POSIX file descriptor. Small reads and writes go through a 64 KiB
// buffer; a run larger than the buffer moves straight between the caller's memory and the file.
// The buffer holds either read-ahead or pending writes, never both.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/raise.h"
#include "platform/stream.h"

namespace bp {

namespace {

constexpr int64_t kBufferSize = 64 * 1024;

class TFileStream final : public TStream {
 public:
  // `regular` is false for a pipe, a FIFO, a terminal or a device: such a file has no size, and
  // its end is known only once a read returns nothing.
  TFileStream(int fd, bool readable, bool writeable, bool regular)
      : fd_(fd), readable_(readable), writeable_(writeable), regular_(regular), buf_(kBufferSize) {}
  ~TFileStream() override {
    try {
      Close();
    } catch (const Raised&) {
      // Nobody is left to tell: the owner dropped the stream without closing it.
    }
  }

  int64_t Read(void* out, int64_t count) override {
    if (fd_ < 0 || !readable_ || count <= 0) return 0;
    if (!FlushWrites()) return 0;
    auto* dst = static_cast<uint8_t*>(out);
    int64_t done = 0;
    if (rpos_ < rlen_) {
      done = std::min(count, rlen_ - rpos_);
      std::memcpy(dst, buf_.data() + rpos_, static_cast<size_t>(done));
      rpos_ += done;
      if (done == count) return done;
    }
    if (count - done >= kBufferSize) {  // a large run goes straight into the caller's memory
      const int64_t n = RawRead(dst + done, count - done);
      return n > 0 ? done + n : done;
    }
    rpos_ = rlen_ = 0;
    const int64_t n = RawRead(buf_.data(), kBufferSize);
    if (n <= 0) return done;
    rlen_ = n;
    rpos_ = std::min(count - done, rlen_);
    std::memcpy(dst + done, buf_.data(), static_cast<size_t>(rpos_));
    return done + rpos_;
  }

  int64_t Write(const void* in, int64_t count) override {
    if (fd_ < 0 || !writeable_ || count <= 0) return 0;
    DropReadAhead();
    const auto* src = static_cast<const uint8_t*>(in);
    if (wlen_ + count <= kBufferSize) {
      std::memcpy(buf_.data() + wlen_, src, static_cast<size_t>(count));
      wlen_ += count;
      return count;
    }
    if (!FlushWrites()) return 0;
    if (count >= kBufferSize) {  // a large run goes straight to the file
      const int64_t n = RawWrite(src, count);
      return n > 0 ? n : 0;
    }
    std::memcpy(buf_.data(), src, static_cast<size_t>(count));
    wlen_ = count;
    return count;
  }

  Int Eof() override {
    if (fd_ < 0) return 1;
    if (rpos_ < rlen_) return 0;
    if (regular_) return Pos() >= Size() ? 1 : 0;
    if (!readable_ || !FlushWrites()) return 1;
    // Without a size, the end is where a read delivers nothing: read ahead to find out.
    const int64_t n = RawRead(buf_.data(), kBufferSize);
    if (n <= 0) return 1;
    rpos_ = 0;
    rlen_ = n;
    return 0;
  }

  int64_t Pos() override { return fd_ < 0 ? -1 : fileoff_ - (rlen_ - rpos_) + wlen_; }

  int64_t Size() override {
    if (fd_ < 0 || !regular_) return -1;
    struct stat st {};
    if (fstat(fd_, &st) != 0) return -1;
    return std::max<int64_t>(st.st_size, fileoff_ + wlen_);
  }

  int64_t Seek(int64_t pos) override {
    if (fd_ < 0 || pos < 0 || !FlushWrites()) return -1;
    rpos_ = rlen_ = 0;
    const off_t r = lseek(fd_, pos, SEEK_SET);
    if (r < 0) return -1;
    fileoff_ = r;
    return fileoff_;
  }

  // Bytes that Write accepted into the buffer but the file refused are lost: say so.
  Int Flush() override {
    if (!FlushWrites()) throw TStreamWriteException();
    return 0;
  }

  Int Close() override {
    if (fd_ < 0) return 0;
    const bool flushed = FlushWrites();
    const bool closed = ::close(fd_) == 0 || errno == EINTR;
    fd_ = -1;
    if (!flushed || (writeable_ && !closed)) throw TStreamWriteException();
    return 0;
  }

 private:
  int64_t RawRead(uint8_t* dst, int64_t count) {
    for (;;) {
      const ssize_t n = ::read(fd_, dst, static_cast<size_t>(count));
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) fileoff_ += n;
      return n;
    }
  }

  int64_t RawWrite(const uint8_t* src, int64_t count) {
    for (;;) {
      const ssize_t n = ::write(fd_, src, static_cast<size_t>(count));
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) fileoff_ += n;
      return n;
    }
  }

  // Writes out the buffered bytes. False when the file refused some of them; those are dropped.
  bool FlushWrites() {
    int64_t off = 0;
    while (off < wlen_) {
      const int64_t n = RawWrite(buf_.data() + off, wlen_ - off);
      if (n <= 0) {
        wlen_ = 0;
        return false;
      }
      off += n;
    }
    wlen_ = 0;
    return true;
  }

  // Forgets unread read-ahead and moves the file offset back to the logical position.
  void DropReadAhead() {
    if (rpos_ < rlen_) {
      const off_t r = lseek(fd_, fileoff_ - (rlen_ - rpos_), SEEK_SET);
      if (r >= 0) fileoff_ = r;
    }
    rpos_ = rlen_ = 0;
  }

  int fd_;
  bool readable_, writeable_, regular_;
  std::vector<uint8_t> buf_;
  int64_t rpos_ = 0, rlen_ = 0;  // read-ahead in buf_: bytes [rpos_, rlen_) are still unread
  int64_t wlen_ = 0;             // written bytes waiting in buf_ (never together with read-ahead)
  int64_t fileoff_ = 0;          // the descriptor's offset
};

}  // namespace

Ref<TStream> OpenFileStream(const String& path, Int readable, Int writeable) {
  if (!readable && !writeable) return nullptr;
  const std::string p = ToUtf8(path);
  int flags = O_CLOEXEC;
  if (readable && writeable) {
    flags |= O_RDWR;
  } else if (readable) {
    flags |= O_RDONLY;
  } else {
    flags |= O_WRONLY | O_CREAT | O_TRUNC;
  }
  const int fd = ::open(p.c_str(), flags, 0644);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return New<TFileStream>(fd, readable != 0, writeable != 0, S_ISREG(st.st_mode));
}

}  // namespace bp
