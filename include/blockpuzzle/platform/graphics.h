// Graphics contexts and drivers, and the 2D drawing verbs.
//
// A `TGraphicsDriver` opens graphics contexts (`TGraphics`). Every driver is also the serializer of
// the contexts it drives (tag "QVN.Graphics.TGraphics"); all drivers serialize alike. A
// `T2DDriver` adds 2D drawing. One driver is current (`ChooseGraphicsDriver`) and one context is
// current (the one `OpenGraphics` opened last); the drawing verbs below draw into it.
//
// Drawing state (colour, alpha, blend) belongs to the current context and stays until changed.
// All coordinates are client pixels, origin top-left, y down. Without a current context the verbs
// do nothing.
#pragma once

#include "blockpuzzle/platform/data.h"
#include "blockpuzzle/platform/export.h"

namespace bp {

class TGraphicsDriver;

// Blend modes.
constexpr Int BlendMask = 1;
constexpr Int BlendSolid = 2;
constexpr Int BlendAlpha = 3;     // src x a + dst x (1 - a)
constexpr Int BlendAdditive = 4;  // src x a + dst
constexpr Int BlendShade = 5;

// Graphics flags.
constexpr Int GraphicsBackBuffer = 2;

// The drawing state of a context.
struct BP_API DrawState {
  Int red = 255, green = 255, blue = 255;  // 0..255 each
  Float alpha = 1.0f;                      // 0..1 as set (clamped)
  Int alpha255 = 255;                      // trunc(alpha x 255): what drawing uses
  Int blend = BlendSolid;
};

class BP_API TGraphics : public TData {
 public:
  // The driver that drives this context.
  virtual Ref<TGraphicsDriver> Driver() const = 0;
  // The five values the context was opened with (flags with the driver's default flags added).
  virtual void GetSettings(Int& width, Int& height, Int& depth, Int& hertz, Int& flags) const = 0;
  // Releases the window or display; drawing into a closed context does nothing.
  virtual void Close() = 0;

  Ref<TDataType> DataType() const override;

  DrawState state;
};

// What a context was opened with: the four settings and the flags (the driver's default flags
// added).
struct BP_API OpenedSettings {
  Int width = 0, height = 0, depth = 0, hertz = 0, flags = 0;
};

// The payload of a graphics-context record: four Ints in this order (flags are not stored).
struct BP_API GraphicsSettings {
  Int width = 0, height = 0, depth = 0, hertz = 0;
};

class BP_API TGraphicsDriver : public TDataType {
 public:
  // ---- serializer of contexts: width, height, depth, hertz as Ints ----
  String Tag() const final;
  // Reads the four settings and opens a context with them and flags 0 through `OpenGraphics`;
  // Null when that fails.
  ObjectRef ReadObject(TStream& stream) final;
  Int WriteObject(const ObjectRef& object, TStream& stream) final;
  // The payload as ReadObject reads it, without a driver: what the data streams' description of
  // a graphics record (datastream/payload_description.h) reports.
  static GraphicsSettings ReadSettings(TStream& stream);

  // ---- driver operations ----
  // True when the driver can open a context of this size, depth and rate.
  virtual bool GraphicsModes(Int width, Int height, Int depth, Int hertz) = 0;
  // Opens a context; Null when the system refuses (no display, no GL, ...). `LastError` says why.
  virtual Ref<TGraphics> CreateGraphics(Int width, Int height, Int depth, Int hertz, Int flags) = 0;
  // Makes `g` (of this driver, or Null) the target of drawing.
  virtual void SetGraphics(TGraphics* g) = 0;
  // Presents the back buffer; `sync` -1 or 0 means at once, without waiting for the display.
  virtual void Flip(TGraphics& g, Int sync) = 0;

  // Why the last CreateGraphics failed, in the system's words.
  virtual String LastError() const { return String(); }
};

// A driver that also draws in 2D. The verbs receive the context, whose `state` holds the colour,
// alpha and blend to use.
class BP_API T2DDriver : public TGraphicsDriver {
 public:
  virtual void Cls(TGraphics& g) = 0;
  // A 1-pixel line from (x1, y1) to (x2, y2); both end pixels when `lastPixel` is non-zero.
  virtual void DrawLine(TGraphics& g, Float x1, Float y1, Float x2, Float y2, Int lastPixel) = 0;
  // Fills exactly the w x h pixels with the top-left corner at (x, y).
  virtual void DrawRect(TGraphics& g, Float x, Float y, Float w, Float h) = 0;
  // The built-in 8 x 16 font, one cell per character 8 px apart from the top-left (x, y); codes
  // outside 32..127 are skipped (they take no cell).
  virtual void DrawText(TGraphics& g, const String& text, Float x, Float y) = 0;
};

// A context that keeps its driver and what it was opened with: the part every driver's contexts
// share. Closing releases nothing here; a context with a window or display overrides `Close`.
class BP_API TOpenedGraphics : public TGraphics {
 public:
  TOpenedGraphics(Ref<TGraphicsDriver> driver, const OpenedSettings& settings)
      : _driver(std::move(driver)), _settings(settings) {}

  Ref<TGraphicsDriver> Driver() const override { return _driver; }
  void GetSettings(Int& width, Int& height, Int& depth, Int& hertz, Int& flags) const override;
  void Close() override {}

  const OpenedSettings& Settings() const noexcept { return _settings; }

 private:
  Ref<TGraphicsDriver> _driver;
  OpenedSettings _settings;
};

// ---- drivers and contexts ----

// Makes `driver` current; `defaultFlags` is added to the flags of every OpenGraphics call.
BP_API void ChooseGraphicsDriver(const Ref<TGraphicsDriver>& driver, Int defaultFlags);
BP_API const Ref<TGraphicsDriver>& CurrentGraphicsDriver();
// Opens a context through the current driver and makes it current. Null when there is no current
// driver or the driver fails (see the driver's LastError).
BP_API Ref<TGraphics> OpenGraphics(Int width, Int height, Int depth, Int hertz, Int flags);
// The current context, or Null.
BP_API const Ref<TGraphics>& CurrentGraphics();
// Closes the current context (if any) and forgets it.
BP_API void CloseGraphics();

// ---- drawing verbs, on the current context ----

BP_API void Cls();
BP_API void Flip(Int sync = -1);
BP_API void SetColor(Int red, Int green, Int blue);  // each clamped to 0..255
BP_API void SetAlpha(Float alpha);  // clamped to 0..1; stored as trunc(alpha x 255)
BP_API void SetBlend(Int mode);
BP_API void DrawLine(Float x1, Float y1, Float x2, Float y2, Int lastPixel = 1);
BP_API void DrawRect(Float x, Float y, Float w, Float h);
BP_API void DrawString(const String& text, Float x, Float y);

}  // namespace bp
