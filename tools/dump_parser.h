// A record-by-record reading of a data stream file for `datastream-dump`, done on the bytes
// themselves: no object is built and no serializer runs, so a graphics record is described, never
// opened. It follows the reader's rules (type ids, object numbering, the object table's length,
// the nesting and tag-line limits) and is stricter than the reader about truncation: a record cut
// short is malformed here, where the reader would fill it with zeros.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace bp::dump {

// One record as the parser meets it. Payload fields are given as JSON values ("12", "1.5",
// "\"text\"") under their serializer's names, in payload order.
struct RecordInfo {
  int64_t offset = 0;
  enum class Kind { kNull, kObject, kBackReference } kind = Kind::kNull;
  int typeId = 0;         // object records
  std::string tag;        // object records: the tag of the type id (Latin-1 bytes)
  bool firstUse = false;  // object records: the tag line is in this record
  int32_t objectId = 0;   // object records
  int32_t ref = 0;        // back references: the id referred to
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
  DumpError(int64_t offset, const std::string& what)
      : std::runtime_error("at offset " + std::to_string(offset) + ": " + what), _offset(offset) {}
  int64_t offset() const { return _offset; }

 private:
  int64_t _offset;
};

// Parses every record of `bytes` into `sink`. Raises DumpError on malformed input; the records
// before the fault have reached the sink.
void ParseRecords(const uint8_t* bytes, size_t size, Sink& sink);

// The text listing: one line per record, "offset  kind ...", nested records indented.
class TextSink final : public Sink {
 public:
  explicit TextSink(std::string& out) : _out(out) {}
  void Begin(const RecordInfo& record, int depth) override;
  void End(const RecordInfo&, int) override {}

 private:
  std::string& _out;
};

// One JSON array of records with the fields offset, kind, type_id, tag, object_id, ref, payload
// and children. Call Finish() after the last record.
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
