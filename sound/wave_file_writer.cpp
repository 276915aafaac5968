/*
 * Builds the whole file in memory as a 44-byte RIFF header (16-bit mono PCM at kSampleRate)
 * followed by the samples, then hands the buffer to platform::ReplaceFile.
 */
#include "sound/wave_file_writer.h"

#include <string_view>

#include "platform/file_replacement.h"
#include "sound/pitch_tables.h"

namespace brova::sound {
namespace {

// Appends the low `bytes` bytes of v, least significant first: Put(out, 0x1234, 2) appends 0x34,
// 0x12.
void Put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

bool WriteWaveFile(const std::string& path, const std::vector<int16_t>& samples) {
  // This limit keeps both dataBytes and 36 + dataBytes within 32 bits.
  if (static_cast<int64_t>(samples.size()) > kWaveFileMaxSamples) return false;
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> bytes;
  bytes.reserve(44 + dataBytes);
  for (char c : std::string("RIFF")) bytes.push_back(static_cast<uint8_t>(c));
  // The RIFF size counts everything after these 8 bytes: the 36 header bytes plus the data.
  Put(bytes, 36 + dataBytes, 4);
  for (char c : std::string("WAVEfmt ")) bytes.push_back(static_cast<uint8_t>(c));
  Put(bytes, 16, 4);
  Put(bytes, 1, 2); // PCM
  Put(bytes, 1, 2); // one channel
  Put(bytes, kSampleRate, 4);
  // Byte rate is two bytes per sample.
  Put(bytes, kSampleRate * 2, 4);
  Put(bytes, 2, 2);
  Put(bytes, 16, 2);
  for (char c : std::string("data")) bytes.push_back(static_cast<uint8_t>(c));
  Put(bytes, dataBytes, 4);
  // The cast keeps the two's-complement bits, so -1 is written as FF FF.
  for (int16_t s : samples) Put(bytes, static_cast<uint16_t>(s), 2);

  return platform::ReplaceFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace brova::sound
