#pragma once
// Helpers for tests and benchmarks that drive the real quillary-mcp program through pipes.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qmcp::testing {

// Path of the built program.
const char* mcp_binary();

// Environment changes for a child: a value sets the variable, none removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs the program with `args`, writes all of `input` to its stdin, closes it, and collects
// stdout, stderr and the exit status. Fails the process after `timeout`.
RunResult run_mcp(const std::vector<std::string>& args, const std::string& input,
                  const EnvChanges& env = {},
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A running server for conversations line by line.
class McpProcess {
 public:
  McpProcess(const std::vector<std::string>& args, const EnvChanges& env = {});
  ~McpProcess();
  McpProcess(const McpProcess&) = delete;
  McpProcess& operator=(const McpProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Writes the text and a line feed.
  void send(const std::string& line);
  // Writes raw bytes.
  void send_raw(const std::string& bytes);
  // The next stdout line (without its line feed), or none on timeout or end of output.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void close_stdin();
  // Stops reading the program's stdout (its next write fails with a broken pipe).
  void close_stdout();
  // Waits for the exit; the exit status (or 128 + signal).
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Everything the program wrote on stderr so far (reads what is available).
  std::string stderr_text();
  // Resident memory in KiB (VmRSS) and its peak (VmHWM).
  long rss_kib() const;
  long peak_rss_kib() const;

 private:
  void pump(int timeout_ms);
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out_buf_, err_buf_;
  std::size_t out_read_ = 0;  // lines before this offset in out_buf_ were returned
  bool out_eof_ = false;
  int status_ = -1;
};

// The request lines of a normal start: initialize (protocol 2025-06-18, the given client name)
// and the initialized notification.
std::string initialize_line(const std::string& client_name = "test-client", int id = 0);
std::string initialized_notification();
// A tools/call request line.
std::string call_line(int id, const std::string& tool, const std::string& args_json);

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace qmcp::testing
