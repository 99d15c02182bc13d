#include "tools/dump_parser.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/raise.h"
#include "blockpuzzle/platform/stream.h"
#include "datastream/reader_tables.h"
#include "datastream/record_walk.h"

namespace bp::dump {

namespace {

// A number exactly, with the digits that tell every value of its type apart (9 for a float, 17
// for a double), as JSON (and as the listing shows it).
std::string NumberJson(double d, int digits) {
  if (std::isnan(d)) return "\"nan\"";
  if (std::isinf(d)) return d > 0 ? "\"inf\"" : "\"-inf\"";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.*g", digits, d);
  return buf;
}

// The bidirectional controls, which reorder the text around them on a terminal line (an embedding,
// an override, an isolate, a mark): escaped like control characters.
bool ReordersLine(char16_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
         c == 0x200F || c == 0x061C;
}

// Latin-1 text as the bytes it was read from.
std::string Latin1(const String& text) {
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(text[i] & 0xFF);
  return out;
}

// Text of the file for the listing: in quotes, escaped as TerminalText, a quote as \".
std::string QuotedText(const String& text) {
  std::string out = "\"";
  for (char c : TerminalText(text)) {
    if (c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// The most values of a sequence the text listing shows; JSON has them all.
constexpr Int kShownValues = 8;

// The most record events held back for the lines of described payloads (some megabytes).
constexpr size_t kMaxHeld = size_t{1} << 16;

// The listing's handler of the data stream's record walk: each record to the sink, each payload
// described instead of read. What a back reference finds, the walk tells.
//
// A record's line comes before its nested records'. A built-in payload has all its fields before
// its nested records, so its line goes out at its first nested record; a described payload may
// have fields after a reference, so the events of its nested records are held until its payload
// ends and its line is complete. At most kMaxHeld events are held: past that the lines go out as
// they stand, and the fields that come later follow on a line of their own (TextSink, JsonSink).
class Walk final : public RecordHandler, public PayloadSink {
 public:
  Walk(Sink& sink, FindDescription find) : _sink(sink), _find(find) {}

  bool KnowsTag(Int typeId, const String& tag) override {
    const auto slot = static_cast<size_t>(typeId);
    _described[slot] = _find(tag);
    // A type the tool does not know may be one whose records describe themselves.
    if (!_described[slot]) _described[slot] = &StreamDescribedPayload();
    _tags[slot] = Latin1(tag);
    _builtIn[slot] = std::strcmp(_described[slot]->kind, "described") != 0;
    _steps[slot] =
        _described[slot]->steps ? _described[slot]->steps(_described[slot]->context) : nullptr;
    return true;
  }

  void NullRecord(const RecordHead& head) override {
    RecordInfo r;
    r.field = BeginParent();
    r.offset = head.offset;
    r.kind = RecordInfo::Kind::kNull;
    Emit(true, r, head.depth);
    Emit(false, r, head.depth);
  }

  ObjectRef BackReference(const RecordHead& head) override {
    RecordInfo r;
    r.field = BeginParent();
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
    Emit(true, r, head.depth);
    Emit(false, r, head.depth);
    return nullptr;
  }

  ObjectRef ObjectRecord(const RecordHead& head, TDataStream& stream) override {
    Open o;
    const PayloadDescription& d = Start(head, o);
    try {
      d.describe(stream, *this, d.context);
    } catch (...) {
      Fail(o);
      throw;
    }
    Finish(o);
    return nullptr;
  }

  // Lists, images and described payloads: in steps, the walk reading their nested records.
  const PayloadSteps* StepsOf(Int typeId) override { return _steps[static_cast<size_t>(typeId)]; }
  PayloadSink* StepSink() override { return this; }
  void Opened(const RecordHead& head, OpenPayload& open) override {
    auto o = std::make_unique<Open>();
    Start(head, *o);
    open.note = o.release();
  }
  ObjectRef Closed(OpenPayload& open, TDataStream&) override {
    std::unique_ptr<Open> o(static_cast<Open*>(open.note));
    open.note = nullptr;
    Finish(*o);
    return nullptr;
  }
  void Abandoned(OpenPayload& open) noexcept override {
    std::unique_ptr<Open> o(static_cast<Open*>(open.note));
    open.note = nullptr;
    if (o) Fail(*o);
  }

 private:
  static constexpr size_t kNotHeld = ~size_t{0};

  // A counted sequence of the open payload.
  struct Sequence {
    const char* name;
    Int records = 0;  // nested records met so far
    Int values = 0;   // values met so far
    std::string json = "[";
    std::string text = "[";
  };

  // An object record whose payload is being described.
  struct Open {
    RecordInfo r;
    int depth = 0;
    bool builtIn = false;       // a built-in payload, listed as its serializer always named it
    bool begun = false;         // Begin has gone out (at its first nested record, or at the end)
    size_t held = kNotHeld;     // a described record: the index of its Begin among the held events
    const char* ref = nullptr;  // a reference field whose record comes next
    std::vector<Sequence> sequences;  // innermost last
  };

  struct Event {
    bool begin;
    RecordInfo r;
    int depth;
  };

  // An object record's start: its line begun (held, for a described payload), `o` open.
  const PayloadDescription& Start(const RecordHead& head, Open& o) {
    std::string field = BeginParent();
    const auto slot = static_cast<size_t>(head.kind);
    const PayloadDescription& d = *_described[slot];
    RecordInfo& r = o.r;
    o.depth = head.depth;
    r.field = std::move(field);
    r.offset = head.offset;
    r.kind = RecordInfo::Kind::kObject;
    r.typeId = head.kind;
    r.type = _tags[slot];
    r.tagLine = head.tagLine;
    r.objectId = head.objectId;
    r.summary = d.kind;
    _open.push_back(&o);
    o.builtIn = _builtIn[slot];
    if (!o.builtIn) {
      o.held = _events.size();
      o.begun = true;
      _events.push_back(Event{true, {}, o.depth});
      ++_holding;
      KeepHeldBounded();
    }
    return d;
  }

  // The payload's end: its line complete.
  void Finish(Open& o) {
    _open.pop_back();
    if (o.held != kNotHeld) {
      Release(o, true);
    } else {
      BeginOpen(o);
      Emit(false, o.r, o.depth);
    }
  }

  // A fault inside the payload: what is out of its line stays out.
  void Fail(Open& o) noexcept {
    _open.pop_back();
    try {
      if (o.held != kNotHeld) Release(o, false);
    } catch (...) {  // out of memory while the first fault goes on: the listing loses the lines
    }
  }

  // The sink's calls, or held while a described payload is open.
  void Emit(bool begin, const RecordInfo& r, int depth) {
    if (_holding > 0) {
      _events.push_back(Event{begin, r, depth});
      KeepHeldBounded();
    } else if (begin) {
      _sink.Begin(r, depth);
    } else {
      _sink.End(r, depth);
    }
  }

  // The end of a held record's payload: its line completed (and its End), or, after a fault, its
  // line only where records nested in it are out; the held events go out with the outermost.
  void Release(Open& o, bool complete) {
    if (complete || _events.size() > o.held + 1) {
      FillHeldBegin(o);
      if (complete) _events.push_back(Event{false, o.r, o.depth});
    } else {
      _events.pop_back();
    }
    if (--_holding == 0) {
      Flush();
    } else {
      KeepHeldBounded();
    }
  }

  // Too much held: the open described records' lines go out with the fields they have, but for the
  // innermost one's while what it holds is small (a record among very many).
  void KeepHeldBounded() {
    if (_events.size() < kMaxHeld) return;
    Open* inner = nullptr;
    for (auto o = _open.rbegin(); o != _open.rend() && !inner; ++o) {
      if ((*o)->held != kNotHeld) inner = *o;
    }
    if (inner && _events.size() - inner->held >= kMaxHeld / 2) inner = nullptr;
    const size_t keepFrom = inner ? inner->held : _events.size();
    for (Open* o : _open) {
      if (o->held == kNotHeld || o == inner) continue;
      FillHeldBegin(*o);
      o->held = kNotHeld;
    }
    std::vector<Event> kept(std::make_move_iterator(_events.begin() + static_cast<long>(keepFrom)),
                            std::make_move_iterator(_events.end()));
    _events.resize(keepFrom);
    Flush();
    _events = std::move(kept);
    if (inner) inner->held = 0;
    _holding = inner ? 1 : 0;
  }

  void Flush() {
    std::vector<Event> events = std::move(_events);
    _events.clear();
    for (const Event& e : events) {
      if (e.begin) {
        _sink.Begin(e.r, e.depth);
      } else {
        _sink.End(e.r, e.depth);
      }
    }
  }

  // A record nested in the open one's payload: a built-in one's fields are all there now. Returns
  // the field of the open payload that the nested record is, "" for none.
  std::string BeginParent() {
    if (_open.empty()) return "";
    Open& o = *_open.back();
    BeginOpen(o);
    if (!o.sequences.empty()) {
      if (o.builtIn) return "";
      Sequence& s = o.sequences.back();
      return std::string(s.name ? s.name : "") + "[" + std::to_string(s.records++) + "]";
    }
    if (o.ref) {
      std::string field = o.ref;
      o.ref = nullptr;
      return field;
    }
    return "";
  }

  void BeginOpen(Open& o) {
    if (o.begun) return;
    o.begun = true;
    Shown(o);
    Emit(true, o.r, o.depth);
  }

  // A held record's Begin gets its line as it stands now.
  void FillHeldBegin(Open& o) {
    Shown(o);
    _events[o.held].r = o.r;
  }

  // The record's line goes out now, with the fields it has.
  static void Shown(Open& o) {
    o.r.payloadShown = o.r.payload.size();
    o.r.summaryShown = o.r.summary.size();
  }

  void IntField(const char* name, Int value) override {
    const std::string v = std::to_string(value);
    Field(name, v, v);
  }
  void FloatField(const char* name, Float value) override {
    const std::string v = NumberJson(value, 9);
    Field(name, v, v);
  }
  void DoubleField(const char* name, Double value) override {
    const std::string v = NumberJson(value, 17);
    Field(name, v, v);
  }
  void BoolField(const char* name, bool value) override {
    Field(name, value ? "true" : "false", value ? "true" : "false");
  }
  void TextField(const char* name, const String& value) override {
    Field(name, JsonText(value), QuotedText(value));
  }
  void BytesField(const char* name, int64_t size) override {
    Field(name, "{\"bytes\":" + std::to_string(size) + "}", "(" + std::to_string(size) + " bytes)");
  }
  void RefField(const char* name) override { _open.back()->ref = name; }
  // Placeholders until the listing shows the wider kinds.
  void Int64Field(const char* name, int64_t value) override {
    const std::string v = std::to_string(value);
    Field(name, v, v);
  }
  void UInt64Field(const char* name, uint64_t value) override {
    const std::string v = std::to_string(value);
    Field(name, v, v);
  }
  void AbsentField(const char* name) override { Field(name, "null", "none"); }
  void BeginStruct(const char*) override {}
  void EndStruct() override {}
  // A built-in payload's sequence lists as its count, its records after the record's line
  // without a field name (an image's slots: count=3); a described one's as the field.
  void BeginSequence(const char* name, Int count) override {
    Open& o = *_open.back();
    if (o.builtIn) IntField(name, count);
    o.sequences.push_back(Sequence{name});
  }
  void EndSequence() override {
    Open& o = *_open.back();
    Sequence s = std::move(o.sequences.back());
    o.sequences.pop_back();
    if (o.builtIn) return;
    if (s.records > 0) {
      const std::string n = std::to_string(s.records);
      Field(s.name, "{\"records\":" + n + "}", "(" + n + " records)");
      return;
    }
    if (s.values > kShownValues) {
      s.text += ", ... " + std::to_string(s.values - kShownValues) + " more";
    }
    Field(s.name, s.json + "]", s.text + "]");
  }

  // A field of the open payload under `name`, or a value of its open sequence (`name` nullptr).
  void Field(const char* name, const std::string& json, const std::string& text) {
    Open& o = *_open.back();
    if (!name && !o.sequences.empty()) {
      Sequence& s = o.sequences.back();
      if (s.values > 0) s.json += ",";
      s.json += json;
      if (s.values < kShownValues) {
        if (s.values > 0) s.text += ", ";
        s.text += text;
      }
      ++s.values;
      return;
    }
    if (!name) return;
    o.r.payload.emplace_back(name, json);
    o.r.summary += std::string(" ") + name + "=" + text;
  }

  Sink& _sink;
  FindDescription _find;
  std::vector<Open*> _open;    // innermost last
  std::vector<Event> _events;  // held for the outermost open described record
  int _holding = 0;            // described records open
  // Per type id, once its tag is read: its description, its tag as the listing shows it, and
  // whether it is a built-in payload.
  const PayloadDescription* _described[kTypeTableLength] = {};
  std::string _tags[kTypeTableLength];
  bool _builtIn[kTypeTableLength] = {};
  const PayloadSteps* _steps[kTypeTableLength] = {};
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

std::string JsonText(const String& text) {
  std::string out = "\"";
  String run;  // units that go out as they are, in UTF-8
  auto flushRun = [&] {
    out += ToUtf8(run);
    run.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool high = c >= 0xD800 && c < 0xDC00;
    const bool paired =
        high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
    if (c == u'"' || c == u'\\') {
      flushRun();
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c < 0xE000 && !paired) ||
               ReordersLine(c)) {
      // Control characters, a surrogate without its pair, which UTF-8 cannot carry, and the
      // bidirectional controls, which would reorder the line that shows the document.
      flushRun();
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    } else if (paired) {
      run.push_back(c);
      run.push_back(text[++i]);
    } else {
      run.push_back(c);
    }
  }
  flushRun();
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
    } else if (ReordersLine(c)) {
      flushRun();
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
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

std::string UnknownTypeAdvice(const std::exception& error, const std::string& program) {
  const auto* e = dynamic_cast<const DataStreamError*>(&error);
  if (!e || e->GetKind() != DataStreamError::Kind::kUnrecognizedType) return "";
  return program +
         ": cannot list past a record of a type this tool does not know. A program's own dump tool "
         "knows "
         "its types: its main describes them (datastream/described.h) and returns "
         "bp::RunDataStreamDump(argc, argv) (datastream/dump_tool.h); see docs/datastream.md, "
         "\"A dump tool of your own\".\n";
}

namespace {

// The deepest indent a line gets: deeper records are indented as deep, with their depth written
// out, so that a listing of a graph a million levels deep grows with its records, not with the
// square of its depth.
constexpr int kDeepestIndent = 64;

// A listing line's start: the record's offset, then its depth's indent.
std::string LineHead(const RecordInfo& r, int depth) {
  char head[48];
  std::snprintf(head, sizeof head, "%10lld  ", static_cast<long long>(r.offset));
  std::string line = head;
  line.append(static_cast<size_t>(depth < kDeepestIndent ? depth : kDeepestIndent) * 2, ' ');
  if (depth >= kDeepestIndent) {
    std::snprintf(head, sizeof head, "(depth %d) ", depth);
    line += head;
  }
  return line;
}

// The payload's fields from `from` on, as a JSON object.
std::string PayloadObject(const RecordInfo& r, size_t from) {
  std::string s = "{";
  for (size_t i = from; i < r.payload.size(); ++i) {
    if (i > from) s += ",";
    s += JsonString(r.payload[i].first) + ":" + r.payload[i].second;
  }
  return s + "}";
}

}  // namespace

void TextSink::Begin(const RecordInfo& r, int depth) {
  std::string line = LineHead(r, depth);
  if (!r.field.empty()) line += r.field + ": ";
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

void TextSink::End(const RecordInfo& r, int depth) {
  if (r.kind != RecordInfo::Kind::kObject || r.summaryShown >= r.summary.size()) return;
  std::string line = LineHead(r, depth);
  line += "object #" + std::to_string(r.objectId) + " (continued) " +
          r.summary.substr(r.summaryShown) + "\n";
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
  if (!r.field.empty()) s += ",\"field\":" + JsonString(r.field);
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
  s += object ? PayloadObject(r, 0) : "null";
  s += ",\"children\":[";
  _out += s;
  _first.push_back(true);
}

void JsonSink::End(const RecordInfo& r, int) {
  _first.pop_back();
  std::string s = "]";
  if (r.kind == RecordInfo::Kind::kObject && r.payloadShown < r.payload.size()) {
    s += ",\"payload_rest\":" + PayloadObject(r, r.payloadShown);
  }
  _out += s + "}";
}

void JsonSink::Finish() {
  _out += "\n]\n";
  _out.Flush();
}

}  // namespace bp::dump
