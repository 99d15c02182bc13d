// Shared helpers of the data-stream tests: byte buffers as streams, a stream that hides its size,
// and writing or reading records over them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/platform/bank.h"

namespace bp::testing {

using Bytes = std::vector<uint8_t>;

// Makes sure the serializers and the "data" factory exist (the data streams' start-up, once).
void StartDataStreams();

// A bank holding a copy of `bytes`.
Ref<TBank> BankOf(const Bytes& bytes);
Bytes BytesOf(const TBank& bank);

// The bytes that `write` leaves in a fresh data stream over an empty bank stream.
Bytes Written(const std::function<void(TDataStream&)>& write);

// A data stream reading `bytes` through a bank stream (which knows its size).
Ref<TDataStream> ReaderOf(const Bytes& bytes);

// A stream over `bytes` that answers -1 to Size() and Pos(), as a pipe would.
Ref<TStream> UnsizedStreamOf(const Bytes& bytes);
// A stream over `bytes` that knows its position but not its size, as a file stream over a pipe.
Ref<TStream> PipeStreamOf(const Bytes& bytes);
// A stream that appends what is written to `out` and answers -1 to Size() and Pos(), as a pipe
// written to would. `out` must outlive it.
Ref<TStream> PipeSinkOf(Bytes& out);

// Little helpers to spell out expected bytes.
void Append(Bytes& out, std::initializer_list<int> bytes);
void AppendInt(Bytes& out, int32_t value);
void AppendTag(Bytes& out, const std::string& tag);  // the tag's bytes, then 13, 10
// The first record of a stream: kind 1, the tag line, then the Ints.
Bytes Record(const std::string& tag, std::initializer_list<int32_t> ints);
// `b` with `extra` zero bytes after it.
Bytes Padded(Bytes b, size_t extra);

// A temporary file path, removed by the destructor.
class TempPath {
 public:
  explicit TempPath(const std::string& name);
  ~TempPath();
  TempPath(const TempPath&) = delete;
  TempPath& operator=(const TempPath&) = delete;
  const std::string& path() const { return _path; }
  String text() const;

 private:
  std::string _path;
};

Bytes ReadFile(const std::string& path);

}  // namespace bp::testing
