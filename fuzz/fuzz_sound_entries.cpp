/*
 * Fuzz entries for the sound code: a music file, a tone table and music notation each become a
 * piece played through a fresh synthesizer by Play. A broken property aborts, so the fuzzer
 * reports it as a crash.
 */
#include "fuzz/fuzz_sound_entries.h"

#include <cstdlib>
#include <string_view>

#include "sound/music_commands.h"
#include "sound/music_compiler.h"
#include "sound/music_file.h"
#include "sound/synthesizer.h"

namespace brova::fuzz {
namespace {

// Starts every channel that has a stream, then generates blocks of 4410 samples until `samples`
// are covered, passing the running sample count; 22050 gives five blocks and 4410 gives one.
void Play(sound::TSynthesizer& synth, const sound::TPiece& piece, int32_t samples) {
  for (int c = 0; c < sound::kChannelCount; ++c)
    if (piece.streams[static_cast<size_t>(c)]) synth.StartChannel(c, piece.streams[static_cast<size_t>(c)]);
  int16_t out[4410];
  for (int32_t done = 0; done < samples; done += 4410) {
    synth.Generate(out, 4410, done);
    synth.EndPass();
  }
}

} // namespace

void FuzzMusicFile(const uint8_t* data, size_t size) {
  sound::TPiece piece;
  sound::TLoadStatus status = sound::ParsePiece(data, size, piece);
  // A newer-version file still counts as readable and is played.
  if (status != sound::TLoadStatus::Loaded && status != sound::TLoadStatus::NewerVersion) return;
  sound::TSynthesizer synth;
  // A script-driven channel beside the piece's own.
  synth.QueueEvent(9, 100, 1, 12345678);
  synth.QueueEvent(9, 200, 2, 5000);
  Play(synth, piece, 22050);
}

void FuzzToneTable(const uint8_t* data, size_t size) {
  sound::TSynthesizer synth;
  if (!synth.LoadToneTable(data, size)) return;
  // Every step of every loaded envelope must stay within 0 to 15.
  for (int e = 0; e < sound::kEnvelopeCount; ++e)
    for (int i = 0; i < 32; ++i)
      if (synth.envelopeShape(e)[i] > 15) std::abort();
  // Every tone with a rising envelope on channels side by side.
  sound::TPiece piece;
  for (int c = 0; c < sound::kChannelCount; ++c) {
    sound::TBytes s{static_cast<uint8_t>(sound::TMusicCommand::Volume), 255,
                    static_cast<uint8_t>(sound::TMusicCommand::EnvelopeSpeed), 200};
    // Channel c takes tones c, c + kChannelCount and so on, so across the channels each tone
    // sounds exactly once.
    for (int t = c; t < sound::kToneCount; t += sound::kChannelCount) {
      s.insert(s.end(), {static_cast<uint8_t>(sound::TMusicCommand::Tone), static_cast<uint8_t>(t),
                         static_cast<uint8_t>(sound::TMusicCommand::Envelope), static_cast<uint8_t>(t % 16),
                         static_cast<uint8_t>(t), 50, 0});
    }
    piece.streams[static_cast<size_t>(c)] = std::make_shared<const sound::TBytes>(std::move(s));
  }
  Play(synth, piece, 4410);
}

void FuzzMusicNotation(const uint8_t* data, size_t size) {
  sound::TMusicCompileResult r =
      sound::CompileMusic(std::string_view(reinterpret_cast<const char*>(data), size));
  // A failed compile must produce no file, and a successful one must read back as Loaded, not
  // merely as a newer version.
  if (!r.error.empty()) {
    if (!r.file.empty()) std::abort();
    return;
  }
  sound::TPiece piece;
  if (sound::ParsePiece(r.file.data(), r.file.size(), piece) != sound::TLoadStatus::Loaded) std::abort();
  sound::TSynthesizer synth;
  Play(synth, piece, 44100);
}

} // namespace brova::fuzz
