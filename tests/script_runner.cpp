// Runs one expectation script with `brova --run` and checks what it printed (the comments it
// understands: tests/expectations.h).
#include <cstdio>
#include <string>
#include <vector>

#include "expectations.h"

int main(int argc, char** argv) {
  using namespace brova::testing;
  if (argc != 4) {
    std::fprintf(stderr, "usage: script_runner BROVA HOME SCRIPT\n");
    return 2;
  }
  const std::string brova = argv[1], home = argv[2], script = argv[3];
  TExpectations expected = ReadExpectations(ReadAll(script));
  std::vector<std::string> args = {brova, "--run", script, "--home", home};
  args.insert(args.end(), expected.args.begin(), expected.args.end());
  return CheckRun(expected, RunProgram(args)) ? 0 : 1;
}
