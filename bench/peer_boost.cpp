// Boost.Serialization's binary archive on the benchmark graphs. Objects are held through shared
// pointers, which the archive tracks, so shared banks are written once.
#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/list.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/vector.hpp>

#include "bench/peer_graphs.h"

namespace bp::bench {

template <class Archive>
void serialize(Archive& a, PBank& b, const unsigned int) {
  a& b.bytes;
}
template <class Archive>
void serialize(Archive& a, PBankList& l, const unsigned int) {
  a& l.items;
}
template <class Archive>
void serialize(Archive& a, PPixmap& p, const unsigned int) {
  a& p.width& p.height& p.format& p.pixels;
}
template <class Archive>
void serialize(Archive& a, PNested& n, const unsigned int) {
  a& n.items;
}

namespace {

template <class Archive>
void Root(Archive& a, Case c, PeerGraph& g) {
  switch (c) {
    case Case::kBank64M:
      a& g.bank;
      break;
    case Case::kBanks1M:
    case Case::kRefs1M:
    case Case::kRefs1MShuffled:
      a& g.list;
      break;
    case Case::kPixmap4096:
      a& g.pixmap;
      break;
    case Case::kNested500:
      a& g.nested;
      break;
  }
}

}  // namespace

size_t BoostWrite(Case c, const PeerGraph& g, OutBuffer& out) {
  out.Rewind();
  {
    boost::archive::binary_oarchive archive(out);
    Root(archive, c, const_cast<PeerGraph&>(g));  // saving only reads the graph
  }
  return out.Size();
}

PeerGraph BoostRead(Case c, const char* data, size_t size) {
  InBuffer in(data, size);
  PeerGraph g;
  boost::archive::binary_iarchive archive(in);
  Root(archive, c, g);
  return g;
}

}  // namespace bp::bench
