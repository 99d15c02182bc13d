// Deep comparison of object graphs made of banks, lists, pixmaps and images: what a data stream
// promises to carry (shape, bytes, fields, and sharing) and nothing it leaves behind (a pixmap's
// row padding, an image's driver frames).
#pragma once

#include <string>

#include "blockpuzzle/platform/object.h"

namespace bp::testing {

// Empty when `got` matches `want`: the same kinds, sizes, bytes and fields, the same elements in
// the same order, Null where `want` has Null, and one object in `got` wherever `want` has one
// object in several places. Otherwise the first difference, with the path to it.
std::string GraphDifference(const ObjectRef& want, const ObjectRef& got);

}  // namespace bp::testing
