/*
 * Reads BMP and PNG pictures into a TPicture (width, height and 0xAARRGGBB pixels) and writes
 * pictures out as PNG or 24-bit BMP. Loading reads the whole file under a byte limit and picks the
 * decoder by a ".png" extension. BMP headers are checked here before SDL decodes them, and SDL's
 * surface is then copied into an ARGB8888 surface built on the picture's own pixel vector. PNG
 * goes through libpng's simplified API. Every reader checks the size limits before it allocates,
 * and each assigns `out` only on success.
 */
#include "platform/picture_file.h"

#include <SDL.h>
#include <png.h>

#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/file_replacement.h"

namespace brova::platform {
namespace {

namespace fs = std::filesystem;

// Little-endian reads with no bounds check: the caller must keep at+1 (or at+3) inside b. For
// example, the bytes 0x34, 0x12 give 0x1234.
uint32_t Le16(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8;
}
uint32_t Le32(std::string_view b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

void PutLe16(std::string& b, uint32_t v) {
  b += char(v & 0xFF);
  b += char((v >> 8) & 0xFF);
}
void PutLe32(std::string& b, uint32_t v) {
  PutLe16(b, v & 0xFFFF);
  PutLe16(b, v >> 16);
}

// The size checks every reader makes before it allocates pixels.
bool CheckSize(int64_t width, int64_t height, std::string& error) {
  // The product is computed only once both sides are within kMaxPictureSide, because || stops at
  // the first failing test.
  if (width <= 0 || height <= 0) {
    error = "the picture has no pixels (" + std::to_string(width) + " x " + std::to_string(height) +
            ")";
    return false;
  }
  if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels) {
    error =
        "the picture is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    return false;
  }
  return true;
}

bool HasPngExtension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  // Only a four-character extension can match, so "a.PNG" is lowered and matches, while ".pngx"
  // fails here.
  if (ext.size() != 4) return false;
  for (char& c : ext) c = char(std::tolower(uint8_t(c)));
  return ext == ".png";
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
  std::error_code ec;
  // The error_code overloads report failure through ec instead of throwing; a directory gives "not
  // a file".
  if (!fs::is_regular_file(path, ec)) {
    error = fs::exists(path, ec) ? "not a file" : "no such file";
    return false;
  }
  uint64_t size = fs::file_size(path, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  // The size is checked before resize, so an oversized file is never allocated.
  if (size > kMaxPictureFileBytes) {
    error = "the file is too large (" + std::to_string(size) + " bytes)";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  bytes.resize(size);
  if (!in || !in.read(bytes.data(), std::streamsize(size))) {
    error = "the file cannot be read";
    return false;
  }
  return true;
}

// The header fields SDL's reader allocates by, checked first.
bool CheckBmpHeader(std::string_view b, std::string& error) {
  // 26 bytes cover the core-header fields read below, which end at offset 25.
  if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') {
    error = "not a BMP picture";
    return false;
  }
  uint32_t dataAt = Le32(b, 10), infoSize = Le32(b, 14);
  int64_t width = 0, height = 0;
  uint32_t bits = 0, compression = 0;
  // A 12-byte core header holds 16-bit fields at 18, 20 and 24. Sizes 40 to 124 hold a signed
  // 32-bit width and height, with bits and compression at 28 and 30, and need 54 bytes.
  if (infoSize == 12) {
    width = Le16(b, 18);
    height = Le16(b, 20);
    bits = Le16(b, 24);
  } else if (infoSize >= 40 && infoSize <= 124 && b.size() >= 14 + 40) {
    width = int32_t(Le32(b, 18));
    height = int32_t(Le32(b, 22)); // negative: rows stored top-down
    bits = Le16(b, 28);
    compression = Le32(b, 30);
  } else {
    error = "the BMP header is damaged";
    return false;
  }
  // The sign of the height only gives the row order, so the size is checked on its magnitude.
  if (!CheckSize(width, height < 0 ? -height : height, error)) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    error = "a BMP of " + std::to_string(bits) + " bits per pixel is not supported";
    return false;
  }
  constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;
  if (compression == kRle8 || compression == kRle4) return true; // runs are bounded by SDL
  if (compression != kRgb && compression != kBitFields && compression != kAlphaBitFields) {
    error = "the BMP is compressed in a way that is not supported";
    return false;
  }
  // Rows are padded to 4 bytes: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12 bytes.
  uint64_t rowBytes = (uint64_t(width) * bits + 31) / 32 * 4;
  uint64_t rows = uint64_t(height < 0 ? -height : height);
  // The sum is taken in 64 bits so it cannot wrap: dataAt 54 with two 12-byte rows needs 78 bytes.
  if (uint64_t(dataAt) + rowBytes * rows > b.size()) {
    error = "the BMP file is truncated";
    return false;
  }
  return true;
}

bool WriteWhole(const std::string& path, std::string_view bytes, std::string& error) {
  if (ReplaceFile(path, bytes)) return true;
  error = path + " cannot be written";
  return false;
}

bool CheckPicture(const TPicture& picture, std::string& error) {
  if (!CheckSize(picture.width, picture.height, error)) return false;
  if (picture.pixels.size() != size_t(picture.width) * size_t(picture.height)) {
    error = "the picture's pixels do not match its size";
    return false;
  }
  return true;
}

} // namespace

bool DecodeBmp(std::string_view bytes, TPicture& out, std::string& error) {
  if (!CheckBmpHeader(bytes, error)) return false;
  // The final 1 passed to SDL_LoadBMP_RW has SDL free the memory stream itself.
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
  std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> loaded(SDL_LoadBMP_RW(rw, 1),
                                                                  SDL_FreeSurface);
  if (!loaded) {
    error = std::string("the BMP cannot be decoded: ") + SDL_GetError();
    return false;
  }
  // The size SDL decoded is checked again before the pixels are allocated.
  if (!CheckSize(loaded->w, loaded->h, error)) return false;
  TPicture picture;
  picture.width = loaded->w;
  picture.height = loaded->h;
  picture.pixels.resize(size_t(picture.width) * size_t(picture.height));
  // The surface wraps picture.pixels at a pitch of width * 4, so the blit writes straight into the
  // vector.
  std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> target(
      SDL_CreateRGBSurfaceWithFormatFrom(picture.pixels.data(), picture.width, picture.height, 32,
                                         picture.width * 4, SDL_PIXELFORMAT_ARGB8888),
      SDL_FreeSurface);
  // A plain copy: no blending, no transparent colour.
  SDL_SetSurfaceBlendMode(loaded.get(), SDL_BLENDMODE_NONE);
  SDL_SetColorKey(loaded.get(), SDL_FALSE, 0);
  // On any failure the unique_ptrs free both surfaces.
  if (!target || SDL_BlitSurface(loaded.get(), nullptr, target.get(), nullptr) != 0) {
    error = std::string("the BMP cannot be converted: ") + SDL_GetError();
    return false;
  }
  out = std::move(picture);
  return true;
}

bool DecodePng(std::string_view bytes, TPicture& out, std::string& error) {
  png_image image;
  // The simplified API needs the struct zeroed with its version set.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    error = std::string("the PNG cannot be decoded: ") + image.message;
    return false;
  }
  // The image is freed on this early exit, since the read is not finished.
  if (!CheckSize(image.width, image.height, error)) {
    png_image_free(&image);
    return false;
  }
  // 0xAARRGGBB words are B, G, R, A bytes on a little-endian host.
  image.format = std::endian::native == std::endian::little ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
  TPicture picture;
  picture.width = int32_t(image.width);
  picture.height = int32_t(image.height);
  picture.pixels.resize(size_t(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
    error = std::string("the PNG cannot be decoded: ") + image.message;
    png_image_free(&image);
    return false;
  }
  out = std::move(picture);
  return true;
}

bool LoadPictureFile(const std::string& path, TPicture& out, std::string& error) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes, error)) return false;
  // Any path without a .png extension, including one with none, goes to the BMP decoder.
  return HasPngExtension(path) ? DecodePng(bytes, out, error) : DecodeBmp(bytes, out, error);
}

bool SavePngFile(const std::string& path, const TPicture& picture, std::string& error) {
  if (!CheckPicture(picture, error)) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = uint32_t(picture.width);
  image.height = uint32_t(picture.height);
  image.format = std::endian::native == std::endian::little ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
  png_alloc_size_t size = 0;
  // With a null buffer, this first call only measures the encoded size.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, picture.pixels.data(), 0, nullptr)) {
    error = std::string("the PNG cannot be encoded: ") + image.message;
    return false;
  }
  // The second call fills the measured buffer and sets size to the bytes it wrote, so the string
  // is trimmed to that.
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, picture.pixels.data(), 0,
                                 nullptr)) {
    error = std::string("the PNG cannot be encoded: ") + image.message;
    return false;
  }
  bytes.resize(size);
  return WriteWhole(path, bytes, error);
}

bool SaveBmpFile(const std::string& path, const TPicture& picture, std::string& error) {
  if (!CheckPicture(picture, error)) return false;
  // Three bytes per pixel, padded to 4: width 5 gives 15, rounded up to 16.
  const uint32_t rowBytes = (uint32_t(picture.width) * 3 + 3) & ~3u;
  const uint32_t dataBytes = rowBytes * uint32_t(picture.height);
  std::string b = "BM";
  // The file size is the 54-byte header (14 file bytes plus 40 info bytes) plus the pixel data.
  PutLe32(b, 54 + dataBytes);
  PutLe32(b, 0);
  PutLe32(b, 54);
  PutLe32(b, 40);
  PutLe32(b, uint32_t(picture.width));
  PutLe32(b, uint32_t(picture.height)); // bottom-up rows
  PutLe16(b, 1);
  PutLe16(b, 24);
  // Six zero words: compression, image size, both resolutions and both colour counts.
  for (int i = 0; i < 6; ++i) PutLe32(b, 0); // no compression, sizes and palette unstated
  // The height is positive, so the last row is stored first.
  for (int32_t y = picture.height - 1; y >= 0; --y) {
    const uint32_t* row = &picture.pixels[size_t(y) * size_t(picture.width)];
    for (int32_t x = 0; x < picture.width; ++x) {
      // Bytes go out as blue, green, red; alpha is dropped.
      b += char(row[x] & 0xFF);
      b += char((row[x] >> 8) & 0xFF);
      b += char((row[x] >> 16) & 0xFF);
    }
    b.append(rowBytes - uint32_t(picture.width) * 3, '\0');
  }
  return WriteWhole(path, b, error);
}

} // namespace brova::platform
