// An object graph with every kind of record a data stream writes: banks (one shared, one as large
// as asked), nested lists, pixmaps, an image sharing a pixmap, Null elements and a list that holds
// itself. The destructor cuts the cycle so that nothing leaks.
#pragma once

#include <vector>

#include "blockpuzzle/platform/list.h"

namespace bp::testing {

class SampleGraph {
 public:
  // REQUIRES: the serializers exist (StartDataStreams). `bigBank` >= 0 bytes.
  explicit SampleGraph(Int bigBank);
  ~SampleGraph();
  SampleGraph(const SampleGraph&) = delete;
  SampleGraph& operator=(const SampleGraph&) = delete;

  const Ref<TList>& root() const { return _lists.front(); }

 private:
  std::vector<Ref<TList>> _lists;
};

}  // namespace bp::testing
