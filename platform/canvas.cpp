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

} // namespace

struct TCanvas::TImpl {
  SDL_Renderer* renderer = nullptr;
  bool ownsRenderer = false;
  SDL_Surface* surface = nullptr; // software canvas
  SDL_Texture* target = nullptr;  // window canvas
  std::unordered_map<TPictureKey, SDL_Texture*, TPictureKeyHash> pictures;
  // The software canvas blits pictures itself, from keyed copies of their pixels.
  std::unordered_map<TPictureKey, std::vector<uint32_t>, TPictureKeyHash> keyed;
  std::unordered_map<std::string, TTextTexture> texts;
  SDL_Texture* batchTexture = nullptr;
  std::vector<SDL_Vertex> vertices;
  std::vector<int> indices;

  ~TImpl() {
    DropTextures();
    if (target) SDL_DestroyTexture(target);
    if (ownsRenderer && renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
  }

  void DropTextures() {
    vertices.clear();
    indices.clear();
    batchTexture = nullptr;
    for (auto& [key, texture] : pictures) SDL_DestroyTexture(texture);
    pictures.clear();
    keyed.clear();
    for (auto& [key, text] : texts) SDL_DestroyTexture(text.texture);
    texts.clear();
  }

  void Begin() {
    if (target && SDL_GetRenderTarget(renderer) != target) SDL_SetRenderTarget(renderer, target);
  }

  void Flush() {
    if (!vertices.empty()) {
      Begin();
      SDL_RenderGeometry(renderer, batchTexture, vertices.data(), static_cast<int>(vertices.size()),
                         indices.data(), static_cast<int>(indices.size()));
    }
    vertices.clear();
    indices.clear();
    batchTexture = nullptr;
  }

  void SetColor(uint32_t color) {
    Flush();
    Begin();
    SDL_Color c = ToColor(color);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, 255);
  }

  static TPictureKey KeyOf(const TPictureRef& picture, const TPictureDraw& draw) {
    return {picture.id, draw.useKey ? (draw.keyColor & 0xFFFFFF) : 0x80000000u};
  }

  static std::vector<uint32_t> Keyed(const TPictureRef& picture, const TPictureKey& key) {
    std::vector<uint32_t> pixels(picture.pixels, picture.pixels + size_t(picture.width) * picture.height);
    if (!(key.key & 0x80000000u))
      for (uint32_t& p : pixels)
        if ((p & 0xFFFFFF) == key.key) p = 0;
    return pixels;
  }

  const std::vector<uint32_t>& KeyedPixels(const TPictureRef& picture, const TPictureDraw& draw) {
    TPictureKey key = KeyOf(picture, draw);
    if (auto it = keyed.find(key); it != keyed.end()) return it->second;
    if (keyed.size() >= kMaxPictureTextures) keyed.clear();
    return keyed.emplace(key, Keyed(picture, key)).first->second;
  }

  SDL_Texture* PictureTexture(const TPictureRef& picture, const TPictureDraw& draw) {
    TPictureKey key = KeyOf(picture, draw);
    if (auto it = pictures.find(key); it != pictures.end()) return it->second;
    if (pictures.size() >= kMaxPictureTextures) {
      Flush();
      for (auto& [k, texture] : pictures) SDL_DestroyTexture(texture);
      pictures.clear();
    }
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_STATIC, picture.width, picture.height);
    if (!texture) return nullptr;
    std::vector<uint32_t> pixels = Keyed(picture, key);
    SDL_UpdateTexture(texture, nullptr, pixels.data(), picture.width * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    pictures.emplace(key, texture);
    return texture;
  }
};

std::unique_ptr<TCanvas> TCanvas::CreateSoftware(int32_t width, int32_t height) {
  if (width < 1 || height < 1 || width > kMaxCanvasSide || height > kMaxCanvasSide) return nullptr;
  auto impl = std::make_unique<TImpl>();
  impl->surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!impl->surface) return nullptr;
  impl->renderer = SDL_CreateSoftwareRenderer(impl->surface);
  impl->ownsRenderer = true;
  if (!impl->renderer) return nullptr;
  return std::unique_ptr<TCanvas>(new TCanvas(std::move(impl), width, height));
}

std::unique_ptr<TCanvas> TCanvas::CreateForRenderer(SDL_Renderer* renderer, int32_t width, int32_t height) {
  if (!renderer || width < 1 || height < 1 || width > kMaxCanvasSide || height > kMaxCanvasSide) return nullptr;
  auto impl = std::make_unique<TImpl>();
  impl->renderer = renderer;
  impl->target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
  if (!impl->target) return nullptr;
  return std::unique_ptr<TCanvas>(new TCanvas(std::move(impl), width, height));
}

TCanvas::TCanvas(std::unique_ptr<TImpl> impl, int32_t width, int32_t height)
    : impl_(std::move(impl)), width_(width), height_(height) {}

TCanvas::~TCanvas() = default;

bool TCanvas::Resize(int32_t width, int32_t height) {
  if (width == width_ && height == height_) return true;
  if (width < 1 || height < 1 || width > kMaxCanvasSide || height > kMaxCanvasSide) return false;
  TImpl& m = *impl_;
  m.Flush();
  if (m.surface) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return false;
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    if (!renderer) {
      SDL_FreeSurface(surface);
      return false;
    }
    m.DropTextures(); // textures belong to the old renderer
    SDL_DestroyRenderer(m.renderer);
    SDL_FreeSurface(m.surface);
    m.surface = surface;
    m.renderer = renderer;
  } else {
    SDL_Texture* target = SDL_CreateTexture(m.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
    if (!target) return false;
    if (SDL_GetRenderTarget(m.renderer) == m.target) SDL_SetRenderTarget(m.renderer, nullptr);
    SDL_DestroyTexture(m.target);
    m.target = target;
  }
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
  if (m.surface) {
    SDL_RenderFlush(m.renderer); // what SDL has queued lands first
    const std::vector<uint32_t>& pixels = m.KeyedPixels(picture, draw);
    TPixels target{static_cast<uint32_t*>(m.surface->pixels), width_, height_, m.surface->pitch / 4};
    BlitPicture(target, pixels.data(), picture.width, picture.height, draw);
    return true;
  }
  SDL_Texture* texture = m.PictureTexture(picture, draw);
  if (!texture) return false;
  if (texture != m.batchTexture) {
    m.Flush();
    m.batchTexture = texture;
  }
  float u0 = float(draw.srcLeft) / picture.width, u1 = float(draw.srcRight) / picture.width;
  float v0 = float(draw.srcTop) / picture.height, v1 = float(draw.srcBottom) / picture.height;
  if (draw.drawWidth < 0) std::swap(u0, u1);
  float hw = std::fabs(draw.drawWidth) / 2, hh = draw.drawHeight / 2;
  float c = 1, s = 0;
  if (draw.angle != 0) {
    c = std::cos(draw.angle);
    s = std::sin(draw.angle);
  }
  const float corners[4][4] = {{-hw, -hh, u0, v0}, {hw, -hh, u1, v0}, {hw, hh, u1, v1}, {-hw, hh, u0, v1}};
  int base = static_cast<int>(m.vertices.size());
  SDL_Color color{255, 255, 255, draw.alpha};
  for (const auto& k : corners)
    m.vertices.push_back({{draw.cx + k[0] * c - k[1] * s, draw.cy + k[0] * s + k[1] * c}, color, {k[2], k[3]}});
  for (int i : {0, 1, 2, 0, 2, 3}) m.indices.push_back(base + i);
  return true;
}

bool TCanvas::Text(std::string_view text, std::string_view fontName, uint8_t style, int32_t size,
                   uint32_t color, int32_t x, int32_t y) {
  if (text.empty()) return true;
  TImpl& m = *impl_;
  std::string key;
  key.reserve(text.size() + fontName.size() + 16);
  key.append(text).push_back('\0');
  key.append(fontName).push_back('\0');
  key += std::to_string(style) + ":" + std::to_string(size) + ":" + std::to_string(color & 0xFFFFFF);
  auto it = m.texts.find(key);
  if (it == m.texts.end()) {
    std::string utf8 = ToDisplayText(text);
    TTF_Font* font = FontFor(fontName, style, size, utf8);
    if (!font) return false;
    SDL_Surface* surface = TTF_RenderUTF8_Blended(font, utf8.c_str(), ToColor(color));
    if (!surface) return false;
    m.Flush();
    if (m.texts.size() >= kMaxTextTextures) {
      for (auto& [k, t] : m.texts) SDL_DestroyTexture(t.texture);
      m.texts.clear();
    }
    TTextTexture entry{SDL_CreateTextureFromSurface(m.renderer, surface), surface->w, surface->h};
    SDL_FreeSurface(surface);
    if (!entry.texture) return false;
    SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
    it = m.texts.emplace(std::move(key), entry).first;
  }
  m.Flush();
  m.Begin();
  SDL_Rect dst{x, y, it->second.width, it->second.height};
  return SDL_RenderCopy(m.renderer, it->second.texture, nullptr, &dst) == 0;
}

void TCanvas::Flush() { impl_->Flush(); }

bool TCanvas::ReadPixels(std::vector<uint32_t>& out) {
  TImpl& m = *impl_;
  m.Flush();
  m.Begin();
  out.assign(size_t(width_) * height_, 0);
  if (SDL_RenderReadPixels(m.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), width_ * 4) != 0)
    return false;
  for (uint32_t& p : out) p |= 0xFF000000u;
  return true;
}

void TCanvas::DropTextures() { impl_->DropTextures(); }

SDL_Renderer* TCanvas::renderer() const { return impl_->renderer; }
void* TCanvas::target() const { return impl_->target; }

} // namespace brova::platform
