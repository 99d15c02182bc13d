// The thread's stack limits, from the system: the one file of the core that asks the operating
// system about threads (pthreads on Linux, kernel32 on Windows, Emscripten's stack in a browser).
#include <cstddef>
#include <cstdint>

#include "blockpuzzle/platform/system.h"

#if defined(__EMSCRIPTEN__)
#include <emscripten/stack.h>
#elif defined(_WIN32)
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0602  // GetCurrentThreadStackLimits: Windows 8 on
#endif
#include <windows.h>
#elif defined(__linux__)
#include <pthread.h>
#endif

namespace bp {

namespace {

// The lowest address of the calling thread's stack (stacks grow down on every system built for),
// 0 when the system cannot tell.
uintptr_t StackLow() noexcept {
#if defined(__EMSCRIPTEN__)
  return emscripten_stack_get_end();
#elif defined(_WIN32)
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  // The last pages are the guard and what Windows keeps to raise a stack overflow.
  return static_cast<uintptr_t>(low) + (size_t{16} << 10);
#elif defined(__linux__)
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* addr = nullptr;
  size_t size = 0;
  size_t guard = 0;
  const bool ok = pthread_attr_getstack(&attr, &addr, &size) == 0;
  pthread_attr_getguardsize(&attr, &guard);
  pthread_attr_destroy(&attr);
  return ok ? reinterpret_cast<uintptr_t>(addr) + guard : 0;
#else
  return 0;
#endif
}

// The thread's lowest stack address once asked, 1 when the system cannot tell, 0 before: plain
// data, constant-initialized, so that reading it costs no call (the data streams ask it for
// every record of a hand-written serializer).
#if defined(__ELF__)
// Initial-exec: read without a call into the dynamic linker, in the shared library too.
[[gnu::tls_model("initial-exec")]]
#endif
thread_local uintptr_t stackLow = 0;

}  // namespace

size_t StackLeft() noexcept {
  uintptr_t low = stackLow;
  if (low == 0) {
    low = StackLow();
    if (low == 0) low = 1;
    stackLow = low;
  }
  if (low == 1) return SIZE_MAX;
  const auto at = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return at > low ? at - low : 0;
}

}  // namespace bp
