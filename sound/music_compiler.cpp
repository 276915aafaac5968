/*
 * Compiles a music text into one command stream per channel and packs the streams with WritePiece.
 * CompileMusic drops text after ';', requires each non-blank line to start with channel letters,
 * and appends the rest of the line to each named channel with a line number per character. Each
 * non-empty channel is then compiled by its own TChannelCompiler, which walks the text once,
 * re-reading repeat bodies, and appends commands to a byte buffer. Errors are thrown as
 * TCompileError from deep in the parse and caught once, giving a message with its line and no
 * streams.
 */
#include "sound/music_compiler.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sound/music_commands.h"
#include "sound/music_file.h"

namespace brova::sound {
namespace {

using C = TMusicCommand;

constexpr size_t kMaxStreamBytes = 1u << 20; // repeats can multiply a short text
constexpr int kMaxNesting = 16;
constexpr long double kUnitsPerWholeAt1Bpm = 5292000.0L; // 4 beats * 60 s * 44100 / 2
constexpr int32_t kMaxUnits = 65535;

struct TCompileError {
  int line;
  std::string what;
};

// One channel's text with the line each character came from.
struct TChannelText {
  std::string text;
  std::vector<int> lines;
};

class TChannelCompiler {
public:
  explicit TChannelCompiler(const TChannelText& source) : src_(source) {}

  // Every stream opens with the same defaults before its notes: tempo 120, tone and envelope 0,
  // envelope speed 5, volume and gain 128, no detune and vibrato off.
  TBytes Compile() {
    Emit(C::Tempo);
    Put16(120); // every piece counts its lengths at one tick per sample
    Emit(C::Tone, 0);
    Emit(C::Envelope, 0);
    Emit(C::EnvelopeSpeed, 5);
    Emit(C::Volume, 128);
    Emit(C::Gain, 128);
    Emit(C::Detune, 0);
    Emit(C::Vibrato);
    Put8(0), Put8(0), Put8(0);
    Sequence(0);
    // Sequence returns at a ']' that no repeat consumed, so leftover text means an unmatched ']'.
    if (pos_ < src_.text.size()) Fail("']' without '['");
    // The Jump's signed offset is the loop point minus the Jump's own position, written low byte
    // first in four bytes: a loop point at 20 and a Jump at 50 give -30.
    if (loopAt_ >= 0) {
      int64_t offset = loopAt_ - static_cast<int64_t>(out_.size());
      Emit(C::Jump);
      for (int i = 0; i < 4; ++i) Put8(static_cast<uint8_t>(static_cast<uint64_t>(offset) >> (8 * i)));
    } else {
      Emit(C::End);
    }
    return out_;
  }

private:
  [[noreturn]] void Fail(const std::string& what) const {
    size_t at = pos_ < src_.lines.size() ? pos_ : src_.lines.size() - 1;
    throw TCompileError{src_.lines.empty() ? 0 : src_.lines[at], what};
  }
  void Put8(uint8_t b) {
    // Every byte passes this check, so repeats that multiply the text stop at kMaxStreamBytes.
    if (out_.size() >= kMaxStreamBytes) Fail("the channel becomes longer than 1 MiB");
    out_.push_back(b);
  }
  void Put16(int32_t v) {
    Put8(static_cast<uint8_t>(v));
    Put8(static_cast<uint8_t>(v >> 8));
  }
  void Emit(C c) { Put8(static_cast<uint8_t>(c)); }
  void Emit(C c, uint8_t operand) {
    Emit(c);
    Put8(operand);
  }

  bool AtEnd() const { return pos_ >= src_.text.size(); }
  char Peek() const { return AtEnd() ? '\0' : src_.text[pos_]; }
  void SkipBlanks() {
    while (!AtEnd() && std::isspace(static_cast<unsigned char>(Peek()))) ++pos_;
  }
  bool Digit() const { return std::isdigit(static_cast<unsigned char>(Peek())) != 0; }
  // Fails once the magnitude exceeds 1000000, so the int64 cannot overflow, and only then checks
  // the range lo to hi.
  int32_t Number(const char* what, int32_t lo, int32_t hi) {
    SkipBlanks();
    bool negative = Peek() == '-';
    if (negative) ++pos_;
    if (!Digit()) Fail(std::string("a number is missing after ") + what);
    int64_t v = 0;
    while (Digit()) {
      v = v * 10 + (Peek() - '0');
      if (v > 1000000) Fail(std::string(what) + ": the number is too large");
      ++pos_;
    }
    if (negative) v = -v;
    if (v < lo || v > hi)
      Fail(std::string(what) + ": " + std::to_string(v) + " is outside " + std::to_string(lo) +
           " to " + std::to_string(hi));
    return static_cast<int32_t>(v);
  }

  // A length: a divisor of the whole note (the default when absent) and dots.
  long double Length() {
    // Each dot adds half of the previous addition: 'c4..' is 1/4 + 1/8 + 1/16 = 7/16 of a whole.
    long double whole = 1.0L / defaultLength_;
    if (Digit()) whole = 1.0L / Number("a length", 1, 192);
    long double add = whole;
    while (Peek() == '.') {
      add /= 2;
      whole += add;
      ++pos_;
    }
    return whole;
  }

  // Units (two samples each) for a length, rounded at its end so rounding never drifts.
  int64_t Units(long double whole) {
    // At tempo 120 a quarter note is 0.25 * 5292000 / 120 = 11025 units. Subtracting the rounded
    // start from the rounded end keeps the sum of the pieces equal to the rounded total.
    long double end = time_ + whole * kUnitsPerWholeAt1Bpm / tempo_;
    int64_t units = std::llround(end) - std::llround(time_);
    time_ = end;
    return units;
  }

  int Pitch() {
    static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7}; // a b c d e f g
    // The caller has already checked for a to g. Octave 4 'a' is 3 * 12 + 9 = 45, and each '+' or
    // '#' raises the note by one while each '-' lowers it by one.
    int note = (octave_ - 1) * 12 + kSemitone[Peek() - 'a'];
    ++pos_;
    for (;;) {
      if (Peek() == '+' || Peek() == '#') ++note, ++pos_;
      else if (Peek() == '-') --note, ++pos_;
      else break;
    }
    if (note < 0 || note >= kNoteCount) Fail("the note lies outside octaves 1 to 8");
    return note;
  }

  // A note or rest of `units`, split into tied pieces where it is longer than one command
  // can hold.
  void Sound(int note, int64_t units) {
    bool first = true;
    do {
      // 150000 units become pieces of 65535, 65535 and 18930. Later pieces of a note, and the
      // first piece after '&', get a Tie; each rest piece is its own Rest.
      int32_t piece = static_cast<int32_t>(std::min<int64_t>(units, kMaxUnits));
      if (note >= 0 && (!first || tieNext_)) Emit(C::Tie);
      if (note >= 0) Put8(static_cast<uint8_t>(note));
      else Emit(C::Rest);
      Put16(piece);
      units -= piece;
      first = false;
    } while (units > 0);
    tieNext_ = false;
  }

  void Sequence(int depth) {
    for (;;) {
      SkipBlanks();
      if (AtEnd() || Peek() == ']') return;
      char c = Peek();
      if (c == '|') { // a bar line, for the reader
        ++pos_;
      } else if (c >= 'a' && c <= 'g') {
        int note = Pitch();
        Sound(note, Units(Length()));
        SkipBlanks();
        if (Peek() == '&') tieNext_ = true, ++pos_;
      } else if (c == 'r') {
        ++pos_;
        Sound(-1, Units(Length()));
      } else if (c == 'o') {
        ++pos_;
        octave_ = Number("o", 1, 8);
      } else if (c == '<' || c == '>') {
        ++pos_;
        octave_ += c == '>' ? 1 : -1;
        if (octave_ < 1 || octave_ > 8) Fail("the octave leaves 1 to 8");
      } else if (c == 'l') {
        ++pos_;
        defaultLength_ = Number("l", 1, 192);
      } else if (c == 't') {
        ++pos_;
        tempo_ = Number("t", 20, 999);
      } else if (c == 'v') {
        ++pos_;
        Emit(C::Volume, static_cast<uint8_t>(Number("v", 0, 255)));
      } else if (c == '@') {
        ++pos_;
        Setting();
      } else if (c == '!') {
        ++pos_;
        Emit(C::Wait);
      } else if (c == 'L') {
        ++pos_;
        // A loop point is allowed only at top level, and a later 'L' replaces an earlier one.
        if (depth > 0) Fail("a loop point inside a repeat");
        loopAt_ = static_cast<int64_t>(out_.size());
      } else if (c == '{') {
        ++pos_;
        Portamento();
      } else if (c == '[') {
        Repeat(depth);
      } else {
        Fail(std::string("unknown command '") + c + "'");
      }
    }
  }

  void Setting() {
    char kind = Peek();
    // '@' followed by digits selects a tone from 0 to 111; otherwise one letter picks the setting.
    if (std::isdigit(static_cast<unsigned char>(kind))) {
      Emit(C::Tone, static_cast<uint8_t>(Number("@", 0, 111)));
      return;
    }
    ++pos_;
    switch (kind) {
      case 'e': Emit(C::Envelope, static_cast<uint8_t>(Number("@e", 0, 15))); break;
      case 's': Emit(C::EnvelopeSpeed, static_cast<uint8_t>(Number("@s", 0, 255))); break;
      case 'g': Emit(C::Gain, static_cast<uint8_t>(Number("@g", 0, 255))); break;
      case 'd': Emit(C::Detune, static_cast<uint8_t>(Number("@d", -128, 127))); break;
      case 'v': {
        int32_t speed = Number("@v", 0, 127);
        int32_t depth = 0, delay = 0;
        // Depth and delay are optional, each after a comma, and default to 0. Vibrato is written
        // as on (1), speed and depth, followed by a separate delay command.
        if (Peek() == ',') ++pos_, depth = Number("@v depth", 0, 127);
        if (Peek() == ',') ++pos_, delay = Number("@v delay", 0, 255);
        Emit(C::Vibrato);
        Put8(1), Put8(static_cast<uint8_t>(speed)), Put8(static_cast<uint8_t>(depth));
        Emit(C::VibratoDelay, static_cast<uint8_t>(delay));
        break;
      }
      default: Fail(std::string("unknown setting '@") + kind + "'");
    }
  }

  void Portamento() {
    int notes[2];
    // Each note may be preceded by octave changes, and the octave left after the glide stays in
    // effect for the notes that follow.
    for (int& n : notes) {
      for (;;) {
        SkipBlanks();
        if (Peek() == '<' || Peek() == '>') {
          octave_ += Peek() == '>' ? 1 : -1;
          ++pos_;
          if (octave_ < 1 || octave_ > 8) Fail("the octave leaves 1 to 8");
        } else if (Peek() == 'o') {
          ++pos_;
          octave_ = Number("o", 1, 8);
        } else {
          break;
        }
      }
      if (Peek() < 'a' || Peek() > 'g') Fail("a glide {..} holds two notes");
      n = Pitch();
    }
    SkipBlanks();
    if (Peek() != '}') Fail("'}' is missing");
    ++pos_;
    // A glide is a single command, so its length is capped at 65535 rather than split; the running
    // time still advances by the full length.
    int64_t units = std::min<int64_t>(Units(Length()), kMaxUnits);
    Emit(C::Portamento);
    Put8(static_cast<uint8_t>(notes[0])), Put8(static_cast<uint8_t>(notes[1]));
    Put16(static_cast<int32_t>(units));
  }

  void Repeat(int depth) {
    if (depth + 1 > kMaxNesting) Fail("repeats nest deeper than 16");
    ++pos_;
    size_t body = pos_;
    Sequence(depth + 1);
    if (Peek() != ']') Fail("'[' without ']'");
    ++pos_;
    // Without a count a repeat plays twice. The body is compiled once while finding its ']' and
    // then re-read times - 1 more times, so ']3' gives three passes.
    int32_t times = Digit() ? Number("]", 1, 999) : 2;
    size_t after = pos_;
    for (int32_t i = 1; i < times; ++i) {
      pos_ = body;
      Sequence(depth + 1);
    }
    pos_ = after;
  }

  const TChannelText& src_;
  size_t pos_ = 0;
  TBytes out_;
  int octave_ = 4;
  int32_t defaultLength_ = 4;
  int32_t tempo_ = 120;
  long double time_ = 0;
  bool tieNext_ = false;
  int64_t loopAt_ = -1;
};

} // namespace

TMusicCompileResult CompileMusic(std::string_view text) {
  std::array<TChannelText, kChannelCount> channels;
  int line = 1;
  size_t at = 0;
  // The <= makes the text after the last newline, even if empty, a final line.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(at, end - at);
    if (size_t semi = l.find(';'); semi != std::string_view::npos) l = l.substr(0, semi);
    size_t i = 0;
    while (i < l.size() && std::isspace(static_cast<unsigned char>(l[i]))) ++i;
    if (i < l.size()) {
      size_t letters = i;
      while (letters < l.size() && l[letters] >= 'A' && l[letters] <= 'J') ++letters;
      // At least one letter from A to J must be followed by whitespace or the end of the line: 'AB
      // c d' feeds both A and B, while 'Ac' is rejected.
      if (letters == i || (letters < l.size() && !std::isspace(static_cast<unsigned char>(l[letters]))))
        return {{}, "line " + std::to_string(line) + ": a line starts with its channels (A to J)"};
      for (size_t k = i; k < letters; ++k) {
        TChannelText& ch = channels[static_cast<size_t>(l[k] - 'A')];
        ch.text.append(l.substr(letters));
        ch.text.push_back('\n');
        // One line number is kept per appended character, newline included, so lines stays
        // parallel to text.
        ch.lines.insert(ch.lines.end(), l.size() - letters + 1, line);
      }
    }
    at = end + 1;
    ++line;
  }
  std::array<TBytes, kChannelCount> streams;
  try {
    for (size_t c = 0; c < channels.size(); ++c)
      if (!channels[c].text.empty()) streams[c] = TChannelCompiler(channels[c]).Compile();
  } catch (const TCompileError& e) {
    return {{}, "line " + std::to_string(e.line) + ": " + e.what};
  }
  return {WritePiece(streams), {}};
}

} // namespace brova::sound
