// Byte streams: the `TStream` interface with its primitive encodings, the forwarding
// `TStreamWrapper`, the chain of `TStreamFactory` objects and URL-based opening.
//
// Encodings (little-endian throughout):
//   WriteByte/ReadByte    1 byte, the low 8 bits; read back unsigned 0..255
//   WriteInt/ReadInt      4 bytes, two's complement
//   WriteFloat/ReadFloat  4 bytes, IEEE 754 single
//   WriteLine/ReadLine    the low 8 bits of each unit, then 13, 10. Reading stops at the first 10,
//                         the first 0 or the end, consumes that byte, and drops every 13.
//   WriteBytes/ReadBytes  a raw run, no length, no terminator
// At the end of a stream the reads stop without error: ReadByte, ReadInt and ReadFloat return 0,
// ReadBytes leaves the unread part of the buffer as it was.
#pragma once

#include <cstdint>

#include "platform/export.h"
#include "platform/object.h"

namespace bp {

class BP_API TStream : public Object {
 public:
  // ---- backend operations; a concrete stream overrides these ----

  // Reads up to `count` bytes into `buf`; returns how many were read (0 at the end).
  virtual int64_t Read(void* buf, int64_t count);
  // Writes up to `count` bytes; returns how many were accepted (0 when none can be).
  virtual int64_t Write(const void* buf, int64_t count);
  // 1 when no more bytes can be read, else 0.
  virtual Int Eof();
  // Current position, or -1 when the stream has none.
  virtual int64_t Pos();
  // Size in bytes, or -1 when the stream does not know it.
  virtual int64_t Size();
  // Moves to `pos`; returns the new position, or -1 when the stream cannot seek.
  virtual int64_t Seek(int64_t pos);
  virtual Int Flush();
  virtual Int Close();
  // The position, when it is the end of the stream and Truncate can later cut the stream back to
  // it; -1 otherwise (the default, and a pipe's). Costs no system call. A data stream asks it
  // before each new top-level record, so that a refused record can be taken back.
  virtual int64_t TruncatableEnd();
  // Drops every byte from `size` on and moves there. False when the stream cannot (the default),
  // or when `size` lies past the position; the stream is then as it was, or, when the system
  // refused the cut itself, holds what it held with the position unknown.
  virtual bool Truncate(int64_t size);

  // ---- primitives, written through Read and Write ----

  virtual Int ReadByte();
  virtual Int WriteByte(Int n);
  virtual Int ReadInt();
  virtual Int WriteInt(Int n);
  virtual Float ReadFloat();
  virtual Int WriteFloat(Float n);
  virtual String ReadLine();
  // Writes the text in one Write and, if all of it was accepted, 13 and 10 in a second Write.
  // Returns 1 when both were complete, else 0; raises nothing of its own.
  virtual Int WriteLine(const String& text);

  // A line read by the rules of ReadLine into `text`, giving up once `maxBytes` bytes have gone by
  // without its end: then returns false, with those bytes consumed. For input whose lines have a
  // sane length (a line without an end would otherwise grow without bound). A stream may be
  // stricter about the end (a data stream raises when a record's line is cut short).
  virtual bool ReadLineUpTo(String& text, int64_t maxBytes);

  // Reads until `count` bytes are in `buf` or the stream reports its end; returns the count read.
  // Raises TStreamReadException when a read delivers no bytes before the end. A stream may be
  // stricter about the end (a data stream raises when a record is cut short).
  virtual int64_t ReadBytes(void* buf, int64_t count);

  // ReadByte and ReadInt that say how many of the value's bytes were there (1 or 4 when whole;
  // fewer when the stream ended first, those bytes consumed). `value` is what ReadByte or ReadInt
  // would return.
  virtual int ReadByteExact(Int& value);
  virtual int ReadIntExact(Int& value);
  // Writes all `count` bytes; raises TStreamWriteException when a write accepts none.
  int64_t WriteBytes(const void* buf, int64_t count);

  // ---- object records; only a data stream gives them a meaning ----

  // A plain stream raises "Unable to read object" / "Unable to write object"
  // (NoObjectRecordsError).
  virtual ObjectRef ReadObject();
  virtual Int WriteObject(const ObjectRef& object);
};

// Forwards every operation to the wrapped stream `_stream`, except ReadBytes and WriteBytes,
// which are the base stream's working through the forwarded Read and Write. A wrapper without a
// stream behaves as an empty stream that accepts nothing: reads end at once, writes raise
// TStreamWriteException, object records raise as on any plain stream.
class BP_API TStreamWrapper : public TStream {
 public:
  static Ref<TStreamWrapper> Create(Ref<TStream> stream);

  // Replaces the wrapped stream; the old one is released, not closed.
  void SetStream(Ref<TStream> stream) { _stream = std::move(stream); }
  const Ref<TStream>& Stream() const noexcept { return _stream; }

  int64_t Read(void* buf, int64_t count) override { return Inner().Read(buf, count); }
  int64_t Write(const void* buf, int64_t count) override { return Inner().Write(buf, count); }
  Int Eof() override { return Inner().Eof(); }
  int64_t Pos() override { return Inner().Pos(); }
  int64_t Size() override { return Inner().Size(); }
  int64_t Seek(int64_t pos) override { return Inner().Seek(pos); }
  Int Flush() override { return Inner().Flush(); }
  Int Close() override { return Inner().Close(); }
  int64_t TruncatableEnd() override { return Inner().TruncatableEnd(); }
  bool Truncate(int64_t size) override { return Inner().Truncate(size); }
  Int ReadByte() override { return Inner().ReadByte(); }
  Int WriteByte(Int n) override { return Inner().WriteByte(n); }
  Int ReadInt() override { return Inner().ReadInt(); }
  int ReadByteExact(Int& value) override { return Inner().ReadByteExact(value); }
  int ReadIntExact(Int& value) override { return Inner().ReadIntExact(value); }
  Int WriteInt(Int n) override { return Inner().WriteInt(n); }
  Float ReadFloat() override { return Inner().ReadFloat(); }
  Int WriteFloat(Float n) override { return Inner().WriteFloat(n); }
  String ReadLine() override { return Inner().ReadLine(); }
  Int WriteLine(const String& text) override { return Inner().WriteLine(text); }
  ObjectRef ReadObject() override { return Inner().ReadObject(); }
  Int WriteObject(const ObjectRef& object) override { return Inner().WriteObject(object); }

 protected:
  Ref<TStream> _stream;

  TStream& Inner() const { return _stream ? *_stream : EmptyStream(); }

 private:
  static TStream& EmptyStream();
};

// A stream protocol. Each new factory becomes the head of one global chain; `OpenStreamUrl`
// asks the chain newest first.
class BP_API TStreamFactory : public Object {
 public:
  // Becomes the head of the chain, which holds it for the rest of the process; immortal (its count
  // never changes), so that every thread may open URLs. Made at start-up, on one thread.
  // REQUIRES: constructed through New.
  TStreamFactory();

  // Opens `url` (whose text, if it is one, was split into a lower-cased `protocol` and `path`),
  // or returns Null when this factory does not serve it.
  virtual Ref<TStream> CreateStream(const ObjectRef& url, const String& protocol,
                                    const String& path, Int readable, Int writeable) = 0;

  const Ref<TStreamFactory>& Succ() const noexcept { return _succ; }

 private:
  Ref<TStreamFactory> _succ;
};

// The newest factory, Null before the first.
BP_API const Ref<TStreamFactory>& StreamFactoryHead();

// Opens a stream for `url`:
//   - a stream comes back wrapped in a new TStreamWrapper (closing the wrapper closes it);
//   - a text without "::" is a file path, opened without asking the factories;
//   - a text with "::" is split at the first "::" into a protocol (ASCII A-Z lowered, nothing
//     else changed) and a path, and the factories are asked newest first;
//   - any other object (a bank, say) is offered to the factories with an empty protocol and path.
// The first non-Null stream a factory gives is the answer; Null when nothing could be opened.
// Whatever a factory raises passes through.
BP_API Ref<TStream> OpenStreamUrl(const ObjectRef& url, Int readable, Int writeable);
BP_API Ref<TStream> OpenStreamUrl(const String& url, Int readable, Int writeable);

// Why the most recent OpenStreamUrl of the calling thread gave Null (kind kNone after one that gave
// a stream). When one URL opens another (a "data::" URL opens its inner URL), the innermost reason
// is kept: "data::missing.bin" gives kFileNotOpened for "missing.bin". A "data::" URL whose
// protocol no factory serves (kNoFactory, protocol "data") means that the data streams' start-up
// has not run.
struct BP_API StreamOpenFailure {
  enum class Kind {
    kNone,           // the last opening gave a stream, or none has been tried
    kNotAUrl,        // the URL was Null, or an object that no factory serves
    kFileNotOpened,  // a file path that could not be opened (missing, a directory, no permission)
    kNoFactory,      // a protocol that no factory serves, or whose factory gave Null
  };
  Kind kind = Kind::kNone;
  String protocol;  // kNoFactory: the protocol, as lowered
  String path;      // kFileNotOpened: the file path
  int error = 0;    // kFileNotOpened: the system's error number (errno), 0 when unknown
};
BP_API const StreamOpenFailure& LastStreamOpenFailure();

// Convenience forms of OpenStreamUrl.
inline Ref<TStream> ReadStream(const String& url) { return OpenStreamUrl(url, 1, 0); }
inline Ref<TStream> WriteStream(const String& url) { return OpenStreamUrl(url, 0, 1); }

// Opens a file, buffered. A writeable regular file can be truncated (Truncate, TruncatableEnd
// at its end); a pipe or a device cannot. Readable only: the file must exist. Writeable only:
// created or truncated. Both: an existing file, opened for update without truncation. Null when it
// cannot be opened (missing, a directory, no permission) or when neither flag is set. Writes are
// buffered, so a failure of the file to take bytes may surface later: the next Write then accepts
// nothing (WriteBytes raises), and Flush and Close raise TStreamWriteException when buffered bytes
// could not be written.
BP_API Ref<TStream> OpenFileStream(const String& path, Int readable, Int writeable);

}  // namespace bp
