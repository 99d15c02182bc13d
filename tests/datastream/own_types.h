// A program's own types for the dump tests: a described type with a field of every kind, and a
// small one it holds; the tests write them and the program's own dump tool (own_dump_tool.cpp)
// lists them.
#pragma once

#include <cstdint>
#include <vector>

#include "blockpuzzle/datastream/described.h"
#include "blockpuzzle/platform/bank.h"

namespace bp::testing {

class OwnPart final : public TDescribed<OwnPart> {
 public:
  static constexpr char16_t kTag[] = u"Own.Part";
  Int n = 0;
};

class OwnRecord final : public TDescribed<OwnRecord> {
 public:
  static constexpr char16_t kTag[] = u"Own.Record";
  Int count = 0;
  Float scale = 0;
  Double ratio = 0;
  bool on = false;
  String label;
  std::vector<uint8_t> blob;
  Ref<TBank> bank;
  Ref<OwnPart> part;
  std::vector<Int> ints;
  std::vector<Float> floats;
  std::vector<Double> doubles;
  std::vector<String> names;
  std::vector<Ref<OwnPart>> parts;
  Int last = 0;  // after the nested records
};

// The data streams' start-up, then the two descriptions (once).
void StartOwnTypes();

}  // namespace bp::testing
