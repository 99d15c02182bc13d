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
  Parser(const uint8_t* bytes, size_t size, Sink& sink) : _p(bytes), _size(size), _sink(sink) {}

  void Run() {
    while (_pos < _size) Record(0);
  }

 private:
  enum class State : uint8_t { kReading, kDone };

  int64_t Left() const { return static_cast<int64_t>(_size - _pos); }

  [[noreturn]] void Fail(int64_t offset, const std::string& what) { throw DumpError(offset, what); }

  uint8_t Byte(const char* field) {
    if (_pos >= _size) Fail(Pos(), std::string("stream ends before ") + field);
    return _p[_pos++];
  }

  int32_t Int(const char* field) {
    if (Left() < 4) Fail(Pos(), std::string("stream ends inside ") + field);
    uint32_t u = uint32_t{_p[_pos]} | uint32_t{_p[_pos + 1]} << 8 | uint32_t{_p[_pos + 2]} << 16 |
                 uint32_t{_p[_pos + 3]} << 24;
    _pos += 4;
    return static_cast<int32_t>(u);
  }

  float Float(const char* field) {
    const auto bits = static_cast<uint32_t>(Int(field));
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }

  int64_t Pos() const { return static_cast<int64_t>(_pos); }

  void Skip(int64_t bytes, int64_t offset, const std::string& what) {
    if (bytes > Left()) {
      Fail(offset, what + " needs " + std::to_string(bytes) + " bytes, but only " +
                       std::to_string(Left()) + " are left in the file");
    }
    _pos += static_cast<size_t>(bytes);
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
      if (_pos >= _size) Fail(start, "tag line without an end");
      const uint8_t b = _p[_pos++];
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
      _sink.Begin(r, depth);
      _sink.End(r, depth);
      return;
    }
    if (kind == kRecordBackReference) {
      r.kind = RecordInfo::Kind::kBackReference;
      r.ref = Int("a back reference");
      BackReference(r);
      _sink.Begin(r, depth);
      _sink.End(r, depth);
      return;
    }
    r.kind = RecordInfo::Kind::kObject;
    r.typeId = kind;
    if (depth >= kDefaultMaxDepth) {
      Fail(r.offset, "object nesting deeper than " + std::to_string(kDefaultMaxDepth) + " levels");
    }
    if (!_known[kind]) {
      _tags[kind] = TagLine();
      _known[kind] = true;
      r.firstUse = true;
    }
    r.tag = _tags[kind];
    r.objectId = static_cast<int32_t>(_state.size());
    _state.push_back(State::kReading);
    _type.push_back(static_cast<uint8_t>(kind));
    if (_state.size() > _table) _table = 2 * (_state.size() - 1);

    int32_t children = 0;
    Payload(r, children);
    _sink.Begin(r, depth);
    for (int32_t i = 0; i < children; ++i) {
      if (_pos >= _size) {
        Fail(Pos(), "stream ends after " + std::to_string(i) + " of " + std::to_string(children) +
                        " nested records of object " + std::to_string(r.objectId));
      }
      Record(depth + 1);
    }
    _state[static_cast<size_t>(r.objectId)] = State::kDone;
    _sink.End(r, depth);
  }

  void BackReference(RecordInfo& r) {
    if (r.ref < 0 || static_cast<size_t>(r.ref) >= _table) {
      Fail(r.offset, "back reference to object id " + std::to_string(r.ref) +
                         " outside the object table of " + std::to_string(_table) + " entries");
    }
    const auto id = static_cast<size_t>(r.ref);
    if (id == 0) {
      r.refNote = "reads as null: id 0 is never an object";
    } else if (id >= _state.size()) {
      r.refNote = "reads as null: no object has that id yet";
    } else if (_state[id] == State::kReading) {
      r.refNote = "reads as null: closes a cycle";
    } else {
      r.refNote = _tags[_type[id]];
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

  const uint8_t* _p;
  size_t _size;
  size_t _pos = 0;
  Sink& _sink;
  std::string _tags[kTypeTableLength];
  bool _known[kTypeTableLength] = {};
  std::vector<State> _state{State::kDone};  // per object id; id 0 is never an object
  std::vector<uint8_t> _type{0};
  size_t _table = kInitialObjectTable;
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
  _out += head;
  _out.append(static_cast<size_t>(depth) * 2, ' ');
  switch (r.kind) {
    case RecordInfo::Kind::kNull:
      _out += "null";
      break;
    case RecordInfo::Kind::kBackReference:
      _out += "backref -> #" + std::to_string(r.ref) + "  " + Latin1ToUtf8(r.refNote);
      break;
    case RecordInfo::Kind::kObject:
      _out += "object #" + std::to_string(r.objectId) + " type " + std::to_string(r.typeId);
      if (r.firstUse) _out += " tag " + JsonString(r.tag);
      _out += "  " + r.summary;
      break;
  }
  _out += '\n';
}

JsonSink::JsonSink(std::string& out) : _out(out) {
  _out += "[";
  _first.push_back(true);
}

void JsonSink::Begin(const RecordInfo& r, int) {
  if (!_first.back()) _out += ",";
  _first.back() = false;
  _out += "\n{\"offset\":" + std::to_string(r.offset);
  const bool object = r.kind == RecordInfo::Kind::kObject;
  switch (r.kind) {
    case RecordInfo::Kind::kNull:
      _out += ",\"kind\":\"null\"";
      break;
    case RecordInfo::Kind::kBackReference:
      _out += ",\"kind\":\"backref\"";
      break;
    case RecordInfo::Kind::kObject:
      _out += ",\"kind\":\"object\"";
      break;
  }
  _out += ",\"type_id\":" + (object ? std::to_string(r.typeId) : "null");
  _out += ",\"tag\":" + (object ? JsonString(r.tag) : "null");
  _out += ",\"object_id\":" + (object ? std::to_string(r.objectId) : "null");
  _out +=
      ",\"ref\":" + (r.kind == RecordInfo::Kind::kBackReference ? std::to_string(r.ref) : "null");
  _out += ",\"payload\":";
  if (object) {
    _out += "{";
    for (size_t i = 0; i < r.payload.size(); ++i) {
      if (i) _out += ",";
      _out += JsonString(r.payload[i].first) + ":" + r.payload[i].second;
    }
    _out += "}";
  } else {
    _out += "null";
  }
  _out += ",\"children\":[";
  _first.push_back(true);
}

void JsonSink::End(const RecordInfo&, int) {
  _first.pop_back();
  _out += "]}";
}

void JsonSink::Finish() { _out += "\n]\n"; }

}  // namespace bp::dump
