#include "tools/dump_parser.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "datastream/record_format.h"
#include "platform/pixmap.h"

namespace bp::dump {

namespace {

const char* const kBankTag = "QVN.Bank.TBank";
const char* const kListTag = "QVN.LinkedList.TList";
const char* const kPixmapTag = "QVN.Pixmap.TPixmap";
const char* const kImageTag = "qvn.draw2.TImage";
const char* const kGraphicsTag = "QVN.Graphics.TGraphics";

std::string FloatJson(float f) {
  if (std::isnan(f)) return "\"nan\"";
  if (std::isinf(f)) return f > 0 ? "\"inf\"" : "\"-inf\"";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
  return buf;
}

class Parser {
 public:
  Parser(const uint8_t* bytes, size_t size, Sink& sink) : p_(bytes), size_(size), sink_(sink) {}

  void Run() {
    while (pos_ < size_) Record(0);
  }

 private:
  enum class State : uint8_t { kReading, kDone };

  int64_t Left() const { return static_cast<int64_t>(size_ - pos_); }

  [[noreturn]] void Fail(int64_t offset, const std::string& what) { throw DumpError(offset, what); }

  uint8_t Byte(const char* field) {
    if (pos_ >= size_) Fail(Pos(), std::string("stream ends before ") + field);
    return p_[pos_++];
  }

  int32_t Int(const char* field) {
    if (Left() < 4) Fail(Pos(), std::string("stream ends inside ") + field);
    uint32_t u = uint32_t{p_[pos_]} | uint32_t{p_[pos_ + 1]} << 8 | uint32_t{p_[pos_ + 2]} << 16 |
                 uint32_t{p_[pos_ + 3]} << 24;
    pos_ += 4;
    return static_cast<int32_t>(u);
  }

  float Float(const char* field) {
    const auto bits = static_cast<uint32_t>(Int(field));
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }

  int64_t Pos() const { return static_cast<int64_t>(pos_); }

  void Skip(int64_t bytes, int64_t offset, const std::string& what) {
    if (bytes > Left()) {
      Fail(offset, what + " needs " + std::to_string(bytes) + " bytes, but only " +
                       std::to_string(Left()) + " are left in the file");
    }
    pos_ += static_cast<size_t>(bytes);
  }

  // Like the reader: up to a 10 or a 0, 13 dropped, at most kDefaultMaxTagLine bytes; but a line
  // that runs into the end of the file is malformed here.
  std::string TagLine() {
    const int64_t start = Pos();
    std::string tag;
    for (int consumed = 0;; ++consumed) {
      if (consumed >= kDefaultMaxTagLine) {
        Fail(start, "tag line longer than " + std::to_string(kDefaultMaxTagLine) + " bytes");
      }
      if (pos_ >= size_) Fail(start, "tag line without an end");
      const uint8_t b = p_[pos_++];
      if (b == 10 || b == 0) return tag;
      if (b != 13) tag.push_back(static_cast<char>(b));
    }
  }

  void Record(int depth) {
    RecordInfo r;
    r.offset = Pos();
    const int kind = Byte("a record");
    if (kind == kRecordNull) {
      r.kind = RecordInfo::Kind::kNull;
      sink_.Begin(r, depth);
      sink_.End(r, depth);
      return;
    }
    if (kind == kRecordBackReference) {
      r.kind = RecordInfo::Kind::kBackReference;
      r.ref = Int("a back reference");
      BackReference(r);
      sink_.Begin(r, depth);
      sink_.End(r, depth);
      return;
    }
    r.kind = RecordInfo::Kind::kObject;
    r.typeId = kind;
    if (depth >= kDefaultMaxDepth) {
      Fail(r.offset, "object nesting deeper than " + std::to_string(kDefaultMaxDepth) + " levels");
    }
    if (!known_[kind]) {
      tags_[kind] = TagLine();
      known_[kind] = true;
      r.firstUse = true;
    }
    r.tag = tags_[kind];
    r.objectId = static_cast<int32_t>(state_.size());
    state_.push_back(State::kReading);
    type_.push_back(static_cast<uint8_t>(kind));
    if (state_.size() > table_) table_ = 2 * (state_.size() - 1);

    int32_t children = 0;
    Payload(r, children);
    sink_.Begin(r, depth);
    for (int32_t i = 0; i < children; ++i) {
      if (pos_ >= size_) {
        Fail(Pos(), "stream ends after " + std::to_string(i) + " of " + std::to_string(children) +
                        " nested records of object " + std::to_string(r.objectId));
      }
      Record(depth + 1);
    }
    state_[static_cast<size_t>(r.objectId)] = State::kDone;
    sink_.End(r, depth);
  }

  void BackReference(RecordInfo& r) {
    if (r.ref < 0 || static_cast<size_t>(r.ref) >= table_) {
      Fail(r.offset, "back reference to object id " + std::to_string(r.ref) +
                         " outside the object table of " + std::to_string(table_) + " entries");
    }
    const auto id = static_cast<size_t>(r.ref);
    if (id == 0) {
      r.refNote = "reads as null: id 0 is never an object";
    } else if (id >= state_.size()) {
      r.refNote = "reads as null: no object has that id yet";
    } else if (state_[id] == State::kReading) {
      r.refNote = "reads as null: closes a cycle";
    } else {
      r.refNote = tags_[type_[id]];
    }
  }

  void Field(RecordInfo& r, const char* name, int32_t value) {
    r.payload.emplace_back(name, std::to_string(value));
    r.summary += std::string(" ") + name + "=" + std::to_string(value);
  }

  void Payload(RecordInfo& r, int32_t& children) {
    const int64_t at = Pos();
    if (r.tag == kBankTag) {
      r.summary = "bank";
      const int32_t size = Int("a bank size");
      Field(r, "size", size);
      if (size < 0) Fail(at, "bank size " + std::to_string(size) + " is negative");
      Skip(size, at, "bank size " + std::to_string(size));
    } else if (r.tag == kListTag) {
      r.summary = "list";
      const int32_t count = Int("a list count");
      Field(r, "count", count);
      children = Count(count, at, "list");
    } else if (r.tag == kPixmapTag) {
      r.summary = "pixmap";
      const int32_t w = Int("a pixmap width"), h = Int("a pixmap height");
      const int32_t f = Int("a pixmap format");
      Field(r, "width", w);
      Field(r, "height", h);
      Field(r, "format", f);
      const std::string what = "pixmap of " + std::to_string(w) + " x " + std::to_string(h) +
                               " in format " + std::to_string(f);
      if (!ValidPixelFormat(f)) Fail(at, what + " has a format outside 0 to 12");
      if (w < 0 || h < 0) Fail(at, what + " has a negative size");
      const PixmapLayout layout = LayOutPixmap(w, h, f, 4);
      if (!layout.fits) Fail(at, what + " has more bytes than an Int can count");
      Skip(layout.row * h, at, what);
    } else if (r.tag == kImageTag) {
      r.summary = "image";
      for (const char* name : {"width", "height", "flags", "mask_r", "mask_g", "mask_b"}) {
        Field(r, name, Int("an image field"));
      }
      for (const char* name : {"handle_x", "handle_y"}) {
        const std::string v = FloatJson(Float("an image handle"));
        r.payload.emplace_back(name, v);
        r.summary += std::string(" ") + name + "=" + v;
      }
      const int64_t countAt = Pos();
      const int32_t count = Int("an image slot count");
      Field(r, "count", count);
      children = Count(count, countAt, "image");
    } else if (r.tag == kGraphicsTag) {
      r.summary = "graphics";
      for (const char* name : {"width", "height", "depth", "hertz"}) {
        Field(r, name, Int("a graphics setting"));
      }
    } else {
      Fail(r.offset, "unknown tag " + JsonString(r.tag) + ": its payload cannot be parsed");
    }
  }

  int32_t Count(int32_t count, int64_t at, const char* what) {
    if (count <= 0) return 0;
    if (count > Left()) {
      Fail(at, std::string(what) + " count " + std::to_string(count) + " exceeds the " +
                   std::to_string(Left()) + " bytes left");
    }
    return count;
  }

  const uint8_t* p_;
  size_t size_;
  size_t pos_ = 0;
  Sink& sink_;
  std::string tags_[kTypeTableLength];
  bool known_[kTypeTableLength] = {};
  std::vector<State> state_{State::kDone};  // per object id; id 0 is never an object
  std::vector<uint8_t> type_{0};
  size_t table_ = kInitialObjectTable;
};

std::string Latin1ToUtf8(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

void ParseRecords(const uint8_t* bytes, size_t size, Sink& sink) {
  Parser(bytes, size, sink).Run();
}

std::string JsonString(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += Latin1ToUtf8(std::string(1, static_cast<char>(c)));
    }
  }
  return out + "\"";
}

void TextSink::Begin(const RecordInfo& r, int depth) {
  char head[32];
  std::snprintf(head, sizeof head, "%10lld  ", static_cast<long long>(r.offset));
  out_ += head;
  out_.append(static_cast<size_t>(depth) * 2, ' ');
  switch (r.kind) {
    case RecordInfo::Kind::kNull:
      out_ += "null";
      break;
    case RecordInfo::Kind::kBackReference:
      out_ += "backref -> #" + std::to_string(r.ref) + "  " + Latin1ToUtf8(r.refNote);
      break;
    case RecordInfo::Kind::kObject:
      out_ += "object #" + std::to_string(r.objectId) + " type " + std::to_string(r.typeId);
      if (r.firstUse) out_ += " tag " + JsonString(r.tag);
      out_ += "  " + r.summary;
      break;
  }
  out_ += '\n';
}

JsonSink::JsonSink(std::string& out) : out_(out) {
  out_ += "[";
  first_.push_back(true);
}

void JsonSink::Begin(const RecordInfo& r, int) {
  if (!first_.back()) out_ += ",";
  first_.back() = false;
  out_ += "\n{\"offset\":" + std::to_string(r.offset);
  const bool object = r.kind == RecordInfo::Kind::kObject;
  switch (r.kind) {
    case RecordInfo::Kind::kNull:
      out_ += ",\"kind\":\"null\"";
      break;
    case RecordInfo::Kind::kBackReference:
      out_ += ",\"kind\":\"backref\"";
      break;
    case RecordInfo::Kind::kObject:
      out_ += ",\"kind\":\"object\"";
      break;
  }
  out_ += ",\"type_id\":" + (object ? std::to_string(r.typeId) : "null");
  out_ += ",\"tag\":" + (object ? JsonString(r.tag) : "null");
  out_ += ",\"object_id\":" + (object ? std::to_string(r.objectId) : "null");
  out_ +=
      ",\"ref\":" + (r.kind == RecordInfo::Kind::kBackReference ? std::to_string(r.ref) : "null");
  out_ += ",\"payload\":";
  if (object) {
    out_ += "{";
    for (size_t i = 0; i < r.payload.size(); ++i) {
      if (i) out_ += ",";
      out_ += JsonString(r.payload[i].first) + ":" + r.payload[i].second;
    }
    out_ += "}";
  } else {
    out_ += "null";
  }
  out_ += ",\"children\":[";
  first_.push_back(true);
}

void JsonSink::End(const RecordInfo&, int) {
  first_.pop_back();
  out_ += "]}";
}

void JsonSink::Finish() { out_ += "\n]\n"; }

}  // namespace bp::dump
