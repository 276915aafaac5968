// The one drawing path of the player: a 32-bit surface in memory drawn by SDL's software
// renderer, with pictures blitted straight into it. Headless runs (and, later, panels) read
// it; a window's canvas hands it to the window's renderer as one texture a frame. Colours
// are 0x00BBGGRR as scripts give them. Keyed copies of pictures and rendered texts are
// cached. A device reset drops every texture, and the next draw makes them again.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

struct SDL_Renderer;
struct SDL_Window;

namespace brova::platform {

// Pixels of a decoded picture (0xAARRGGBB, row-major) and the identity of that version of it.
struct TPictureRef {
  uint64_t id = 0;
  int32_t width = 0, height = 0;
  const uint32_t* pixels = nullptr;
};

// A textured quad: the source rectangle of a picture drawn with its centre at (cx, cy),
// scaled to drawWidth x drawHeight (a negative width mirrors left to right), turned by
// `angle` radians clockwise, blended with `alpha`; pixels of `keyColor` are left out.
struct TPictureDraw {
  int32_t srcLeft = 0, srcTop = 0, srcRight = 0, srcBottom = 0;
  float cx = 0, cy = 0;
  float drawWidth = 0, drawHeight = 0;
  float angle = 0;
  uint8_t alpha = 255;
  uint32_t keyColor = 0; // 0xRRGGBB of the picture's pixels
  bool useKey = true;
};

class TCanvas {
public:
  // A canvas over a surface of its own in memory (SDL's software renderer); null when the
  // size is out of range or SDL cannot make it.
  static std::unique_ptr<TCanvas> CreateSoftware(int32_t width, int32_t height);
  // A canvas whose picture the window's renderer shows (see target()).
  static std::unique_ptr<TCanvas> CreateForRenderer(SDL_Renderer* renderer, int32_t width, int32_t height);
  ~TCanvas();

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // Makes the drawing area a new size; its content is lost. False when it cannot be made.
  bool Resize(int32_t width, int32_t height);

  void Clear(uint32_t color);
  void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t color);
  // A one-pixel line; the end point is not drawn.
  void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color);
  // Filled (even-odd rule) and outlined.
  void Polygon(const int32_t* xy, int32_t count, uint32_t color);
  bool Picture(const TPictureRef& picture, const TPictureDraw& draw);
  // Text with its top-left corner at (x, y), the background left clear.
  bool Text(std::string_view text, std::string_view fontName, uint8_t style, int32_t size,
            uint32_t color, int32_t x, int32_t y);

  // Completes what SDL has queued; the drawing is then in the surface.
  void Flush();
  // The drawing area as 0xAARRGGBB pixels (alpha 255), row-major.
  bool ReadPixels(std::vector<uint32_t>& out);
  // Forgets every texture (after a device reset, or when the renderer goes away).
  void DropTextures();

  SDL_Renderer* renderer() const;
  // A window canvas's picture as a texture of the window's renderer, brought up to date
  // (null for a canvas of no window, or when the texture cannot be made).
  void* target();

  struct TImpl;

private:
  explicit TCanvas(std::unique_ptr<TImpl> impl, int32_t width, int32_t height);
  std::unique_ptr<TImpl> impl_;
  int32_t width_, height_;
};

} // namespace brova::platform
