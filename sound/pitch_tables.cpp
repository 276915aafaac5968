/*
 * Builds the synthesizer's note steps and vibrato sine once, on first use, and shares them through
 * a function-local static.
 */
#include "sound/pitch_tables.h"

#include <cmath>

namespace brova::sound {
namespace {

// Periods of the eight octaves, twelve notes each; note 45 (period 254) is close to 440 Hz.
constexpr int32_t kPeriods[96] = {
    3421, 3228, 3047, 2876, 2715, 2562, 2419, 2283, 2155, 2034, 1920, 1812,
    1711, 1614, 1524, 1438, 1358, 1281, 1210, 1142, 1078, 1017, 960,  906,
    855,  807,  762,  719,  679,  641,  605,  571,  539,  509,  480,  453,
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240,  227,
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120,  113,
    107,  101,  95,   90,   85,   80,   76,   71,   67,   64,   60,   57,
    53,   50,   48,   45,   42,   40,   38,   36,   34,   32,   30,   28,
    27,   25,   24,   22,   21,   20,   19,   18,   17,   16,   15,   14};

// The periods fall with the note number, so the steps rise; each step is truncated toward zero
// after a long double division by the sample rate.
TPitchTables Build() {
  TPitchTables t{};
  for (int n = 0; n < 96; ++n)
    t.step[n] = static_cast<int32_t>(
        std::trunc(7330908160.0L / kPeriods[n] * 65536.0L / static_cast<long double>(kSampleRate)));
  for (int i = 0; i < 2048; ++i)
    t.sine[i] = static_cast<int8_t>(std::trunc(127.0 * std::sin(i * 6.2831852 / 2048)));
  return t;
}

} // namespace

const TPitchTables& PitchTables() {
  // The language initialises this static once, even when the first calls come from several
  // threads.
  static const TPitchTables tables = Build();
  return tables;
}

} // namespace brova::sound
