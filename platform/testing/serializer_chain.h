// The serializer chain as a list, for tests of what start-ups put in it.
#pragma once

#include <vector>

#include "blockpuzzle/platform/data.h"

namespace bp::testing {

// Every serializer in the chain, head (the newest) first.
inline std::vector<TDataType*> SerializerChain() {
  std::vector<TDataType*> chain;
  for (TDataType* t = DataTypeHead().get(); t; t = t->Succ().get()) chain.push_back(t);
  return chain;
}

}  // namespace bp::testing
