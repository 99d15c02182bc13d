// Structure checks of the platform's containers, for tests and measurements. Each aborts the
// process with a message naming the broken rule; a container that passes is well formed.
#pragma once

#include "blockpuzzle/platform/list.h"
#include "blockpuzzle/platform/map.h"

namespace bp::testing {

// The links form one chain from the list's first link to its last, each back pointer names the
// link before, no link of the chain is removed or another list's, and the count and the
// enumeration agree with the chain.
void CheckInvariants(const TList& list);

// The tree behind the map: entries in key order, no node too full or (below the root) too
// empty, every leaf at the same depth, and a count that agrees with the entries.
void CheckInvariants(const TMap& map);

// The height of the tree behind the map: 0 when empty, 1 for a single leaf.
Int TreeHeight(const TMap& map);

}  // namespace bp::testing
