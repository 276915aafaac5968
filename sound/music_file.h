// Music files (.svo): a version, the channel count (10), then each channel's command
// stream with its length; numbers little-endian.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "sound/synthesizer.h"

namespace brova::sound {

enum class TLoadStatus : int32_t { Loaded = 0, CannotOpen = 1, BadFormat = 3, NewerVersion = 5 };

inline constexpr int32_t kMusicFileVersion = 1200;
// Larger files are refused rather than read whole.
inline constexpr size_t kMaxMusicFileSize = 16u << 20;

struct TPiece {
  std::array<TSharedBytes, kChannelCount> streams; // null for a channel without commands
};

// Reads a whole music file. On BadFormat or CannotOpen `out` is left as it was, so the
// caller's playing piece is never touched by a file that does not read whole.
TLoadStatus ParsePiece(const uint8_t* data, size_t size, TPiece& out);
TLoadStatus ReadPieceFile(const std::string& path, TPiece& out);

// The file form of a piece, the inverse of ParsePiece.
TBytes WritePiece(const std::array<TBytes, kChannelCount>& streams,
                  int32_t version = kMusicFileVersion);

} // namespace brova::sound
