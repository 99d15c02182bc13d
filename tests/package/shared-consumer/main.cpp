/*
 * Calls the library's round trip and returns its result as the exit status.
 */
#include <cstdio>

extern "C" int GraphSaveRoundTrip();

int main() {
  const int failed = GraphSaveRoundTrip();
  std::printf("shared-consumer: %s\n", failed ? "the graph did not come back" : "ok");
  return failed;
}
