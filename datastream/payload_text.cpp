#include "blockpuzzle/datastream/payload_text.h"

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/platform/raise.h"
#include "blockpuzzle/platform/stream.h"
#include "datastream/error_text.h"
#include "datastream/payload_checks.h"

namespace bp {

namespace {

constexpr char32_t kHighFirst = 0xD800, kLowFirst = 0xDC00, kLowLast = 0xDFFF;

bool IsHigh(char32_t u) { return u >= kHighFirst && u < kLowFirst; }
bool IsLow(char32_t u) { return u >= kLowFirst && u <= kLowLast; }

// Writes the encoded text to `out`, which has room for PayloadTextLength(text) bytes (three per
// unit always suffice); returns the end of what it wrote.
char* Encode(const String& text, char* out) {
  auto put = [&out](char32_t b) { *out++ = static_cast<char>(b); };
  const char16_t* p = text.data();
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    char32_t u = p[i];
    if (u < 0x80) {
      put(u);
    } else if (u < 0x800) {
      put(0xC0 | (u >> 6));
      put(0x80 | (u & 0x3F));
    } else if (IsHigh(u) && i + 1 < n && IsLow(p[i + 1])) {
      u = 0x10000 + ((u - kHighFirst) << 10) + (p[++i] - kLowFirst);
      put(0xF0 | (u >> 18));
      put(0x80 | ((u >> 12) & 0x3F));
      put(0x80 | ((u >> 6) & 0x3F));
      put(0x80 | (u & 0x3F));
    } else {
      put(0xE0 | (u >> 12));
      put(0x80 | ((u >> 6) & 0x3F));
      put(0x80 | (u & 0x3F));
    }
  }
  return out;
}

// Texts up to this many bytes go through a buffer on the stack, without an allocation.
constexpr int64_t kShortText = 256;

// The name of a text's bytes in messages: "Text", or the field's ("Doc.Shape name").
thread_local const char16_t* textName = nullptr;

[[noreturn]] void RaiseBadByte(unsigned char byte, int64_t offset, const char16_t* problem) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", byte);
  throw PayloadError({String(textName ? textName : u"Text") + u" byte " + Ascii(hex), offset},
                     problem, DataStreamError::Kind::kBadValue);
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes `bytes`, whose first byte is at `offset` in the stream (-1: unknown), into `out`, which
// it replaces. A byte gives at most one unit (a 4-byte sequence two), so the units go straight into
// a String of `n` units, cut to what they filled at the end.
// With `Units` void, the bytes are only checked, and must be UTF-8 itself: a lone surrogate's
// sequence is refused too.
template <typename Units>
void DecodeInto(const unsigned char* p, size_t n, int64_t offset, Units* out) {
  constexpr bool kKeep = !std::is_void_v<Units>;
  auto at = [offset](size_t i) { return offset < 0 ? -1 : offset + static_cast<int64_t>(i); };
  char16_t* first = nullptr;
  if constexpr (kKeep) {
    out->resize(n);
    first = out->data();
  }
  char16_t* d = first;
  auto put = [&d](char16_t u) {
    if constexpr (kKeep) *d++ = u;
  };
  size_t i = 0;
  while (i < n) {
    const unsigned char lead = p[i];
    if (lead < 0x80) {
      put(lead);
      ++i;
      continue;
    }
    // The common well-formed 2- and 3-byte sequences; anything else, and a high surrogate (which
    // may be half of a pair written as two sequences), is checked below.
    if (lead >= 0xC2 && lead < 0xE0 && i + 1 < n && IsContinuation(p[i + 1])) {
      put(static_cast<char16_t>((lead & 0x1F) << 6 | (p[i + 1] & 0x3F)));
      i += 2;
      continue;
    }
    if (lead >= 0xE0 && lead < 0xF0 && i + 2 < n && IsContinuation(p[i + 1]) &&
        IsContinuation(p[i + 2])) {
      const char32_t u = (lead & 0x0F) << 12 | (p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
      if (u >= 0x800 && !IsHigh(u)) {
        put(static_cast<char16_t>(u));
        i += 3;
        continue;
      }
    }
    size_t length;
    char32_t cp;
    if (lead < 0xC0) RaiseBadByte(lead, at(i), u"is a continuation byte that continues nothing");
    if (lead < 0xC2) RaiseBadByte(lead, at(i), u"starts an overlong sequence");
    if (lead < 0xE0) {
      length = 2;
      cp = lead & 0x1F;
    } else if (lead < 0xF0) {
      length = 3;
      cp = lead & 0x0F;
    } else if (lead < 0xF5) {
      length = 4;
      cp = lead & 0x07;
    } else {
      RaiseBadByte(lead, at(i), u"starts a sequence past U+10FFFF");
    }
    for (size_t k = 1; k < length; ++k) {
      if (i + k >= n || !IsContinuation(p[i + k])) {
        RaiseBadByte(lead, at(i), u"starts a sequence cut short");
      }
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[length]) RaiseBadByte(lead, at(i), u"starts an overlong sequence");
    if (cp > 0x10FFFF) RaiseBadByte(lead, at(i), u"starts a sequence past U+10FFFF");
    if (IsHigh(cp) && i + 5 < n && p[i + 3] == 0xED && p[i + 4] >= 0xB0 && p[i + 4] <= 0xBF &&
        IsContinuation(p[i + 5])) {
      RaiseBadByte(lead, at(i),
                   u"starts a surrogate pair written as two sequences (its UTF-8 form is one "
                   u"4-byte sequence)");
    }
    if (!kKeep && cp >= kHighFirst && cp <= kLowLast) {
      RaiseBadByte(lead, at(i), u"starts a surrogate, which UTF-8 does not hold");
    }
    if (cp >= 0x10000) {
      put(static_cast<char16_t>(kHighFirst + ((cp - 0x10000) >> 10)));
      put(static_cast<char16_t>(kLowFirst + ((cp - 0x10000) & 0x3FF)));
    } else {
      put(static_cast<char16_t>(cp));  // a lone surrogate included
    }
    i += length;
  }
  if constexpr (kKeep) out->resize(static_cast<size_t>(d - first));
}

void Decode(const unsigned char* p, size_t n, int64_t offset, String& out) {
  DecodeInto<String>(p, n, offset, &out);
}

}  // namespace

int64_t PayloadTextLength(const String& text) {
  int64_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t u = text[i];
    if (u < 0x80) {
      n += 1;
    } else if (u < 0x800) {
      n += 2;
    } else if (IsHigh(u) && i + 1 < text.size() && IsLow(text[i + 1])) {
      n += 4;
      ++i;
    } else {
      n += 3;  // the rest of the BMP, and a surrogate that does not pair
    }
  }
  return n;
}

void WritePayloadText(TStream& stream, const String& text) {
  // A short text is encoded into the stack buffer as its length is found, in one pass; a longer
  // one is measured first, and encoded into memory of its size once it has passed the checks.
  char small[kShortText];
  const bool fitsSmall = text.size() <= static_cast<size_t>(kShortText / 3);
  const int64_t length = fitsSmall ? Encode(text, small) - small : PayloadTextLength(text);
  if (length > INT32_MAX) {
    throw DataStreamError(u"Text of " + Decimal(length) +
                          u" bytes in UTF-8 is longer than an Int can count");
  }
  // Through a data stream, counted as the reader will count it.
  if (auto* ds = FastCast<TDataStream>(&stream)) {
    ds->ChargeRead(2 * length, [&] { return ds->ValueBack(0, u"Text length " + Decimal(length)); });
  }
  std::string large;
  char* bytes = small;
  if (!fitsSmall) {
    if (length > kShortText) {
      large.resize(static_cast<size_t>(length));
      bytes = large.data();
    }
    Encode(text, bytes);
  }
  stream.WriteInt(static_cast<Int>(length));
  stream.WriteBytes(bytes, length);
}

String ReadPayloadText(TStream& in, Int maxBytes) {
  return ReadPayloadTextAs(DataStreamOf(in), maxBytes, u"Text length");
}

namespace {
// Names a text's bytes `name` in the messages of its decoding, for as long as it lives.
class TextNamed {
 public:
  explicit TextNamed(const char16_t* name) : _outer(textName) { textName = name; }
  ~TextNamed() { textName = _outer; }
  TextNamed(const TextNamed&) = delete;
  TextNamed& operator=(const TextNamed&) = delete;

 private:
  const char16_t* _outer;
};
}  // namespace

bool IsUtf8(const std::string& text) noexcept {
  try {
    DecodeInto<void>(reinterpret_cast<const unsigned char*>(text.data()), text.size(), -1,
                     nullptr);
    return true;
  } catch (const PayloadError&) {
    return false;
  }
}

void WritePayloadUtf8(TDataStream& stream, const std::string& text) {
  const auto length = static_cast<int64_t>(text.size());
  // Counted as a String of the text would be, so that every reader of the stream counts alike.
  stream.ChargeRead(2 * length,
                    [&] { return stream.ValueBack(0, u"Text length " + Decimal(length)); });
  stream.TStreamWrapper::WriteInt(static_cast<Int>(length));
  stream.WriteBytes(text.data(), length);
}

std::string ReadPayloadUtf8As(TDataStream& stream, Int maxBytes, const char16_t* lengthName,
                              const char16_t* name) {
  const Int length = stream.ReadSize(lengthName);
  auto countBack = [&](int64_t back) {
    return stream.ValueBack(back + 4, lengthName + (u" " + IntToString(length)));
  };
  auto subject = [&] { return countBack(0); };
  if (length > maxBytes) {
    stream.RaiseBadValue(subject(), u"is more than the limit of " + IntToString(maxBytes));
  }
  if (length == 0) return std::string();
  const int64_t start = stream.Pos();
  std::string text;
  if (stream.ClaimBlock(length, 2 * static_cast<int64_t>(length), subject)) {
    text.resize(static_cast<size_t>(length));
    stream.ReadBlock(text.data(), length, countBack);
  } else {
    const std::vector<uint8_t> bytes = stream.ReadGrowingBlock(length, countBack);
    text.assign(bytes.begin(), bytes.end());
  }
  TextNamed named(name);
  DecodeInto<void>(reinterpret_cast<const unsigned char*>(text.data()), text.size(), start,
                   nullptr);
  return text;
}

String ReadPayloadTextAs(TDataStream& stream, Int maxBytes, const char16_t* lengthName,
                         const char16_t* name) {
  TextNamed named(name);
  const Int length = stream.ReadSize(lengthName);
  // The count, `back` bytes after its end.
  auto countBack = [&](int64_t back) {
    return stream.ValueBack(back + 4, lengthName + (u" " + IntToString(length)));
  };
  auto subject = [&] { return countBack(0); };
  if (length > maxBytes) {
    stream.RaiseBadValue(subject(), u"is more than the limit of " + IntToString(maxBytes));
  }
  if (length == 0) return String();
  const int64_t start = stream.Pos();
  String text;
  if (stream.ClaimBlock(length, 2 * static_cast<int64_t>(length), subject)) {
    unsigned char small[kShortText];
    std::string large;
    unsigned char* bytes = small;
    if (length > kShortText) {
      large.resize(static_cast<size_t>(length));
      bytes = reinterpret_cast<unsigned char*>(large.data());
    }
    stream.ReadBlock(bytes, length, countBack);
    Decode(bytes, static_cast<size_t>(length), start, text);
  } else {
    // The text grows as its bytes come: a claim costs nothing before they are there.
    const std::vector<uint8_t> bytes = stream.ReadGrowingBlock(length, countBack);
    Decode(bytes.data(), bytes.size(), start, text);
  }
  return text;
}

}  // namespace bp
