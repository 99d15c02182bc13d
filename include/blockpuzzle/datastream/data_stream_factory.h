// `TDataStreamFactory`: the "data" stream protocol. "data::" followed by an inner URL opens the
// inner stream and wraps it in a new `TDataStream`; the inner URL may itself carry a protocol,
// "data" included.
#pragma once

#include "blockpuzzle/platform/export.h"
#include "blockpuzzle/platform/stream.h"

namespace bp {

class BP_API TDataStreamFactory final : public TStreamFactory {
 public:
  // Null unless `protocol` is exactly "data" (already lowered by OpenStreamUrl). Raises
  // "DataStreams can not be both readable and writeable" when both flags are set, before anything
  // is opened. Otherwise opens `path` with OpenStreamUrl and the same flags: Null when that fails,
  // else a new data stream over it. `url` is not used.
  Ref<TStream> CreateStream(const ObjectRef& url, const String& protocol, const String& path,
                            Int readable, Int writeable) override;
};

}  // namespace bp
