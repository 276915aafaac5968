#include "platform/canvas.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "platform/font_library_internal.h"
#include "platform/picture_blit.h"
#include "platform/text_encoding.h"

namespace brova::platform {
namespace {

// Caches are emptied when they reach these sizes: a game that loads new pictures or draws
// ever-changing texts cannot make them grow without bound.
constexpr size_t kMaxPictureTextures = 512;
constexpr size_t kMaxTextTextures = 1024;
constexpr int32_t kMaxCanvasSide = 16384;

SDL_Color ToColor(uint32_t bgr, uint8_t alpha = 255) {
  return {static_cast<Uint8>(bgr & 0xFF), static_cast<Uint8>((bgr >> 8) & 0xFF),
          static_cast<Uint8>((bgr >> 16) & 0xFF), alpha};
}

struct TPictureKey {
  uint64_t id;
  uint32_t key; // bit 31 set: no key colour
  bool operator==(const TPictureKey&) const = default;
};
struct TPictureKeyHash {
  size_t operator()(const TPictureKey& k) const { return std::hash<uint64_t>()(k.id * 31 + k.key); }
};

struct TTextTexture {
  SDL_Texture* texture = nullptr;
  int32_t width = 0, height = 0;
};

SDL_Surface* NewSurface(int32_t width, int32_t height) {
  return SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
}

// One row; the rows do not overlap, and saying so lets the compiler take several pixels a
// step.
void SwapRedAndBlue(const uint32_t* __restrict from, uint32_t* __restrict to, int32_t count) {
  for (int32_t x = 0; x < count; ++x) {
    const uint32_t p = from[x];
    to[x] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFF) | ((p & 0xFF) << 16);
  }
}

} // namespace

// Every canvas draws into a surface of its own with SDL's software renderer and blits
// pictures itself: a window's canvas then copies the finished surface into one texture of
// the window's renderer. One upload a frame costs far less than thousands of textured
// triangles through the window's renderer, and a window shows what headless runs draw.
struct TCanvas::TImpl {
  SDL_Renderer* renderer = nullptr; // the software renderer on `surface`
  SDL_Surface* surface = nullptr;
  SDL_Renderer* window = nullptr;   // the window's renderer, for a window's canvas
  SDL_Texture* shown = nullptr;     // the surface as the window's renderer shows it
  // Pictures as the blit reads them: keyed copies of their pixels.
  std::unordered_map<TPictureKey, std::vector<uint32_t>, TPictureKeyHash> keyed;
  std::unordered_map<std::string, TTextTexture> texts;
  std::string textKey;

  ~TImpl() {
    DropTextures();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
  }

  bool Make(int32_t width, int32_t height) {
    SDL_Surface* fresh = NewSurface(width, height);
    if (!fresh) return false;
    SDL_Renderer* drawer = SDL_CreateSoftwareRenderer(fresh);
    if (!drawer) {
      SDL_FreeSurface(fresh);
      return false;
    }
    DropTextures(); // textures belong to the old renderer
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
    surface = fresh;
    renderer = drawer;
    return true;
  }

  void DropTextures() {
    keyed.clear();
    for (auto& [key, text] : texts) SDL_DestroyTexture(text.texture);
    texts.clear();
    if (shown) SDL_DestroyTexture(shown);
    shown = nullptr;
  }

  void SetColor(uint32_t color) {
    SDL_Color c = ToColor(color);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, 255);
  }

  static TPictureKey KeyOf(const TPictureRef& picture, const TPictureDraw& draw) {
    return {picture.id, draw.useKey ? (draw.keyColor & 0xFFFFFF) : 0x80000000u};
  }

  const std::vector<uint32_t>& KeyedPixels(const TPictureRef& picture, const TPictureDraw& draw) {
    TPictureKey key = KeyOf(picture, draw);
    if (auto it = keyed.find(key); it != keyed.end()) return it->second;
    if (keyed.size() >= kMaxPictureTextures) keyed.clear();
    std::vector<uint32_t> pixels(picture.pixels, picture.pixels + size_t(picture.width) * picture.height);
    if (!(key.key & 0x80000000u))
      for (uint32_t& p : pixels)
        if ((p & 0xFFFFFF) == key.key) p = 0;
    return keyed.emplace(key, std::move(pixels)).first->second;
  }
};

std::unique_ptr<TCanvas> TCanvas::CreateSoftware(int32_t width, int32_t height) {
  if (width < 1 || height < 1 || width > kMaxCanvasSide || height > kMaxCanvasSide) return nullptr;
  auto impl = std::make_unique<TImpl>();
  if (!impl->Make(width, height)) return nullptr;
  return std::unique_ptr<TCanvas>(new TCanvas(std::move(impl), width, height));
}

std::unique_ptr<TCanvas> TCanvas::CreateForRenderer(SDL_Renderer* renderer, int32_t width, int32_t height) {
  if (!renderer) return nullptr;
  std::unique_ptr<TCanvas> canvas = CreateSoftware(width, height);
  if (canvas) canvas->impl_->window = renderer;
  return canvas;
}

TCanvas::TCanvas(std::unique_ptr<TImpl> impl, int32_t width, int32_t height)
    : impl_(std::move(impl)), width_(width), height_(height) {}

TCanvas::~TCanvas() = default;

bool TCanvas::Resize(int32_t width, int32_t height) {
  if (width == width_ && height == height_) return true;
  if (width < 1 || height < 1 || width > kMaxCanvasSide || height > kMaxCanvasSide) return false;
  if (!impl_->Make(width, height)) return false;
  width_ = width;
  height_ = height;
  return true;
}

void TCanvas::Clear(uint32_t color) {
  impl_->SetColor(color);
  SDL_RenderClear(impl_->renderer);
}

void TCanvas::FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t color) {
  int64_t l = std::clamp<int64_t>(std::min(left, right), -1, width_ + 1);
  int64_t r = std::clamp<int64_t>(std::max(left, right), -1, width_ + 1);
  int64_t t = std::clamp<int64_t>(std::min(top, bottom), -1, height_ + 1);
  int64_t b = std::clamp<int64_t>(std::max(top, bottom), -1, height_ + 1);
  if (r <= l || b <= t) return;
  impl_->SetColor(color);
  SDL_Rect rect{int(l), int(t), int(r - l), int(b - t)};
  SDL_RenderFillRect(impl_->renderer, &rect);
}

void TCanvas::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) {
  int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
  if (dx == 0 && dy == 0) return;
  // Walk the major axis only where it crosses the canvas, so far-off ends cost nothing.
  bool xMajor = std::llabs(dx) >= std::llabs(dy);
  int64_t from = xMajor ? x1 : y1, steps = xMajor ? dx : dy;
  int64_t extent = xMajor ? width_ : height_;
  int64_t dir = steps > 0 ? 1 : -1, length = std::llabs(steps);
  int64_t firstStep = std::clamp<int64_t>(dir > 0 ? -from : from - (extent - 1), 0, length);
  int64_t lastStep = std::clamp<int64_t>(dir > 0 ? extent - 1 - from : from, -1, length - 1);
  if (lastStep < firstStep) return;
  std::vector<SDL_Point> points;
  points.reserve(size_t(lastStep - firstStep + 1));
  int64_t minorFrom = xMajor ? y1 : x1, minorSteps = xMajor ? dy : dx;
  for (int64_t i = firstStep; i <= lastStep; ++i) {
    int64_t major = from + dir * i;
    // Rounded to the nearest, halves away from the start; 128 bits, since both factors may
    // reach 2^32.
    __int128 num = __int128(minorSteps) * i * 2 + (minorSteps >= 0 ? length : -length);
    int64_t minor = minorFrom + int64_t(num / (2 * __int128(length)));
    if (xMajor) points.push_back({int(major), int(std::clamp<int64_t>(minor, -1, height_))});
    else points.push_back({int(std::clamp<int64_t>(minor, -1, width_)), int(major)});
  }
  impl_->SetColor(color);
  SDL_RenderDrawPoints(impl_->renderer, points.data(), static_cast<int>(points.size()));
}

void TCanvas::Polygon(const int32_t* xy, int32_t count, uint32_t color) {
  if (count < 1) return;
  int64_t minY = INT64_MAX, maxY = INT64_MIN;
  for (int32_t i = 0; i < count; ++i) {
    minY = std::min<int64_t>(minY, xy[2 * i + 1]);
    maxY = std::max<int64_t>(maxY, xy[2 * i + 1]);
  }
  minY = std::max<int64_t>(minY, 0);
  maxY = std::min<int64_t>(maxY, height_);
  std::vector<SDL_Rect> spans;
  std::vector<double> crossings;
  for (int64_t y = minY; y < maxY; ++y) {
    double sampleY = double(y) + 0.5;
    crossings.clear();
    for (int32_t i = 0; i < count; ++i) {
      double ax = xy[2 * i], ay = xy[2 * i + 1];
      double bx = xy[2 * ((i + 1) % count)], by = xy[2 * ((i + 1) % count) + 1];
      if ((ay <= sampleY) == (by <= sampleY)) continue;
      crossings.push_back(ax + (sampleY - ay) * (bx - ax) / (by - ay));
    }
    std::sort(crossings.begin(), crossings.end());
    for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
      double l = std::clamp(std::ceil(crossings[k] - 0.5), -1.0, double(width_) + 1);
      double r = std::clamp(std::ceil(crossings[k + 1] - 0.5), -1.0, double(width_) + 1);
      if (r > l) spans.push_back({int(l), int(y), int(r - l), 1});
    }
  }
  impl_->SetColor(color);
  if (!spans.empty()) SDL_RenderFillRects(impl_->renderer, spans.data(), static_cast<int>(spans.size()));
  for (int32_t i = 0; i < count; ++i)
    Line(xy[2 * i], xy[2 * i + 1], xy[2 * ((i + 1) % count)], xy[2 * ((i + 1) % count) + 1], color);
  if (count == 1) FillRect(xy[0], xy[1], xy[0] + 1, xy[1] + 1, color);
}

bool TCanvas::Picture(const TPictureRef& picture, const TPictureDraw& draw) {
  if (!picture.pixels || picture.width < 1 || picture.height < 1) return false;
  if (draw.srcRight <= draw.srcLeft || draw.srcBottom <= draw.srcTop) return false;
  TImpl& m = *impl_;
  SDL_RenderFlush(m.renderer); // what SDL has queued lands first
  const std::vector<uint32_t>& pixels = m.KeyedPixels(picture, draw);
  TPixels target{static_cast<uint32_t*>(m.surface->pixels), width_, height_, m.surface->pitch / 4};
  BlitPicture(target, pixels.data(), picture.width, picture.height, draw);
  return true;
}

bool TCanvas::Text(std::string_view text, std::string_view fontName, uint8_t style, int32_t size,
                   uint32_t color, int32_t x, int32_t y) {
  if (text.empty()) return true;
  TImpl& m = *impl_;
  // The key is built in storage kept between calls: a frame of texts allocates nothing.
  std::string& key = m.textKey;
  const uint32_t rgb = color & 0xFFFFFF;
  key.assign(text).push_back('\0');
  key.append(fontName).push_back('\0');
  key.push_back(char(style));
  key.append(reinterpret_cast<const char*>(&size), sizeof size);
  key.append(reinterpret_cast<const char*>(&rgb), sizeof rgb);
  auto it = m.texts.find(key);
  if (it == m.texts.end()) {
    std::string utf8 = ToDisplayText(text);
    TTF_Font* font = FontFor(fontName, style, size, utf8);
    if (!font) return false;
    SDL_Surface* surface = TTF_RenderUTF8_Blended(font, utf8.c_str(), ToColor(color));
    if (!surface) return false;
    if (m.texts.size() >= kMaxTextTextures) {
      SDL_RenderFlush(m.renderer); // queued copies still use the textures
      for (auto& [k, t] : m.texts) SDL_DestroyTexture(t.texture);
      m.texts.clear();
    }
    TTextTexture entry{SDL_CreateTextureFromSurface(m.renderer, surface), surface->w, surface->h};
    SDL_FreeSurface(surface);
    if (!entry.texture) return false;
    SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
    it = m.texts.emplace(key, entry).first;
  }
  SDL_Rect dst{x, y, it->second.width, it->second.height};
  return SDL_RenderCopy(m.renderer, it->second.texture, nullptr, &dst) == 0;
}

void TCanvas::Flush() { SDL_RenderFlush(impl_->renderer); }

bool TCanvas::ReadPixels(std::vector<uint32_t>& out) {
  TImpl& m = *impl_;
  Flush();
  out.assign(size_t(width_) * height_, 0);
  if (SDL_RenderReadPixels(m.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), width_ * 4) != 0)
    return false;
  for (uint32_t& p : out) p |= 0xFF000000u;
  return true;
}

void TCanvas::DropTextures() { impl_->DropTextures(); }

SDL_Renderer* TCanvas::renderer() const { return impl_->renderer; }

void* TCanvas::target() {
  TImpl& m = *impl_;
  if (!m.window) return nullptr;
  Flush();
  // Red, green, blue, alpha in byte order: Mesa's software rasteriser (Xvfb) takes that
  // as it is but converts the surface's order pixel by pixel, which costs more than
  // swapping red and blue here (about 0.4 ms a frame).
  if (!m.shown) {
    m.shown = SDL_CreateTexture(m.window, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, width_, height_);
    if (!m.shown) return nullptr;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(m.shown, nullptr, &pixels, &pitch) != 0) return nullptr;
  for (int32_t y = 0; y < height_; ++y)
    SwapRedAndBlue(static_cast<const uint32_t*>(m.surface->pixels) + size_t(y) * (m.surface->pitch / 4),
                   reinterpret_cast<uint32_t*>(static_cast<char*>(pixels) + size_t(y) * pitch), width_);
  SDL_UnlockTexture(m.shown);
  return m.shown;
}

} // namespace brova::platform
