#include "platform/picture_blit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brova::platform {
namespace {

// Four pixels at a time (GCC and Clang vector types: SSE2 on x86-64, NEON on ARM), each
// channel in a 16-bit lane: src * a + dst * (256 - a) >> 8, where a (0..256) is the pixel's
// own alpha times the sprite's. Every product stays below 2^16. Pixels whose a is 0 keep the
// target as it was; the others come out opaque.
using TU32x4 = uint32_t __attribute__((vector_size(16)));
using TU16x8 = uint16_t __attribute__((vector_size(16)));

inline TU32x4 Blend4(TU32x4 src, TU32x4 dst, uint16_t alpha) {
  constexpr TU32x4 kLow = {0xFF00FF, 0xFF00FF, 0xFF00FF, 0xFF00FF};
  TU16x8 a = (reinterpret_cast<TU16x8>(src >> 24) * alpha + 255) >> 8; // 255 * 255 stays 255
  a += a >> 7;
  const TU32x4 a32 = reinterpret_cast<TU32x4>(a);
  const TU16x8 both = reinterpret_cast<TU16x8>(a32 | (a32 << 16)), rest = 256 - both;
  const TU16x8 rb = (reinterpret_cast<TU16x8>(src & kLow) * both +
                     reinterpret_cast<TU16x8>(dst & kLow) * rest) >> 8;
  const TU16x8 ga = (reinterpret_cast<TU16x8>((src >> 8) & kLow) * both +
                     reinterpret_cast<TU16x8>((dst >> 8) & kLow) * rest) >> 8;
  const TU32x4 out = reinterpret_cast<TU32x4>(rb) | (reinterpret_cast<TU32x4>(ga) << 8) | 0xFF000000u;
  const TU32x4 keep = reinterpret_cast<TU32x4>(a32 == 0);
  return (dst & keep) | (out & ~keep);
}

// Without SSE4.1 std::ceil is a library call; this runs at each row end, on values already
// within the row.
inline float Ceil(float f) {
  float t = float(int32_t(f));
  return t < f ? t + 1 : t;
}

} // namespace

void BlitPicture(const TPixels& target, const uint32_t* picture, int32_t pictureWidth,
                 int32_t pictureHeight, const TPictureDraw& draw) {
  const int32_t srcW = draw.srcRight - draw.srcLeft, srcH = draw.srcBottom - draw.srcTop;
  const float drawW = std::fabs(draw.drawWidth), drawH = std::fabs(draw.drawHeight);
  if (srcW <= 0 || srcH <= 0 || drawW < 0.5f || drawH < 0.5f || draw.alpha == 0) return;
  if (draw.srcLeft < 0 || draw.srcTop < 0 || draw.srcRight > pictureWidth || draw.srcBottom > pictureHeight) return;
  const float hw = drawW / 2, hh = drawH / 2;
  const float c = std::cos(draw.angle), s = std::sin(draw.angle);
  // The turned quad's bounding box, clipped to the target (in floats first: a far-off centre
  // must not overflow the conversion).
  const float ex = std::fabs(hw * c) + std::fabs(hh * s), ey = std::fabs(hw * s) + std::fabs(hh * c);
  const float w = float(target.width), h = float(target.height);
  const int32_t x0 = int32_t(std::clamp(std::floor(draw.cx - ex), 0.0f, w));
  const int32_t y0 = int32_t(std::clamp(std::floor(draw.cy - ey), 0.0f, h));
  const int32_t x1 = int32_t(std::clamp(std::ceil(draw.cx + ex), 0.0f, w));
  const int32_t y1 = int32_t(std::clamp(std::ceil(draw.cy + ey), 0.0f, h));
  if (x0 >= x1 || y0 >= y1) return;
  // Source coordinates (in source pixels from the rectangle's corner) move by fixed steps
  // along a target row: the inverse turn, scaled.
  const float su = srcW / drawW, sv = srcH / drawH;
  const float mirror = draw.drawWidth < 0 ? -1.0f : 1.0f;
  const float flipV = draw.drawHeight < 0 ? -1.0f : 1.0f;
  const float dudx = c * su * mirror, dvdx = -s * sv * flipV;
  const uint16_t alpha = draw.alpha;
  // Fixed point, 16 fraction bits: the walk along a row is two additions per pixel.
  constexpr float kOne = 65536.0f;
  const int64_t du = int64_t(dudx * kOne), dv = int64_t(dvdx * kOne);
  const uint64_t limitU = uint64_t(srcW) << 16, limitV = uint64_t(srcH) << 16;
  const float dudy = s * su * mirror, dvdy = c * sv * flipV;
  const float lx = x0 + 0.5f - draw.cx, ly0 = y0 + 0.5f - draw.cy;
  // Source coordinates of the first row's first pixel centre; each row adds dudy, dvdy.
  float u0 = (lx * c + ly0 * s) * su * mirror + srcW / 2.0f;
  float v0 = (-lx * s + ly0 * c) * sv * flipV + srcH / 2.0f;
  const uint32_t* src = picture + size_t(draw.srcTop) * pictureWidth + draw.srcLeft;
  const bool uFlat = std::fabs(dudx) < 1e-7f, vFlat = std::fabs(dvdx) < 1e-7f;
  const float invU = uFlat ? 0 : 1 / dudx, invV = vFlat ? 0 : 1 / dvdx;
  for (int32_t y = y0; y < y1; ++y, u0 += dudy, v0 += dvdy) {
    // The pixels of the row whose centres fall inside the source rectangle.
    float lo = 0, hi = float(x1 - x0);
    auto keepInside = [&](float start, bool flat, float inv, float limit) {
      if (flat) {
        if (start < 0 || start >= limit) hi = lo;
        return;
      }
      float a = -start * inv, b = (limit - start) * inv;
      if (inv < 0) std::swap(a, b);
      // lo and hi are whole, so clamping before rounding up gives what rounding up and then
      // clamping would, and keeps the conversion in range.
      lo = Ceil(std::clamp(a, lo, hi));
      hi = Ceil(std::clamp(b, lo, hi));
    };
    keepInside(u0, uFlat, invU, float(srcW));
    keepInside(v0, vFlat, invV, float(srcH));
    if (hi <= lo) continue;
    int32_t first = x0 + int32_t(lo), last = x0 + int32_t(hi);
    int64_t u = int64_t((u0 + dudx * lo) * kOne), v = int64_t((v0 + dvdx * lo) * kOne);
    // The ends of a span may round a hair outside the source: trim them here, so the walk
    // itself tests nothing.
    auto inside = [&](int64_t fu, int64_t fv) { // negative ones wrap to far above the limits
      return uint64_t(fu) < limitU && uint64_t(fv) < limitV;
    };
    while (first < last && !inside(u, v)) ++first, u += du, v += dv;
    for (int64_t eu = u + du * (last - 1 - first), ev = v + dv * (last - 1 - first);
         last > first && !inside(eu, ev); eu -= du, ev -= dv)
      --last;
    uint32_t* out = target.pixels + size_t(y) * target.pitch + first;
    auto fetch = [&] {
      const uint32_t p = src[size_t(v >> 16) * pictureWidth + (u >> 16)];
      u += du;
      v += dv;
      return p;
    };
    int32_t n = last - first;
    for (; n >= 4; n -= 4, out += 4) {
      const uint32_t p0 = fetch(), p1 = fetch(), p2 = fetch(), p3 = fetch();
      TU32x4 d;
      std::memcpy(&d, out, sizeof d);
      d = Blend4(TU32x4{p0, p1, p2, p3}, d, alpha);
      std::memcpy(out, &d, sizeof d);
    }
    if (n > 0) { // the last one to three, spelt out (a loop becomes calls to memcpy)
      const uint32_t p0 = fetch(), p1 = n > 1 ? fetch() : 0, p2 = n > 2 ? fetch() : 0;
      const TU32x4 d = Blend4(TU32x4{p0, p1, p2, 0},
                              TU32x4{out[0], n > 1 ? out[1] : 0, n > 2 ? out[2] : 0, 0}, alpha);
      out[0] = d[0];
      if (n > 1) out[1] = d[1];
      if (n > 2) out[2] = d[2];
    }
  }
}

} // namespace brova::platform
