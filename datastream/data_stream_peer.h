// The data stream's tables, for tests that check how they fill. Internal.
#pragma once

#include <vector>

#include "blockpuzzle/datastream/data_stream.h"
#include "datastream/data_stream_state.h"

namespace bp {

struct TDataStreamPeer {
  static Int TypeId(const TDataStream& ds) { return ds.State().typeId; }
  static const std::vector<ObjectRef>& Datas(const TDataStream& ds) {
    return ds.State().walk.datas;
  }
  static const std::vector<Ref<TDataType>>& Types(const TDataStream& ds) {
    return ds.State().builder.Types();
  }
  static const ObjectIdMap& DataMap(const TDataStream& ds) { return ds.State().dataMap; }
  static const TMap& TypeMap(const TDataStream& ds) { return ds.State().typeMap; }
};

}  // namespace bp
