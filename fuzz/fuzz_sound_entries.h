// The entry functions of the sound's fuzz targets (see fuzz_entries.h for the convention).
// They need no booted kernel.
#pragma once
#include <cstddef>
#include <cstdint>

namespace brova::fuzz {

// A music file read as the player reads it; a piece that loads is played on all its
// channels for half a second of output.
void FuzzMusicFile(const uint8_t* data, size_t size);

// A tone table file (as bytes), then a piece that sounds every tone and envelope on it.
void FuzzToneTable(const uint8_t* data, size_t size);

// Music notation compiled; what compiles must read back as a piece and play for a second.
void FuzzMusicNotation(const uint8_t* data, size_t size);

} // namespace brova::fuzz
