#pragma once
// A session served in the test's own process over a pair of pipes, for tests that hold the
// session's tools in their hand (the real program is driven by test_support.hpp).
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "session.hpp"

namespace qmcp::testing {

struct PipedSession {
  std::string output;                  // every byte the session wrote
  std::optional<std::string> failure;  // what run_session returned
};

// Runs a session whose calls go to `execute`: writes all of `input` and closes it, reads the
// answers while the session writes them (they may outgrow a pipe's buffer), and returns once the
// session has ended.
inline PipedSession run_piped_session(ToolExecutor execute, const std::string& input) {
  PipedSession result;
  int in[2], out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  auto worker = Worker::start();
  EXPECT_TRUE(worker);
  if (!worker) return result;
  SessionConfig config;
  config.in_fd = in[0];
  config.out_fd = out[1];
  config.execute = std::move(execute);
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) result.output.append(buf, static_cast<std::size_t>(n));
  });
  std::thread server([&] { result.failure = run_session(**worker, config); });
  EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(in[1]);
  server.join();
  close(out[1]);
  reader.join();
  close(in[0]);
  close(out[0]);
  return result;
}

// The lines of `text`, without their line feeds.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t nl = text.find('\n', from);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(from, nl - from));
    from = nl + 1;
  }
  return lines;
}

}  // namespace qmcp::testing
