// A record-by-record reading of a data stream file for `datastream-dump`. The record walk follows
// the data stream's reader (kinds, type ids and tag lines, object numbering, the object table's
// length, the nesting and tag-line limits, all from datastream/record_format.h and the reader's
// limits), and each payload is gone through by its serializer's own describe operation
// (datastream/payload_description.h), so a payload is checked, and refused, exactly as the reader
// checks it. No object is built, and no serializer or graphics driver needs to exist: a graphics
// record is described, never opened.
//
// Stricter than the reader about truncation: a value or tag line cut short by the end of the file
// is malformed here, where the reader would fill it with zeros (DumpError::Truncated).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "datastream/payload_description.h"

namespace bp::dump {

// One record as the walk meets it. Payload fields are given as JSON values ("12", "1.5",
// "\"text\"") under their serializer's names, in payload order.
struct RecordInfo {
  int64_t offset = 0;
  enum class Kind { kNull, kObject, kBackReference } kind = Kind::kNull;
  int typeId = 0;         // object records
  std::string type;       // object records: the tag its type id stands for (Latin-1 bytes)
  bool tagLine = false;   // object records: the tag line is in this record (first use of the id)
  int32_t objectId = 0;   // object records
  int32_t ref = 0;        // back references: the id referred to
  bool readsNull = true;  // back references: the reader finds no object there
  std::string refNote;    // back references: what the reader will find there
  std::string summary;    // object records: e.g. "bank size=3"
  std::vector<std::pair<std::string, std::string>> payload;
};

// Receives the records in stream order; an object's nested records come between its Begin and End.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Begin(const RecordInfo& record, int depth) = 0;
  virtual void End(const RecordInfo& record, int depth) = 0;
};

// Malformed input: what was found, and the offset where.
class DumpError : public std::runtime_error {
 public:
  DumpError(int64_t offset, const std::string& what, bool truncated = false)
      : std::runtime_error("at offset " + std::to_string(offset) + ": " + what),
        _offset(offset),
        _truncated(truncated) {}
  int64_t offset() const { return _offset; }
  // The file ends inside a record, where the reader would read zeros instead of what is missing.
  bool Truncated() const { return _truncated; }

 private:
  int64_t _offset;
  bool _truncated;
};

// The description for the payloads under a tag, or nullptr when the tag is unknown.
using FindDescription = const PayloadDescription* (*)(const String& tag);

// Walks every record of `bytes` into `sink`, the payloads described as `find` gives them (the
// built-in descriptions by default). Raises DumpError on malformed input; the records before the
// fault have reached the sink.
void ParseRecords(const uint8_t* bytes, size_t size, Sink& sink,
                  FindDescription find = &FindPayloadDescription);

// The text listing: one line per record, "offset  kind ...", nested records indented. An object
// line names its type id and the tag it stands for, marked "(tag line)" where the bytes hold it.
class TextSink final : public Sink {
 public:
  explicit TextSink(std::string& out) : _out(out) {}
  void Begin(const RecordInfo& record, int depth) override;
  void End(const RecordInfo&, int) override {}

 private:
  std::string& _out;
};

// One JSON array of records with the fields offset, kind, type_id, type, tag, object_id, ref,
// payload and children (`type` on every object record, `tag` only where the bytes hold the tag
// line; null where a field does not apply). Call Finish() after the last record.
class JsonSink final : public Sink {
 public:
  explicit JsonSink(std::string& out);
  void Begin(const RecordInfo& record, int depth) override;
  void End(const RecordInfo& record, int depth) override;
  void Finish();

 private:
  std::string& _out;
  std::vector<bool> _first;  // per open array: no element written yet
};

// A JSON string literal for Latin-1 `bytes` (each byte is the character of that code).
std::string JsonString(const std::string& bytes);

}  // namespace bp::dump
