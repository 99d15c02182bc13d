// The files the document benchmarks save and load: a fresh directory of their own under TMPDIR
// (or /tmp), removed with its files when the benchmarks end.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bp::bench {

class DocumentFiles {
 public:
  DocumentFiles() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-document.XXXXXX";
    if (mkdtemp(pattern.data())) _dir = pattern;
  }
  DocumentFiles(const DocumentFiles&) = delete;
  DocumentFiles& operator=(const DocumentFiles&) = delete;
  ~DocumentFiles() {
    if (_dir.empty()) return;
    for (const std::string& f : {Ours(), Native(), Peer(), OursSaved(), NativeSaved(), PeerSaved()})
      std::remove(f.c_str());
    rmdir(_dir.c_str());
  }

  const std::string& Dir() const { return _dir; }
  // What the set-up saved, which the loads read.
  std::string Ours() const { return _dir + "/document.data"; }
  std::string Native() const { return _dir + "/native.data"; }
  std::string Peer() const { return _dir + "/document.cereal"; }
  // What the timed saves write, over and over.
  std::string OursSaved() const { return _dir + "/saved.data"; }
  std::string NativeSaved() const { return _dir + "/saved-native.data"; }
  std::string PeerSaved() const { return _dir + "/saved.cereal"; }

 private:
  std::string _dir;  // empty when it could not be made: every save then fails
};

}  // namespace bp::bench
