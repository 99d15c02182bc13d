// The benchmark graphs as platform objects, written and read through a data stream over a bank
// stream (memory only, so no disk is measured).
#pragma once

#include <cstdint>

#include "bench/bench_cases.h"
#include "blockpuzzle/platform/bank.h"

namespace bp::bench {

// Runs the module start-up (serializers, stream factories) once.
void StartOurModules();

ObjectRef BuildOurGraph(Case c);

// Writes `root` as one record into `out`, emptied first with its memory kept (as the peers rewind
// their buffers), so that the data stream writes at the bank's end, where a refused record can be
// cut back. Returns the bytes written.
int64_t OurWrite(const ObjectRef& root, const Ref<TBank>& out);

// Reads one record from the first `size` bytes of `in`.
ObjectRef OurRead(const Ref<TBank>& in);

// Checks that `read` has the shape of case `c` (counts, sharing, bytes); an empty text when it
// does, else what differs.
std::string CheckOurGraph(Case c, const ObjectRef& read);

}  // namespace bp::bench
