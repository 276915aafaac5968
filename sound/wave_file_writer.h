// Writes 16-bit mono PCM at 44100 samples per second as a wave file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace brova::sound {

// Written to a temporary name and renamed into place; false when it cannot be written.
bool WriteWaveFile(const std::string& path, const std::vector<int16_t>& samples);

} // namespace brova::sound
