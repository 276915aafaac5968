// The tables the synthesizer computes once: the phase step of every note and the sine of
// the vibrato.
#pragma once
#include <array>
#include <cstdint>

namespace brova::sound {

inline constexpr int kSampleRate = 44100;

struct TPitchTables {
  std::array<int32_t, 96> step;  // phase increment per output sample of each note
  std::array<int8_t, 2048> sine; // one turn, amplitude 127
};

const TPitchTables& PitchTables();

} // namespace brova::sound
