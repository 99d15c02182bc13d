// The native program's entry: the game's start-up, then its passes forever, with anything raised
// and not handled reported on standard error (exit status 255). Escape ends it with status 0.
#include "app/startup.h"
#include "blockpuzzle/platform/raise.h"

int main() {
  return bp::RunMain([]() -> int { bp::RunGame(); });
}
