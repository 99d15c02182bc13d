// Graphs saved whole and loaded whole (datastream/save.h), on the platform's whole-file save and
// its regular-file opening.
#include "blockpuzzle/datastream/save.h"

#include <cerrno>

namespace bp {

namespace {

// The file path of a path or a "data::" URL; raises FileError for any other URL.
String FilePathOf(const String& url, const char16_t* verb) {
  const size_t sep = url.find(u"::");
  if (sep == String::npos) return url;
  String protocol = url.substr(0, sep);
  for (char16_t& c : protocol) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  String path = url.substr(sep + 2);
  if (protocol != u"data" || path.find(u"::") != String::npos) {
    throw FileError(String(u"cannot ") + verb + u" " + url +
                        u": only a file path, or \"data::\" and a file path, is saved and loaded "
                        u"whole",
                    url, 0);
  }
  return path;
}

}  // namespace

void SaveGraph(const String& url, const std::vector<ObjectRef>& objects,
               const DataStreamLimits& limits) {
  const String path = FilePathOf(url, u"save");
  SaveFile(path, [&](TStream& file) {
    // Released, a data stream leaves its stream open: the save flushes and closes the file.
    auto ds = TDataStream::WithStream(Ref<TStream>(&file), limits);
    for (const ObjectRef& object : objects) ds->WriteObject(object);
  });
}

LoadedGraph LoadGraph(const String& url, const DataStreamLimits& limits) {
  const String path = FilePathOf(url, u"load");
  auto ds = TDataStream::WithStream(OpenRegularFile(path), limits);
  LoadedGraph loaded;
  try {
    for (ObjectRef object; ds->ReadObjectOrEnd(object);) loaded.objects.push_back(object);
  } catch (const DataStreamError& e) {
    if (e.GetKind() != DataStreamError::Kind::kCutShort) throw;
    loaded.endedAtRecordBoundary = false;
    loaded.cut = e.Text();
  }
  ds->Close();
  return loaded;
}

}  // namespace bp
