// Writes 16-bit mono PCM at 44100 samples per second as a wave file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace brova::sound {

// The most samples a wave file can hold: its sizes are 32-bit byte counts.
inline constexpr int64_t kWaveFileMaxSamples = (int64_t{0xFFFFFFFF} - 36) / 2;

// Written to a temporary name and renamed into place; false when it cannot be written (or
// holds more than kWaveFileMaxSamples).
bool WriteWaveFile(const std::string& path, const std::vector<int16_t>& samples);

} // namespace brova::sound
