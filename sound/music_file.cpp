/*
 * Reads and writes the music file layout: a 4-byte little-endian version, one byte with the
 * channel count, then for each channel a 32-bit length followed by that many command bytes.
 * ParsePiece builds into a local piece and moves it into `out` only after every channel has been
 * read, so any BadFormat return leaves `out` untouched. ReadPieceFile loads the whole file under a
 * size cap and hands the bytes to ParsePiece. WritePiece emits the same layout, so its output
 * parses back.
 */
#include "sound/music_file.h"

#include <cstdio>

namespace brova::sound {
namespace {

// Lowest byte first, shifted as unsigned so a top byte with its high bit set does not overflow;
// bytes B0 04 00 00 give 1200.
int32_t Read32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void Put32(TBytes& out, int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

} // namespace

TLoadStatus ParsePiece(const uint8_t* data, size_t size, TPiece& out) {
  // The five header bytes must be present, and a file made for a different channel count is
  // refused outright.
  if (size < 5 || data[4] != kChannelCount) return TLoadStatus::BadFormat;
  // A newer version is still parsed and committed; only the returned status differs.
  TLoadStatus status =
      Read32(data) > kMusicFileVersion ? TLoadStatus::NewerVersion : TLoadStatus::Loaded;
  TPiece piece;
  size_t at = 5;
  for (int c = 0; c < kChannelCount; ++c) {
    // Written as `size - at` so the test cannot overflow; `at` never passes `size`, because each
    // advance is checked first.
    if (size - at < 4) return TLoadStatus::BadFormat;
    int32_t length = Read32(data + at);
    at += 4;
    // Zero or negative lengths consume no bytes and leave the channel null.
    if (length <= 0) continue;
    if (static_cast<size_t>(length) > size - at) return TLoadStatus::BadFormat;
    piece.streams[static_cast<size_t>(c)] =
        std::make_shared<const TBytes>(data + at, data + at + length);
    at += static_cast<size_t>(length);
  }
  out = std::move(piece);
  return status;
}

TLoadStatus ReadPieceFile(const std::string& path, TPiece& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return TLoadStatus::CannotOpen;
  TBytes bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    if (bytes.size() + n > kMaxMusicFileSize) {
      std::fclose(f);
      return TLoadStatus::BadFormat;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return TLoadStatus::BadFormat;
  return ParsePiece(bytes.data(), bytes.size(), out);
}

// An empty stream is written with length 0, which ParsePiece reads back as a null channel.
TBytes WritePiece(const std::array<TBytes, kChannelCount>& streams, int32_t version) {
  TBytes out;
  Put32(out, version);
  out.push_back(kChannelCount);
  for (const TBytes& s : streams) {
    Put32(out, static_cast<int32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

} // namespace brova::sound
