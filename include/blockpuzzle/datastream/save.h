// A graph saved to a file so that the old file survives anything, and a file loaded whole.
//
//   bp::SaveGraph(u"data::scores.save", {board, replay});      // the old save, or this one
//   bp::LoadedGraph save = bp::LoadGraph(u"data::scores.save", limits);
//   if (!save.endedAtRecordBoundary) ...                       // the file was cut in a record
//
// A data stream has no end marker, length or checksum: a file cut exactly between two records
// reads as a shorter graph. A program that must tell puts a length and a checksum of its own
// around the stream (docs/datastream.md, "Saving and loading"; SaveFile and LoadFile in
// platform/save_file.h save and load such a file's bytes whole).
#pragma once

#include <vector>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/platform/export.h"
#include "blockpuzzle/platform/save_file.h"

namespace bp {

// Writes `objects` as the top-level records of one new data stream (so objects shared between
// them are written once) into the file that `url` names, replacing that file only once the whole
// stream is on the disk (SaveFile: a temporary beside it, flushed, renamed over it). `url` is a
// file path or "data::" and a file path (the protocol in any case); other protocols are refused
// (FileError). The data stream writes with `limits`.
// Raises FileError for the file's failures and refusals (platform/save_file.h) and the data
// stream's own refusals (DataStreamError) unchanged; either way the old file is as it was.
BP_API void SaveGraph(const String& url, const std::vector<ObjectRef>& objects,
                      const DataStreamLimits& limits = DataStreamLimits::Defaults());

// A loaded file's top-level records.
struct BP_API LoadedGraph {
  // Each top-level record's object in order (Null for a null record).
  std::vector<ObjectRef> objects;
  // True when the file ended between two records. False when it ended inside one: `objects`
  // holds the records before it, and `cut` the reader's message (with the offset).
  bool endedAtRecordBoundary = true;
  String cut;
};

// Reads every record of the regular file that `url` names (a path, or "data::" and a path, as
// for SaveGraph) through a data stream with `limits`, to the end of the file. Raises FileError
// for a file that cannot be opened or is not a regular file (a folder, a FIFO, a device: refused
// without waiting), and the reader's errors but a cut at the end (DataStreamError: a type
// refused, a value out of range, the read budget...).
BP_API LoadedGraph LoadGraph(const String& url,
                             const DataStreamLimits& limits = DataStreamLimits::Defaults());

}  // namespace bp
