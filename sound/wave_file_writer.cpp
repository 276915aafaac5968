#include "sound/wave_file_writer.h"

#include <cstdio>

#include "sound/pitch_tables.h"

namespace brova::sound {
namespace {

void Put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

bool WriteWaveFile(const std::string& path, const std::vector<int16_t>& samples) {
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> bytes;
  bytes.reserve(44 + dataBytes);
  for (char c : std::string("RIFF")) bytes.push_back(static_cast<uint8_t>(c));
  Put(bytes, 36 + dataBytes, 4);
  for (char c : std::string("WAVEfmt ")) bytes.push_back(static_cast<uint8_t>(c));
  Put(bytes, 16, 4);
  Put(bytes, 1, 2); // PCM
  Put(bytes, 1, 2); // one channel
  Put(bytes, kSampleRate, 4);
  Put(bytes, kSampleRate * 2, 4);
  Put(bytes, 2, 2);
  Put(bytes, 16, 2);
  for (char c : std::string("data")) bytes.push_back(static_cast<uint8_t>(c));
  Put(bytes, dataBytes, 4);
  for (int16_t s : samples) Put(bytes, static_cast<uint16_t>(s), 2);

  std::string temp = path + ".part";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

} // namespace brova::sound
