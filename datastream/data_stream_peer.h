// The data stream's tables, for tests that check how they fill. Internal.
#pragma once

#include <vector>

#include "datastream/data_stream.h"

namespace bp {

struct TDataStreamPeer {
  static Int TypeId(const TDataStream& ds) { return ds._typeId; }
  static const std::vector<ObjectRef>& Datas(const TDataStream& ds) { return ds._datas; }
  static const std::vector<Ref<TDataType>>& Types(const TDataStream& ds) { return ds._types; }
  static const TMap& DataMap(const TDataStream& ds) { return ds._dataMap; }
  static const TMap& TypeMap(const TDataStream& ds) { return ds._typeMap; }
};

}  // namespace bp
