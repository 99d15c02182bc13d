// The document model as described data types (datastream/described.h), saved to a file and loaded
// from one through "data::" URLs, as a program of the library's would.
#pragma once

#include <string>

#include "blockpuzzle/platform/object.h"

namespace bp::bench {

// Describes the model's types, once; after StartOurModules.
void DescribeOurDocument();

// The project of document_model.h.
ObjectRef BuildOurDocument();

// Saves `project` to the file at `path` (created or truncated) and closes it. Returns the file's
// size in bytes.
int64_t SaveOurDocument(const ObjectRef& project, const std::string& path);

// Loads a project from the file at `path`.
ObjectRef LoadOurDocument(const std::string& path);

// Checks that `loaded` is the project of document_model.h: its counts, every name and value, and
// its sharing (each shared shape is one object in both of its layers, no other shape is held
// twice). An empty text when it is, else what differs.
std::string CheckOurDocument(const ObjectRef& loaded);

}  // namespace bp::bench
