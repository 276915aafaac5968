// The picture readers' and the frame scan's fuzz entries (declared in fuzz_entries.h). They
// need no kernel.
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_entries.h"
#include "platform/picture_file.h"
#include "screen/frame_detection.h"

namespace brova::fuzz {
namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// Cutting must give at least one pattern. Each pattern's 1-based, inclusive bounds must lie within
// the picture, and its key colour must be the pixel at its top-left corner.
void CheckPatterns(const platform::TPicture& picture) {
  std::vector<screen::TPatElem> patterns = screen::CutPatterns(picture);
  Require(!patterns.empty());
  for (const screen::TPatElem& p : patterns) {
    Require(p.left >= 1 && p.top >= 1 && p.left <= p.right && p.top <= p.bottom);
    Require(p.right <= picture.width && p.bottom <= picture.height);
    Require(p.keyColor ==
            picture.pixels[size_t(p.top - 1) * size_t(picture.width) + size_t(p.left - 1)]);
  }
}

using Decoder = bool (*)(std::string_view, platform::TPicture&, std::string&);

// Holds each decoder to the same contract. A failure brings an error text and no pixels. A success
// gives sides from 1 to kMaxPictureSide and one pixel per cell, and the picture is then cut into
// patterns.
void Decode(Decoder decode, const uint8_t* data, size_t size) {
  platform::TPicture picture;
  std::string error;
  bool ok = decode({reinterpret_cast<const char*>(data), size}, picture, error);
  Require(ok || !error.empty());
  if (!ok) {
    Require(picture.pixels.empty());
    return;
  }
  Require(picture.width >= 1 && picture.height >= 1);
  Require(picture.width <= platform::kMaxPictureSide &&
          picture.height <= platform::kMaxPictureSide);
  Require(picture.pixels.size() == size_t(picture.width) * size_t(picture.height));
  CheckPatterns(picture);
}

} // namespace

void FuzzBmp(const uint8_t* data, size_t size) { Decode(platform::DecodeBmp, data, size); }
void FuzzPng(const uint8_t* data, size_t size) { Decode(platform::DecodePng, data, size); }

void FuzzFrameDetection(const uint8_t* data, size_t size) {
  if (size < 2) return;
  constexpr uint32_t kPalette[4] = {0xFFFFFFFF, 0xFF000000, 0xFFF4F4F4, 0xFFFF0000};
  platform::TPicture picture;
  // Each side is 1 to 64; a first byte of 200 gives a width of 1 + 200 % 64 = 9.
  picture.width = 1 + data[0] % 64;
  picture.height = 1 + data[1] % 64;
  picture.pixels.assign(size_t(picture.width) * size_t(picture.height), kPalette[0]);
  // Pixels the input does not reach keep the first palette colour, and bytes beyond the pixel
  // count are ignored.
  for (size_t i = 2; i < size && i - 2 < picture.pixels.size(); ++i)
    picture.pixels[i - 2] = kPalette[data[i] % 4];
  CheckPatterns(picture);
}

} // namespace brova::fuzz
