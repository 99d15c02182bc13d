/*
 * Opens the stream a path names and wraps it as a data stream, for the protocol "data" alone.
 */
#include "blockpuzzle/datastream/data_stream_factory.h"

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/platform/raise.h"

namespace bp {

Ref<TStream> TDataStreamFactory::CreateStream(const ObjectRef&, const String& protocol,
                                              const String& path, Int readable, Int writeable) {
  if (protocol != u"data") return nullptr;
  if (readable && writeable) {
    throw DataStreamError(u"DataStreams can not be both readable and writeable",
                          DataStreamError::Kind::kBothDirections);
  }
  Ref<TStream> inner = OpenStreamUrl(path, readable, writeable);
  // Without an inner stream there is nothing to wrap, so the caller gets nullptr and no exception.
  if (!inner) return nullptr;
  return TDataStream::WithStream(std::move(inner));
}

}  // namespace bp
