#include "tools/dump_parser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "datastream/payload_checks.h"
#include "datastream/record_format.h"
#include "platform/raise.h"
#include "platform/stream.h"

namespace bp::dump {

namespace {

std::string FloatJson(float f) {
  if (std::isnan(f)) return "\"nan\"";
  if (std::isinf(f)) return f > 0 ? "\"inf\"" : "\"-inf\"";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
  return buf;
}

// Latin-1 text as the bytes it was read from.
std::string Latin1(const String& text) {
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(text[i] & 0xFF);
  return out;
}

// Raised by FileBytes when a value is cut short by the end of the file.
struct StreamEnded {
  int64_t offset;
};

// The file's bytes as a stream whose Byte, Int and Float reads refuse to run past the end.
class FileBytes final : public TStream {
 public:
  FileBytes(const uint8_t* bytes, size_t size) : _p(bytes), _size(static_cast<int64_t>(size)) {}

  int64_t Read(void* buf, int64_t count) override {
    const int64_t n = std::clamp<int64_t>(_size - _pos, 0, count);
    if (n > 0) std::memcpy(buf, _p + _pos, static_cast<size_t>(n));
    _pos += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  Int Eof() override { return _pos >= _size ? 1 : 0; }
  int64_t Pos() override { return _pos; }
  int64_t Size() override { return _size; }
  int64_t Seek(int64_t pos) override {
    if (pos < 0) return -1;
    _pos = std::min(pos, _size);
    return _pos;
  }

  Int ReadByte() override {
    Need(1);
    return _p[_pos++];
  }
  Int ReadInt() override {
    Need(4);
    const uint8_t* b = _p + _pos;
    _pos += 4;
    return static_cast<Int>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 |
                            uint32_t{b[3]} << 24);
  }
  Float ReadFloat() override {
    const auto bits = static_cast<uint32_t>(ReadInt());
    Float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }

  int64_t Left() const { return _size - _pos; }
  // The byte before the position ends a line (10 or 0).
  bool AfterLineEnd() const { return _pos > 0 && (_p[_pos - 1] == 10 || _p[_pos - 1] == 0); }

 private:
  void Need(int64_t bytes) const {
    if (Left() < bytes) throw StreamEnded{_pos};
  }

  const uint8_t* _p;
  int64_t _size;
  int64_t _pos = 0;
};

std::string LowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

// A payload check's fault in the listing's words: the offset first, the input named a file.
std::string Wording(const PayloadError& e) {
  const std::string subject = LowerFirst(ToUtf8(e.Subject()));
  const std::string problem = ToUtf8(e.Problem());
  switch (e.GetShape()) {
    case PayloadError::Shape::kValueInput:
      return subject + " " + problem + " in the file";
    case PayloadError::Shape::kEndedEarly:
      return subject + " ends " + problem;
    case PayloadError::Shape::kValue:
      break;
  }
  return subject + " " + problem;
}

// The reader's record walk over FileBytes, with the payloads described instead of read.
class Walk final : public PayloadSink {
 public:
  Walk(const uint8_t* bytes, size_t size, Sink& sink, FindDescription find)
      : _in(bytes, size), _sink(sink), _find(find) {}

  void Run() {
    while (!_in.Eof()) Record(0);
  }

 private:
  enum class State : uint8_t { kReading, kDone };

  // An object record whose payload is being described.
  struct Open {
    RecordInfo r;
    int depth = 0;
    bool begun = false;  // Begin has gone to the sink (at its first nested record, or at the end)
    int32_t nested = 0;  // nested records met so far
  };

  [[noreturn]] void Fail(int64_t offset, const std::string& what, bool truncated = false) {
    throw DumpError(offset, what, truncated);
  }

  void Record(int depth) {
    Open o;
    RecordInfo& r = o.r;
    o.depth = depth;
    r.offset = _in.Pos();
    const Int kind = _in.ReadByte();  // the callers make sure a byte is there
    if (kind == kRecordNull) {
      r.kind = RecordInfo::Kind::kNull;
      _sink.Begin(r, depth);
      _sink.End(r, depth);
      return;
    }
    if (kind == kRecordBackReference) {
      r.kind = RecordInfo::Kind::kBackReference;
      if (_in.Left() < 4) Fail(_in.Pos(), "stream ends inside a back reference", true);
      r.ref = _in.ReadInt();
      BackReference(r);
      _sink.Begin(r, depth);
      _sink.End(r, depth);
      return;
    }
    r.kind = RecordInfo::Kind::kObject;
    r.typeId = kind;
    const DataStreamLimits& limits = LimitsOf(_in);
    if (depth >= limits.maxDepth) {
      Fail(r.offset, "object nesting deeper than " + std::to_string(limits.maxDepth) + " levels");
    }
    if (!_described[kind]) {
      const int64_t start = _in.Pos();
      String tag;
      if (!_in.ReadLineUpTo(tag, limits.maxTagLine)) {
        Fail(start, "tag line longer than " + std::to_string(limits.maxTagLine) + " bytes");
      }
      if (_in.Pos() == start || !_in.AfterLineEnd()) Fail(start, "tag line without an end", true);
      const PayloadDescription* d = _find(tag);
      if (!d)
        Fail(r.offset, "unknown tag " + JsonString(Latin1(tag)) + ": its payload cannot be parsed");
      _described[kind] = d;
      _tags[kind] = Latin1(tag);
      r.tagLine = true;
    }
    const PayloadDescription& description = *_described[kind];
    r.type = _tags[kind];
    if (_lastId == INT32_MAX) Fail(r.offset, "too many objects for one data stream");
    r.objectId = ++_lastId;
    _table = ObjectTableLength(_table, _lastId);
    _state.push_back(State::kReading);
    _type.push_back(static_cast<uint8_t>(kind));
    r.summary = description.kind;

    Open* const outer = _open;
    _open = &o;
    try {
      description.describe(_in, *this);
    } catch (const StreamEnded& e) {
      Fail(e.offset,
           "stream ends inside the payload of object #" + std::to_string(r.objectId) + " (" +
               JsonString(r.type) + ")",
           true);
    } catch (const PayloadError& e) {
      Fail(e.Offset(), Wording(e));
    } catch (const Raised& e) {
      Fail(_in.Pos(), LowerFirst(e.what()));
    }
    _open = outer;
    BeginOpen(o);
    _state[static_cast<size_t>(r.objectId)] = State::kDone;
    _sink.End(r, depth);
  }

  void BeginOpen(Open& o) {
    if (o.begun) return;
    o.begun = true;
    _sink.Begin(o.r, o.depth);
  }

  void BackReference(RecordInfo& r) {
    if (!InObjectTable(r.ref, _table)) {
      Fail(r.offset, "back reference to object id " + std::to_string(r.ref) +
                         " outside the object table of " + std::to_string(_table) + " entries");
    }
    const auto id = static_cast<size_t>(r.ref);
    r.readsNull = true;
    if (id == 0) {
      r.refNote = "reads as null: id 0 is never an object";
    } else if (id >= _state.size()) {
      r.refNote = "reads as null: no object has that id yet";
    } else if (_state[id] == State::kReading) {
      r.refNote = "reads as null: closes a cycle";
    } else {
      r.readsNull = false;
      r.refNote = _tags[_type[id]];
    }
  }

  // ---- PayloadSink: what the descriptions report about the open record ----

  void IntField(const char* name, Int value) override { Field(name, std::to_string(value)); }
  void FloatField(const char* name, Float value) override { Field(name, FloatJson(value)); }

  void NestedRecord(TStream&) override {
    Open& o = *_open;
    BeginOpen(o);
    if (_in.Eof()) {
      Fail(_in.Pos(),
           "stream ends after " + std::to_string(o.nested) + " nested records of object #" +
               std::to_string(o.r.objectId),
           true);
    }
    ++o.nested;
    Record(o.depth + 1);
    _open = &o;
  }

  void Field(const char* name, const std::string& value) {
    RecordInfo& r = _open->r;
    r.payload.emplace_back(name, value);
    r.summary += std::string(" ") + name + "=" + value;
  }

  FileBytes _in;
  Sink& _sink;
  FindDescription _find;
  Open* _open = nullptr;
  const PayloadDescription* _described[kTypeTableLength] = {};  // per type id, once its tag is read
  std::string _tags[kTypeTableLength];
  Int _lastId = 0;
  std::vector<State> _state{State::kDone};  // per object id; id 0 is never an object
  std::vector<uint8_t> _type{0};            // per object id: its type id
  size_t _table = kInitialObjectTable;      // the reader's object table length
};

// The character of Latin-1 code `c`, appended to `out` in UTF-8.
void AppendLatin1(std::string& out, unsigned char c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string Latin1ToUtf8(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) AppendLatin1(out, c);
  return out;
}

}  // namespace

void ParseRecords(const uint8_t* bytes, size_t size, Sink& sink, FindDescription find) {
  Walk(bytes, size, sink, find).Run();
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
      AppendLatin1(out, c);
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
      _out += "object #" + std::to_string(r.objectId) + " type " + std::to_string(r.typeId) + " " +
              JsonString(r.type);
      if (r.tagLine) _out += " (tag line)";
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
  _out += ",\"type\":" + (object ? JsonString(r.type) : "null");
  _out += ",\"tag\":" + (object && r.tagLine ? JsonString(r.type) : "null");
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
