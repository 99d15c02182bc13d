/* Counts the frames the game presents, for scripts/soak: preloaded into the game (LD_PRELOAD), it
 * wraps SDL_GL_SwapWindow, which the game calls exactly once per presented frame, and adds one to
 * a 64-bit counter in the file named by SOAK_FRAME_COUNTER (8 bytes, little-endian, mapped
 * shared, so the soak script reads it while the game runs). Without that variable, or when the
 * file cannot be mapped, it only passes the call on.
 *
 * It links nothing but libc and libdl and includes no SDL header: the window type stays opaque. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

typedef struct SDL_Window SDL_Window;
typedef void (*SwapFn)(SDL_Window*);

static int started;
static SwapFn real_swap;
static uint64_t* counter;

static void start(void) {
  /* dlsym gives an object pointer, which ISO C cannot cast to a function pointer; POSIX makes the
   * two the same size, so the bits are copied. */
  void* symbol = dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
  memcpy(&real_swap, &symbol, sizeof real_swap);
  const char* path = getenv("SOAK_FRAME_COUNTER");
  int fd = path ? open(path, O_RDWR) : -1;
  if (fd >= 0) {
    void* p = mmap(NULL, sizeof *counter, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p != MAP_FAILED) counter = p;
    close(fd);
  }
}

void SDL_GL_SwapWindow(SDL_Window* window) {
  if (!started) {
    started = 1;
    start();
  }
  if (real_swap) real_swap(window);
  if (counter) __atomic_add_fetch(counter, 1, __ATOMIC_RELAXED);
}
