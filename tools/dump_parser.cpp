#include "tools/dump_parser.h"

#include <cmath>
#include <cstring>

#include "datastream/reader_tables.h"
#include "datastream/record_walk.h"
#include "platform/bank.h"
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

// The listing's handler of the data stream's record walk: each record to the sink, each payload
// described instead of read. What a back reference finds, the walk tells.
class Walk final : public RecordHandler, public PayloadSink {
 public:
  Walk(Sink& sink, FindDescription find) : _sink(sink), _find(find) {}

  bool KnowsTag(Int typeId, const String& tag) override {
    _described[static_cast<size_t>(typeId)] = _find(tag);
    return _described[static_cast<size_t>(typeId)] != nullptr;
  }

  void NullRecord(const RecordHead& head) override {
    BeginParent();
    RecordInfo r;
    r.offset = head.offset;
    r.kind = RecordInfo::Kind::kNull;
    _sink.Begin(r, head.depth);
    _sink.End(r, head.depth);
  }

  ObjectRef BackReference(const RecordHead& head) override {
    BeginParent();
    RecordInfo r;
    r.offset = head.offset;
    r.kind = RecordInfo::Kind::kBackReference;
    r.ref = head.ref;
    switch (head.finds) {
      case RecordHead::Finds::kIdZero:
        r.refNote = "reads as null: id 0 is never an object";
        break;
      case RecordHead::Finds::kNotYet:
        r.refNote = "reads as null: no object has that id yet";
        break;
      case RecordHead::Finds::kStillOpen:
        r.refNote = "reads as null: closes a cycle";
        break;
      case RecordHead::Finds::kObject:
        r.readsNull = false;
        r.refNote = Latin1(*head.tag);
        break;
    }
    _sink.Begin(r, head.depth);
    _sink.End(r, head.depth);
    return nullptr;
  }

  ObjectRef ObjectRecord(const RecordHead& head, TDataStream& stream) override {
    BeginParent();
    const auto typeId = static_cast<size_t>(head.kind);
    Open o;
    RecordInfo& r = o.r;
    o.depth = head.depth;
    r.offset = head.offset;
    r.kind = RecordInfo::Kind::kObject;
    r.typeId = head.kind;
    r.type = Latin1(*head.tag);
    r.tagLine = head.tagLine;
    r.objectId = head.objectId;
    r.summary = _described[typeId]->kind;
    _open.push_back(&o);
    _described[typeId]->describe(stream, *this, _described[typeId]->context);
    _open.pop_back();
    BeginOpen(o);
    _sink.End(r, o.depth);
    return nullptr;
  }

 private:
  // An object record whose payload is being described.
  struct Open {
    RecordInfo r;
    int depth = 0;
    bool begun = false;  // Begin has gone to the sink (at its first nested record, or at the end)
  };

  // A record nested in the open one's payload: the open one's fields are all there now.
  void BeginParent() {
    if (!_open.empty()) BeginOpen(*_open.back());
  }

  void BeginOpen(Open& o) {
    if (o.begun) return;
    o.begun = true;
    _sink.Begin(o.r, o.depth);
  }

  void IntField(const char* name, Int value) override { Field(name, std::to_string(value)); }
  void FloatField(const char* name, Float value) override { Field(name, FloatJson(value)); }
  void DoubleField(const char* name, Double value) override { Field(name, std::to_string(value)); }
  void BoolField(const char* name, bool value) override { Field(name, value ? "true" : "false"); }
  void TextField(const char* name, const String& value) override {
    Field(name, JsonString(ToUtf8(value)));
  }
  void BytesField(const char* name, int64_t size) override { Field(name, std::to_string(size)); }
  void RefField(const char*) override {}
  void BeginSequence(const char* name, Int count) override { Field(name, std::to_string(count)); }
  void EndSequence() override {}

  void Field(const char* name, const std::string& value) {
    if (!name) return;
    RecordInfo& r = _open.back()->r;
    r.payload.emplace_back(name, value);
    r.summary += std::string(" ") + name + "=" + value;
  }

  Sink& _sink;
  FindDescription _find;
  std::vector<Open*> _open;                                     // innermost last
  const PayloadDescription* _described[kTypeTableLength] = {};  // per type id, once its tag is read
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

}  // namespace

void WalkRecords(Ref<TStream> stream, Sink& sink, const DataStreamLimits& limits,
                 FindDescription find) {
  Walk walk(sink, find);
  const Ref<TDataStream> ds = WalkingStream(std::move(stream), limits, walk);
  while (!ds->Eof()) ds->ReadObject();
}

void ParseRecords(const uint8_t* bytes, size_t size, Sink& sink, FindDescription find) {
  auto bank = TBank::Create(static_cast<Int>(size));
  if (size > 0) std::memcpy(bank->Buf(), bytes, size);
  WalkRecords(CreateBankStream(bank), sink, DataStreamLimits::Defaults(), find);
}

// ---- output ----

Output& Output::operator+=(const std::string& s) {
  if (_text) {
    *_text += s;
    return *this;
  }
  _pending += s;
  if (_pending.size() >= (size_t{64} << 10)) Flush();
  return *this;
}

Output& Output::operator+=(const char* s) { return *this += std::string(s); }

Output& Output::operator+=(char c) { return *this += std::string(1, c); }

void Output::Flush() {
  if (!_file || _pending.empty()) return;
  std::fwrite(_pending.data(), 1, _pending.size(), _file);
  _pending.clear();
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

namespace {
// TerminalText, with backslashes escaped or kept.
std::string Escaped(const String& text, bool backslash) {
  std::string out;
  String run;
  auto flushRun = [&] {
    out += ToUtf8(run);
    run.clear();
  };
  for (char16_t c : text) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      flushRun();
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(c));
      out += buf;
    } else if (c == u'\\' && backslash) {
      // Escaped too, so that a backslash of the file never reads as the start of an escape.
      flushRun();
      out += "\\\\";
    } else {
      run.push_back(c);
    }
  }
  flushRun();
  return out;
}
}  // namespace

std::string TerminalText(const String& text) { return Escaped(text, true); }

std::string PathText(const std::string& path) { return Escaped(FromUtf8(path), false); }

std::string ErrorMessage(const std::exception& error, int64_t stoppedAt) {
  const auto* raised = dynamic_cast<const Raised*>(&error);
  std::string text = raised ? TerminalText(raised->Text()) : error.what();
  if (const auto* e = dynamic_cast<const DataStreamError*>(&error)) {
    if (e->GetKind() == DataStreamError::Kind::kUnrecognizedType && e->Offset() >= 0) {
      text += " (tag line at offset " + std::to_string(e->Offset()) + ")";
    }
  } else if (stoppedAt >= 0) {
    text += " (reading stopped at offset " + std::to_string(stoppedAt) + ")";
  }
  return text;
}

void TextSink::Begin(const RecordInfo& r, int depth) {
  char head[32];
  std::snprintf(head, sizeof head, "%10lld  ", static_cast<long long>(r.offset));
  std::string line = head;
  line.append(static_cast<size_t>(depth) * 2, ' ');
  switch (r.kind) {
    case RecordInfo::Kind::kNull:
      line += "null";
      break;
    case RecordInfo::Kind::kBackReference:
      line += "backref -> #" + std::to_string(r.ref) + "  " +
              (r.readsNull ? r.refNote : TerminalText(Ascii(r.refNote)));
      break;
    case RecordInfo::Kind::kObject:
      line += "object #" + std::to_string(r.objectId) + " type " + std::to_string(r.typeId) + " " +
              JsonString(r.type);
      if (r.tagLine) line += " (tag line)";
      line += "  " + r.summary;
      break;
  }
  line += '\n';
  _out += line;
}

JsonSink::JsonSink(std::string& out) : _out(out) { Open(); }

JsonSink::JsonSink(std::FILE* out) : _out(out) { Open(); }

void JsonSink::Open() {
  _out += "[";
  _first.push_back(true);
}

void JsonSink::Begin(const RecordInfo& r, int) {
  std::string s;
  if (!_first.back()) s += ",";
  _first.back() = false;
  s += "\n{\"offset\":" + std::to_string(r.offset);
  const bool object = r.kind == RecordInfo::Kind::kObject;
  switch (r.kind) {
    case RecordInfo::Kind::kNull:
      s += ",\"kind\":\"null\"";
      break;
    case RecordInfo::Kind::kBackReference:
      s += ",\"kind\":\"backref\"";
      break;
    case RecordInfo::Kind::kObject:
      s += ",\"kind\":\"object\"";
      break;
  }
  s += ",\"type_id\":" + (object ? std::to_string(r.typeId) : "null");
  s += ",\"type\":" + (object ? JsonString(r.type) : "null");
  s += ",\"tag\":" + (object && r.tagLine ? JsonString(r.type) : "null");
  s += ",\"object_id\":" + (object ? std::to_string(r.objectId) : "null");
  s += ",\"ref\":" + (r.kind == RecordInfo::Kind::kBackReference ? std::to_string(r.ref) : "null");
  s += ",\"payload\":";
  if (object) {
    s += "{";
    for (size_t i = 0; i < r.payload.size(); ++i) {
      if (i) s += ",";
      s += JsonString(r.payload[i].first) + ":" + r.payload[i].second;
    }
    s += "}";
  } else {
    s += "null";
  }
  s += ",\"children\":[";
  _out += s;
  _first.push_back(true);
}

void JsonSink::End(const RecordInfo&, int) {
  _first.pop_back();
  _out += "]}";
}

void JsonSink::Finish() {
  _out += "\n]\n";
  _out.Flush();
}

}  // namespace bp::dump
