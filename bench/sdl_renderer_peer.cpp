// The peer of the frame-rate benchmark: the game's scene drawn with SDL2's own batched 2D
// renderer (SDL_Renderer on its OpenGL backend, batching on, vsync off) in an 800 x 600 window.
//
//   sdl_renderer_peer SECONDS|turns
//
// The scene is what the game draws each frame: 26 double grid lines (52 one-pixel lines, white at
// half alpha, additive), 144 32 x 32 blocks in the eight colours, a translucent highlight square
// (additive) and the six panel lines, about a hundred 8 x 16 glyphs copied from one texture atlas
// (additive, half alpha). Window messages are handled every 16 ms, as the game does in its update
// steps. After half a second of warm-up it counts the frames presented in SECONDS of wall time and
// prints one JSON object on standard output; with "turns" it runs when told, taking turns with
// other programs (bench/frame_timer.h).
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/frame_timer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kGlyphs = 96;  // codes 32..127

const Uint8 kColours[8][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 255, 0},
                              {255, 0, 255}, {0, 255, 255}, {255, 148, 0}, {0, 148, 255}};

const char* const kTexts[6] = {"Released Block: 3,10",
                               "Selected Block: 0,0",
                               "Replacing?: 0,0",
                               "Update: 0",
                               "Render: 0",
                               "FPS: 1234"};
const int kTextY[6] = {35, 50, 65, 300, 315, 340};

SDL_Texture* MakeAtlas(SDL_Renderer* renderer) {
  // A stand-in font: each glyph cell gets a pattern of its own; what matters is one texture.
  std::vector<Uint32> pixels(kGlyphs * 8 * 16);
  for (int g = 0; g < kGlyphs; ++g)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x)
        pixels[y * kGlyphs * 8 + g * 8 + x] = ((g + x * 3 + y) % 5 < 2) ? 0xFFFFFFFFu : 0u;
  SDL_Texture* atlas = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_STATIC, kGlyphs * 8, 16);
  if (!atlas) return nullptr;
  SDL_UpdateTexture(atlas, nullptr, pixels.data(), kGlyphs * 8 * 4);
  SDL_SetTextureBlendMode(atlas, SDL_BLENDMODE_ADD);
  SDL_SetTextureAlphaMod(atlas, 127);
  SDL_SetTextureScaleMode(atlas, SDL_ScaleModeNearest);
  return atlas;
}

void DrawScene(SDL_Renderer* r, SDL_Texture* atlas, const int* colour) {
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_ADD);
  SDL_SetRenderDrawColor(r, 255, 255, 255, 127);
  for (int i = 0; i <= 12; ++i) {
    SDL_RenderDrawLine(r, 34 * i + 31, 31, 34 * i + 31, 439);
    SDL_RenderDrawLine(r, 34 * i + 30, 31, 34 * i + 30, 439);
  }
  for (int i = 0; i <= 12; ++i) {
    SDL_RenderDrawLine(r, 31, 34 * i + 31, 439, 34 * i + 31);
    SDL_RenderDrawLine(r, 31, 34 * i + 30, 439, 34 * i + 30);
  }
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  for (int x = 0; x < 12; ++x) {
    for (int y = 0; y < 12; ++y) {
      const Uint8* c = kColours[colour[x * 12 + y]];
      SDL_SetRenderDrawColor(r, c[0], c[1], c[2], 255);
      const SDL_Rect block{32 + 34 * x, 406 - 34 * y, 32, 32};
      SDL_RenderFillRect(r, &block);
    }
  }
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_ADD);
  SDL_SetRenderDrawColor(r, 255, 255, 255, 127);
  const SDL_Rect highlight{100, 100, 32, 32};
  SDL_RenderFillRect(r, &highlight);
  for (int line = 0; line < 6; ++line) {
    int x = 450;
    for (const char* p = kTexts[line]; *p; ++p, x += 8) {
      const SDL_Rect src{(*p - 32) * 8, 0, 8, 16};
      const SDL_Rect dst{x, kTextY[line], 8, 16};
      SDL_RenderCopy(r, atlas, &src, &dst);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* how = argc > 1 ? argv[1] : "3";
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
  SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "sdl_renderer_peer: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 800,
                                        600, SDL_WINDOW_OPENGL);
  SDL_Renderer* renderer =
      window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
  SDL_Texture* atlas = renderer ? MakeAtlas(renderer) : nullptr;
  if (!atlas) {
    std::fprintf(stderr, "sdl_renderer_peer: %s\n", SDL_GetError());
    return 1;
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);

  int colour[144];
  for (int i = 0; i < 144; ++i) colour[i] = (i * 5 + i / 12) % 8;

  auto frame = [&, next = Clock::now()]() mutable {
    if (Clock::now() >= next) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
      }
      next += std::chrono::milliseconds(16);
    }
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    DrawScene(renderer, atlas, colour);
    SDL_RenderPresent(renderer);
  };

  const char* name = info.name ? info.name : "?";
  const int status = bench::MeasureFrames(how, frame, [name](const bench::FrameCount& c) {
    std::printf(
        "{\"figure\": \"fps_sdl_renderer\", \"frames\": %ld, \"seconds\": %.3f, \"fps\": %.1f, "
        "\"renderer\": \"%s\"}\n",
        c.frames, c.seconds, c.Fps(), name);
  });
  SDL_DestroyTexture(atlas);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return status;
}
