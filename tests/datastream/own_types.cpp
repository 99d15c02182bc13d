/*
 * Describes OwnPart and OwnRecord field by field on top of the data streams' own serializers. The
 * first call does the work; later calls return at the static flag, so neither type is described
 * twice.
 */
#include "tests/datastream/own_types.h"

#include "blockpuzzle/datastream/module_startup.h"

namespace bp::testing {

void StartOwnTypes() {
  static bool started = false;
  if (started) return;
  started = true;
  StartDataStreams();
  Describe<OwnPart>(1).Field("n", &OwnPart::n);
  // The 2 pairs with Since(2) on `last`, the one field marked that way.
  Describe<OwnRecord>(2)
      .Field("count", &OwnRecord::count)
      .Field("scale", &OwnRecord::scale)
      .Field("ratio", &OwnRecord::ratio)
      .Field("on", &OwnRecord::on)
      .Field("label", &OwnRecord::label)
      .Field("blob", &OwnRecord::blob)
      .Field("bank", &OwnRecord::bank)
      .Field("part", &OwnRecord::part)
      .Field("ints", &OwnRecord::ints)
      .Field("floats", &OwnRecord::floats)
      .Field("doubles", &OwnRecord::doubles)
      .Field("names", &OwnRecord::names)
      .Field("parts", &OwnRecord::parts)
      .Field("last", &OwnRecord::last, Since(2));
}

}  // namespace bp::testing
