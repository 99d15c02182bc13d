// A record-by-record listing of a data stream for `datastream-dump`: one more handler of the data
// stream's own record walk (datastream/record_walk.h). The walk reads and checks every record
// exactly as the reader does (kinds, back references, tag lines, object ids, nesting, the read
// budget, values cut short) and each payload is gone through by its serializer's describe
// operation (datastream/payload_description.h), so the listing refuses what the reader refuses, in
// the reader's words. No object is built, and no serializer or graphics driver needs to exist: a
// graphics record is described, never opened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "blockpuzzle/datastream/data_stream.h"
#include "datastream/payload_description.h"

namespace bp::dump {

// One record as the walk meets it. Payload fields are given as JSON values ("12", "1.5") under
// their serializer's names, in payload order.
struct RecordInfo {
  int64_t offset = 0;  // -1 when the stream has no position
  // The field of the enclosing described payload that this record is: "owner" for a reference,
  // "shapes[2]" for a sequence's third; empty for a record that is none (a list's elements).
  std::string field;
  enum class Kind { kNull, kObject, kBackReference } kind = Kind::kNull;
  int typeId = 0;         // object records
  std::string type;       // object records: the tag its type id stands for (Latin-1 bytes)
  bool tagLine = false;   // object records: the tag line is in this record (first use of the id)
  int32_t objectId = 0;   // object records
  int32_t ref = 0;        // back references: the id referred to
  bool readsNull = true;  // back references: the reader finds no object there
  std::string refNote;    // back references: what the reader will find there
  // Object records: the kind and each field as the listing shows it, e.g. "bank size=3", or
  // "described version=1 name=\"a\" blob=(3 bytes) scores=[1, 2]".
  std::string summary;
  std::vector<std::pair<std::string, std::string>> payload;
  // Object records: how much of `payload` and `summary` the record's Begin had. All of it, but
  // where a described payload held too many nested records to wait for its end: then its End
  // has the fields that came later.
  size_t payloadShown = 0;
  size_t summaryShown = 0;
};

// Receives the records in stream order; an object's nested records come between its Begin and End.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Begin(const RecordInfo& record, int depth) = 0;
  virtual void End(const RecordInfo& record, int depth) = 0;
};

// The description for the payloads under a tag, or nullptr when the tag is unknown.
using FindDescription = const PayloadDescription* (*)(const String& tag);

// What the tools list by: FindPayloadDescription's description (the built-in tags and the
// program's own described types), and, for any other tag, the description a described type's
// first record in the stream carries (StreamDescribedPayload), so that the described records of
// any program list without that program. A record of such a tag that carries no description is
// refused as the reader refuses an unknown tag.
const PayloadDescription* FindListedDescription(const String& tag);

// Walks every record of `stream` until its end into `sink`, the payloads described as `find` gives
// them (FindListedDescription by default), under `limits`. Raises what the reader raises for
// the same bytes (DataStreamError, the stream's own exceptions); the records before the fault have
// reached the sink. Memory stays bounded: the walk keeps the reader's tables and no object, and
// holds back at most a bounded number of records for the lines of described payloads.
void WalkRecords(Ref<TStream> stream, Sink& sink,
                 const DataStreamLimits& limits = DataStreamLimits::Defaults(),
                 FindDescription find = &FindListedDescription);

// The same over bytes in memory.
void ParseRecords(const uint8_t* bytes, size_t size, Sink& sink,
                  FindDescription find = &FindListedDescription);

// Where a sink's text goes: appended to a string, or written to a file whenever 64 KiB have
// gathered (and by Flush), so that a listing needs no more memory than its longest stretch.
class Output {
 public:
  explicit Output(std::string& text) : _text(&text) {}
  explicit Output(std::FILE* file) : _file(file) {}
  ~Output() { Flush(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  Output& operator+=(const std::string& s);
  Output& operator+=(const char* s);
  Output& operator+=(char c);
  void Flush();

 private:
  std::string* _text = nullptr;
  std::FILE* _file = nullptr;
  std::string _pending;
};

// The text listing: one line per record, "offset  kind ...", nested records indented two spaces a
// level (from 64 levels on, no further, with "(depth N) " before the record instead; and named
// "field: " where they are a field of a described payload: "owner", "parts[2]", "pos.owner",
// "items[1].value"). An object line names its type id and the tag it stands for, marked
// "(tag line)" where the bytes hold it, then its fields as name=value: numbers as JSON has them
// (64-bit integers and doubles exactly), text in quotes with its control characters, backslashes
// and quotes escaped, bytes as "(N bytes)", an optional without a value as "none", a struct value
// as "{x=1 y=2}" (its fields but its references, whose records follow), a sequence of values as
// "[a, b, ...]" with at most 8 values shown ("..., N more"), a map as a sequence of
// "{key=k value=v}", a sequence of records as "(N records)".
class TextSink final : public Sink {
 public:
  explicit TextSink(std::string& out) : _out(out) {}
  explicit TextSink(std::FILE* out) : _out(out) {}
  void Begin(const RecordInfo& record, int depth) override;
  // Writes "object #N (continued)  name=value ..." for fields that came after the record's line.
  void End(const RecordInfo& record, int depth) override;
  void Flush() { _out.Flush(); }

 private:
  Output _out;
};

// One JSON array of records with the fields offset, kind, type_id, type, tag, object_id, ref,
// payload and children (`type` on every object record, `tag` only where the bytes hold the tag
// line; null where a field does not apply), and `field` after `offset` on a record that is a
// field of a described payload. Payload values: numbers (a double exactly; a NaN or infinity as
// the string "nan", "inf" or "-inf"; a 64-bit integer exactly, in all its digits, though many
// JSON readers keep only 53 bits of it), true/false, strings, {"bytes":N}, null for an optional
// without a value, an object of its fields for a struct value, arrays of values (a map: of
// {"key":k,"value":v}), {"records":N} for a sequence of records. Fields that came after the
// record's Begin (a described payload with very many nested records before them) are in
// "payload_rest" after `children`. Call Finish() after the last record. The document is written as
// the records come, so after a fault it stops where the fault is (not valid JSON).
class JsonSink final : public Sink {
 public:
  explicit JsonSink(std::string& out);
  explicit JsonSink(std::FILE* out);
  void Begin(const RecordInfo& record, int depth) override;
  void End(const RecordInfo& record, int depth) override;
  void Finish();
  void Flush() { _out.Flush(); }

 private:
  void Open();  // the document's opening bracket

  Output _out;
  std::vector<bool> _first;  // per open array: no element written yet
};

// A JSON string literal for Latin-1 `bytes` (each byte is the character of that code).
std::string JsonString(const std::string& bytes);
// A JSON string literal for `text` (UTF-8; control characters and unpaired surrogates as \uXXXX).
std::string JsonText(const String& text);

// What WalkRecords raises for a record of a tag it lists by the stream's description
// (FindListedDescription) when the record carries none: the reader's "Unrecognized DataType: <tag>"
// (its kind, text, tag), its offset where the description would start rather than the tag line.
class UndescribedRecord final : public DataStreamError {
 public:
  explicit UndescribedRecord(const DataStreamError& error) : DataStreamError(error) {}
};

// The reader's error as the tools print it: its text with control characters escaped, and, for the
// errors whose exact text names no offset (an unknown tag; the platform's stream errors), where
// it happened: "(tag line at offset N)", "(a record without a description at offset N)" for an
// UndescribedRecord, or "(reading stopped at offset `stoppedAt`)".
std::string ErrorMessage(const std::exception& error, int64_t stoppedAt);

// For a listing's error at a tag no description is known for (kUnrecognizedType): the line that
// tells how a program's own dump tool lists past it, "<program>: cannot list past ...\n"; for any
// other error, "".
std::string UnknownTypeAdvice(const std::exception& error, const std::string& program);

// `text` in UTF-8 for a terminal, with every control character (C0, DEL, C1) written as "\xNN",
// every bidirectional control (U+202A..U+202E, U+2066..U+2069, U+200E, U+200F, U+061C) as
// "\uNNNN" and a backslash as "\\", so that text from a file can never send escape sequences
// nor reorder the line it is shown on, and the byte 0x18 and the text "\x18" print apart.
std::string TerminalText(const String& text);

// A file name the user gave (UTF-8), for a message: its control characters escaped as in
// TerminalText, its backslashes kept (Windows separates folders with them).
std::string PathText(const std::string& path);

}  // namespace bp::dump
