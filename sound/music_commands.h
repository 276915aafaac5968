// The command set of a channel's command stream: every command's byte and operand layout,
// written once for the synthesizer that runs streams and the compiler that writes them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace brova::sound {

// Operand layout letters: b byte, s signed byte, w unsigned 16-bit, l signed 32-bit
// (little-endian), z zero-terminated text, q 32 bytes.
#define BROVA_MUSIC_COMMANDS(X)  \
  X(Rest, 99, "w")               \
  X(Volume, 100, "b")            \
  X(EnvelopeSpeed, 101, "b")     \
  X(Tone, 102, "b")              \
  X(Tempo, 103, "w")             \
  X(Jump, 104, "l")              \
  X(Tie, 105, "")                \
  X(Portamento, 106, "bbw")      \
  X(Envelope, 107, "b")          \
  X(Wait, 108, "")               \
  X(Text, 109, "z")              \
  X(Detune, 110, "s")            \
  X(FileName, 111, "z")          \
  X(Nothing, 112, "")            \
  X(DefineWave, 113, "bq")       \
  X(DefineEnvelope, 114, "bq")   \
  X(Vibrato, 115, "sss")         \
  X(SampleMode, 116, "b")        \
  X(LoadInstrument, 117, "zb")   \
  X(VibratoDelay, 118, "b")      \
  X(Gain, 119, "b")              \
  X(End, 255, "")

enum class TMusicCommand : uint8_t {
#define BROVA_MUSIC_COMMAND_ENUM(name, byte, layout) name = byte,
  BROVA_MUSIC_COMMANDS(BROVA_MUSIC_COMMAND_ENUM)
#undef BROVA_MUSIC_COMMAND_ENUM
};

// Bytes 0 to 95 are notes with a 16-bit length.
inline constexpr int kNoteCount = 96;
inline constexpr const char* kNoteLayout = "w";

// The operand layout of a command byte; null for a byte that is no command.
constexpr const char* CommandLayout(uint8_t byte) {
  if (byte < kNoteCount) return kNoteLayout;
  switch (byte) {
#define BROVA_MUSIC_COMMAND_LAYOUT(name, value, layout) \
  case value:                                           \
    return layout;
    BROVA_MUSIC_COMMANDS(BROVA_MUSIC_COMMAND_LAYOUT)
#undef BROVA_MUSIC_COMMAND_LAYOUT
  }
  return nullptr;
}

// Bytes taken by the operands of the command at `data[pos]` (its layout given), or -1 when
// the stream ends inside them.
inline ptrdiff_t OperandBytes(const uint8_t* data, size_t size, size_t pos, const char* layout) {
  size_t at = pos + 1;
  for (const char* l = layout; *l; ++l) {
    switch (*l) {
      case 'b': case 's': at += 1; break;
      case 'w': at += 2; break;
      case 'l': at += 4; break;
      case 'q': at += 32; break;
      case 'z':
        while (at < size && data[at] != 0) ++at;
        at += 1; // the terminator
        break;
    }
    if (at > size) return -1;
  }
  return static_cast<ptrdiff_t>(at - pos - 1);
}

} // namespace brova::sound
