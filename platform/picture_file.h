// Picture files: BMP through SDL's reader, PNG through libpng, both into one plain pixel
// form that the rest of the player reads without either library.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brova::platform {

// A decoded picture, 0xAARRGGBB row-major.
struct TPicture {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// Limits checked against a file's header before anything is allocated for its pixels.
inline constexpr int32_t kMaxPictureSide = 16384;
inline constexpr int64_t kMaxPicturePixels = int64_t{16} << 20; // 64 MiB of pixels
inline constexpr uint64_t kMaxPictureFileBytes = uint64_t{256} << 20;

// Reads a BMP, or a PNG when the extension is .png in any letter case. Refuses huge or
// hostile headers before allocating. False with a readable reason on any failure.
bool LoadPictureFile(const std::string& path, TPicture& out, std::string& error);

// The same from bytes in memory (the fuzz targets feed these).
bool DecodeBmp(std::string_view bytes, TPicture& out, std::string& error);
bool DecodePng(std::string_view bytes, TPicture& out, std::string& error);

// Writes a PNG under a temporary name and renames it into place, so a failed write never
// leaves half a file where a good one was.
bool SavePngFile(const std::string& path, const TPicture& picture, std::string& error);
// A 24-bit BMP, written the same way (alpha is dropped).
bool SaveBmpFile(const std::string& path, const TPicture& picture, std::string& error);

} // namespace brova::platform
