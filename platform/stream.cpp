/*
 * Gives streams their default behaviour, builds whole-count transfers, little-endian numbers and
 * text lines on the virtual Read, Write and Eof, and opens streams from URLs. A URL that is itself
 * a stream gets a wrapper, a text without "::" goes to the file opener, and anything else is
 * offered to a linked chain of factories, newest first. An opening that fails returns null and
 * leaves its reason in a per-thread record, which the next opening on that thread clears.
 */
#include "blockpuzzle/platform/stream.h"

#include <cerrno>
#include <cstring>

#include "blockpuzzle/platform/raise.h"
#include "platform/little_endian.h"

namespace bp {

// ---------------------------------------------------------------------------------------------
// TStream defaults: a stream that holds nothing and accepts nothing
// ---------------------------------------------------------------------------------------------

int64_t TStream::Read(void*, int64_t) { return 0; }
int64_t TStream::Write(const void*, int64_t) { return 0; }
// At the end from the start, so ReadBytes on a default stream returns 0, while WriteBytes raises
// because Write takes nothing.
Int TStream::Eof() { return 1; }
int64_t TStream::Pos() { return -1; }
int64_t TStream::Size() { return -1; }
int64_t TStream::Seek(int64_t) { return -1; }
Int TStream::Flush() { return 0; }
Int TStream::Close() { return 0; }
int64_t TStream::TruncatableEnd() { return -1; }
bool TStream::Truncate(int64_t) { return false; }

// Repeats Read, which may deliver less than asked. Reaching Eof gives a short count without
// raising: 4 bytes asked with 2 left returns 2. It raises only when Read delivers nothing although
// Eof had not reported the end.
int64_t TStream::ReadBytes(void* buf, int64_t count) {
  auto* p = static_cast<uint8_t*>(buf);
  int64_t done = 0;
  while (done < count) {
    if (Eof()) break;
    const int64_t n = Read(p + done, count - done);
    if (n <= 0) throw TStreamReadException();
    done += n;
  }
  return done;
}

// Unlike ReadBytes, this has no short result: it either writes the full count or raises, perhaps
// after part of the bytes went out.
int64_t TStream::WriteBytes(const void* buf, int64_t count) {
  const auto* p = static_cast<const uint8_t*>(buf);
  int64_t done = 0;
  while (done < count) {
    const int64_t n = Write(p + done, count - done);
    if (n <= 0) throw TStreamWriteException();
    done += n;
  }
  return done;
}

// The returned count tells a real zero byte (1) from the end of the stream (0), which ReadByte
// cannot.
int TStream::ReadByteExact(Int& value) {
  uint8_t b = 0;
  const auto got = static_cast<int>(ReadBytes(&b, 1));
  value = b;
  return got;
}

// Bytes missing at the end of the stream count as zero high bytes: 05 01 and then the end gives
// 261 and returns 2.
int TStream::ReadIntExact(Int& value) {
  uint8_t b[4] = {0, 0, 0, 0};
  const auto got = static_cast<int>(ReadBytes(b, 4));
  value = LoadLe32(b);
  return got;
}

Int TStream::ReadByte() {
  uint8_t b = 0;
  ReadBytes(&b, 1);
  return b;
}

// Keeps the low 8 bits: 256 is written as 0, -1 as 255.
Int TStream::WriteByte(Int n) {
  const uint8_t b = static_cast<uint8_t>(n);
  WriteBytes(&b, 1);
  return 0;
}

Int TStream::ReadInt() {
  uint8_t b[4] = {0, 0, 0, 0};
  ReadBytes(b, 4);
  return LoadLe32(b);
}

Int TStream::WriteInt(Int n) {
  uint8_t b[4];
  StoreLe32(b, n);
  WriteBytes(b, 4);
  return 0;
}

Float TStream::ReadFloat() {
  const auto bits = static_cast<uint32_t>(ReadInt());
  Float f;
  // Copies the bit pattern, so the value is reinterpreted rather than converted.
  std::memcpy(&f, &bits, 4);
  return f;
}

Int TStream::WriteFloat(Float n) {
  uint32_t bits;
  std::memcpy(&bits, &n, 4);
  return WriteInt(static_cast<Int>(bits));
}

String TStream::ReadLine() {
  String text;
  ReadLineUpTo(text, INT64_MAX);
  return text;
}

// Returns false when maxBytes are consumed before the line has ended, leaving in text what was
// read so far. Skipped carriage returns and the terminator count too: "abc" and a newline need a
// limit of at least 4.
bool TStream::ReadLineUpTo(String& text, int64_t maxBytes) {
  text.clear();
  for (int64_t consumed = 0;; ++consumed) {
    if (consumed >= maxBytes) return false;
    if (Eof()) break;
    uint8_t b = 0;
    if (ReadBytes(&b, 1) == 0) break;
    // A line feed or a zero byte ends the line; carriage returns are dropped wherever they stand.
    if (b == 10 || b == 0) break;
    if (b == 13) continue;
    text.push_back(static_cast<char16_t>(b));
  }
  return true;
}

// Writes one byte per UTF-16 unit, its low 8 bits, so U+0141 goes out as 0x41. A Write that takes
// less than asked is not repeated or raised but reported as 0, and part of the line may then be
// written.
Int TStream::WriteLine(const String& text) {
  std::string bytes(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) bytes[i] = static_cast<char>(text[i] & 0xFF);
  const auto n = static_cast<int64_t>(bytes.size());
  if (Write(bytes.data(), n) != n) return 0;
  static const uint8_t kEnd[2] = {13, 10};
  return Write(kEnd, 2) == 2 ? 1 : 0;
}

ObjectRef TStream::ReadObject() { throw NoObjectRecordsError(u"Unable to read object"); }

Int TStream::WriteObject(const ObjectRef&) {
  throw NoObjectRecordsError(u"Unable to write object");
}

// ---------------------------------------------------------------------------------------------
// Wrapper
// ---------------------------------------------------------------------------------------------

Ref<TStreamWrapper> TStreamWrapper::Create(Ref<TStream> stream) {
  auto w = New<TStreamWrapper>();
  w->SetStream(std::move(stream));
  return w;
}

TStream& TStreamWrapper::EmptyStream() {
  static TStream* empty = [] {
    // Shared by every wrapper without a stream, on every thread: immortal, never released.
    struct TEmptyStream final : TStream {
      TEmptyStream() { MakeImmortal(); }
    };
    return new TEmptyStream();
  }();
  return *empty;
}

// ---------------------------------------------------------------------------------------------
// Factories and URLs
// ---------------------------------------------------------------------------------------------

namespace {
// Created on first use, so a factory built during another file's static initialisation finds it
// ready.
Ref<TStreamFactory>& FactoryHead() {
  static Ref<TStreamFactory>* head = new Ref<TStreamFactory>();
  return *head;
}

StreamOpenFailure& OpenFailure() {
  thread_local StreamOpenFailure failure;
  return failure;
}

Ref<TStream> AskFactories(const ObjectRef& url, const String& protocol, const String& path,
                          Int readable, Int writeable) {
  for (TStreamFactory* f = FactoryHead().get(); f; f = f->Succ().get()) {
    if (auto s = f->CreateStream(url, protocol, path, readable, writeable)) return s;
  }
  return nullptr;
}
}  // namespace

// The old head becomes the successor before the body replaces it, which puts the newest factory
// first in line.
TStreamFactory::TStreamFactory() : _succ(FactoryHead()) {
  MakeImmortal();  // every thread's URL opening walks the chain
  FactoryHead() = Ref<TStreamFactory>(this);
}

const Ref<TStreamFactory>& StreamFactoryHead() { return FactoryHead(); }

const StreamOpenFailure& LastStreamOpenFailure() { return OpenFailure(); }

Ref<TStream> OpenStreamUrl(const ObjectRef& url, Int readable, Int writeable) {
  using Kind = StreamOpenFailure::Kind;
  OpenFailure() = StreamOpenFailure();
  if (!url) {
    OpenFailure().kind = Kind::kNotAUrl;
    return nullptr;
  }
  if (auto stream = url.As<TStream>()) return TStreamWrapper::Create(std::move(stream));
  const auto* text = dynamic_cast<const TString*>(url.get());
  if (!text) {
    auto stream = AskFactories(url, String(), String(), readable, writeable);
    // Fills in a reason only when no factory's own inner opening has recorded one.
    if (!stream && OpenFailure().kind == Kind::kNone) OpenFailure().kind = Kind::kNotAUrl;
    return stream;
  }
  const String& s = text->Text();
  const size_t sep = s.find(u"::");
  if (sep == String::npos) {
    // Cleared so that a failure which sets no errno is not reported with a stale one.
    errno = 0;
    auto stream = OpenFileStream(s, readable, writeable);
    if (!stream) OpenFailure() = {Kind::kFileNotOpened, String(), s, errno};
    return stream;
  }
  String protocol = s.substr(0, sep);
  // Folds ASCII capitals only; the factories still get the URL object with its original spelling.
  for (char16_t& c : protocol) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  // Only the first "::" splits, so "a::b::c" has protocol "a" and path "b::c", itself a URL that a
  // factory could open.
  auto stream = AskFactories(url, protocol, s.substr(sep + 2), readable, writeable);
  if (stream) {
    // A factory may have failed at inner openings before one succeeded; their reasons must not
    // outlive the success.
    OpenFailure() = StreamOpenFailure();
  } else if (OpenFailure().kind == Kind::kNone) {
    // No inner opening left a reason of its own: no factory took the protocol.
    OpenFailure() = {Kind::kNoFactory, protocol, String(), 0};
  }
  return stream;
}

Ref<TStream> OpenStreamUrl(const String& url, Int readable, Int writeable) {
  return OpenStreamUrl(TString::Create(url), readable, writeable);
}

}  // namespace bp
