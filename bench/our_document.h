// The document model as described data types (datastream/described.h), saved to a file and loaded
// from one through "data::" URLs, as a program of the library's would; and the same model with a
// serializer written by hand for each type (TDataType, our_document_native.cpp), whose payloads
// are those a described type writes for every record after its type's first.
#pragma once

#include <string>

#include "blockpuzzle/platform/object.h"

namespace bp::bench {

// Describes the model's types; after StartOurModules. Again is harmless.
void DescribeOurDocument();
// Makes the hand-written serializers, once; after StartOurModules.
void StartNativeDocument();

// The project of document_model.h, of the described types and of the hand-written ones.
ObjectRef BuildOurDocument();
ObjectRef BuildNativeDocument();

// Saves `project` (of either model) to the file at `path` (created or truncated) and closes it.
// Returns the file's size in bytes.
int64_t SaveOurDocument(const ObjectRef& project, const std::string& path);

// Loads a project from the file at `path`.
ObjectRef LoadOurDocument(const std::string& path);

// Checks that `loaded` is the project of document_model.h: its counts, every name and value, and
// its sharing (each shared shape is one object in both of its layers, no other shape is held
// twice). An empty text when it is, else what differs.
std::string CheckOurDocument(const ObjectRef& loaded);
std::string CheckNativeDocument(const ObjectRef& loaded);

}  // namespace bp::bench
