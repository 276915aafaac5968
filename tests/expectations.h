// Expectation comments in a script and the run of the player they are checked against,
// shared by the script runner (tests/scripts) and the docs runner (examples in docs/).
//   // expect: TEXT                 the next expected stdout line
//   // expect error: TEXT           exit 1 (did not compile), TEXT among the messages
//   // expect runtime error: TEXT   exit 2 (stopped by a runtime error), TEXT among the messages
//   // expect message: TEXT         TEXT among the messages (warnings), whatever the exit status
//   // args: ARG ...                further command-line arguments for the run
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace brova::testing {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

inline bool TakeAfter(const std::string& line, const std::string& marker, std::string& rest) {
  size_t at = line.find(marker);
  if (at == std::string::npos) return false;
  rest = line.substr(at + marker.size());
  return true;
}

struct TExpectations {
  std::vector<std::string> out, messages, args;
  int exit = 0;
};

inline TExpectations ReadExpectations(const std::string& source) {
  TExpectations e;
  for (const std::string& line : SplitLines(source)) {
    std::string rest;
    if (TakeAfter(line, "// expect runtime error: ", rest)) {
      e.exit = 2;
      e.messages.push_back(rest);
    } else if (TakeAfter(line, "// expect error: ", rest)) {
      e.exit = 1;
      e.messages.push_back(rest);
    } else if (TakeAfter(line, "// expect message: ", rest)) {
      e.messages.push_back(rest);
    } else if (TakeAfter(line, "// expect: ", rest)) {
      e.out.push_back(rest);
    } else if (line.find("// expect:") != std::string::npos) {
      e.out.emplace_back(); // an expected empty line
    } else if (TakeAfter(line, "// args: ", rest)) {
      std::istringstream words(rest);
      for (std::string w; words >> w;) e.args.push_back(w);
    }
  }
  return e;
}

struct TRunResult {
  bool ended = false; // exited by itself within the time allowed
  int status = -1;    // its exit status, or the signal that killed it (negative)
  std::string out, err;
};

// Runs args[0] with stdin from /dev/null, killing it after `limitMs`.
inline TRunResult RunProgram(std::vector<std::string> args, int limitMs = 120000) {
  TRunResult result;
  char outName[] = "/tmp/brova-run-out-XXXXXX";
  char errName[] = "/tmp/brova-run-err-XXXXXX";
  int outFd = mkstemp(outName), errFd = mkstemp(errName);
  if (outFd < 0 || errFd < 0) {
    result.err = "mkstemp failed";
    return result;
  }
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, outFd, 1);
  posix_spawn_file_actions_adddup2(&fa, errFd, 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  int spawned = posix_spawn(&pid, args[0].c_str(), &fa, nullptr, cargs.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (spawned == 0) {
    int status = 0;
    // A hung run must fail its test, not the whole test run.
    for (int waited = 0;; waited += 10) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        result.ended = true;
        break;
      }
      if (waited >= limitMs) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      usleep(10000);
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  close(outFd);
  close(errFd);
  result.out = ReadAll(outName);
  result.err += ReadAll(errName);
  unlink(outName);
  unlink(errName);
  return result;
}

// Compares a run with what was expected; the differences go to stderr. True when it matches.
inline bool CheckRun(const TExpectations& e, const TRunResult& r) {
  bool ok = true;
  if (!r.ended) {
    std::fprintf(stderr, "FAIL: did not end in time (or was killed by signal %d)\n", -r.status);
    ok = false;
  } else if (r.status != e.exit) {
    std::fprintf(stderr, "FAIL: exit status %d, expected %d\n", r.status, e.exit);
    ok = false;
  }
  std::vector<std::string> got = SplitLines(r.out);
  if (got != e.out) {
    ok = false;
    std::fprintf(stderr, "FAIL: stdout differs\n");
    size_t n = std::max(got.size(), e.out.size());
    for (size_t i = 0; i < n; ++i) {
      const char* g = i < got.size() ? got[i].c_str() : "<none>";
      const char* x = i < e.out.size() ? e.out[i].c_str() : "<none>";
      bool same = i < got.size() && i < e.out.size() && got[i] == e.out[i];
      std::fprintf(stderr, "  %s line %zu: got [%s] expected [%s]\n", same ? "  " : "!!", i + 1,
                   g, x);
    }
  }
  for (const std::string& m : e.messages) {
    if (r.err.find(m) == std::string::npos) {
      std::fprintf(stderr, "FAIL: message not shown: %s\n", m.c_str());
      ok = false;
    }
  }
  if (!ok) std::fprintf(stderr, "--- stderr ---\n%s", r.err.c_str());
  return ok;
}

} // namespace brova::testing
