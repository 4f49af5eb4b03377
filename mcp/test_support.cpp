/*
 * Starts the server binary as a child process whose stdin, stdout and stderr are non-blocking
 * pipes, and drives it in two ways. run_mcp writes a whole input, collects both outputs with poll
 * until they close or a deadline passes, then reaps the child. McpProcess keeps the child for
 * step-by-step tests, draining its output into buffers whenever it sends, reads a line or waits,
 * so neither side stalls on a full pipe. Both ignore SIGPIPE, so a write to an exited child fails
 * with an error instead of killing the test.
 */
#include "test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#ifndef QUILLARY_MCP_BIN
// The fallback when neither the build nor the environment names the binary. execve does not search
// PATH, so a bare name only resolves against the working directory.
#define QUILLARY_MCP_BIN "quillary-mcp"
#endif

extern char** environ;

namespace qmcp::testing {

namespace {

// Copies the test's own environment into a sorted map, skipping entries without '='. A change with
// no value removes the variable, and a later entry with the same name wins.
std::vector<std::string> child_environment(const EnvChanges& changes) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq == std::string::npos) continue;
    env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // Tests never touch the user's own planner unless they say where the database is.
  env.erase("QUILLARY_DB");
  // The time zone is fixed unless the test's environment already sets one, so local-time output is
  // the same on every machine.
  if (!env.count("TZ")) env["TZ"] = "UTC";
  for (const auto& [k, v] : changes) {
    if (v) env[k] = *v;
    else env.erase(k);
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

pid_t spawn(const std::vector<std::string>& args, const EnvChanges& env, int& in, int& out,
            int& err) {
  int pin[2], pout[2], perr[2];
  // Every pipe end is close-on-exec. The dup2 calls below give the child plain copies on 0, 1 and
  // 2, which survive execve while the originals close.
  if (pipe2(pin, O_CLOEXEC) || pipe2(pout, O_CLOEXEC) || pipe2(perr, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  std::vector<std::string> argv_s{mcp_binary()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  // argv and envp are built before fork, so the child only calls dup2, execve and _exit.
  std::vector<std::string> env_s = child_environment(env);
  std::vector<char*> argv, envp;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(pin[0], 0);
    dup2(pout[1], 1);
    dup2(perr[1], 2);
    execve(argv[0], argv.data(), envp.data());
    // Status 127 tells the test that the binary could not be started.
    _exit(127);
  }
  // The parent closes the child's ends, so reads of stdout and stderr report end of file once the
  // child exits.
  close(pin[0]);
  close(pout[1]);
  close(perr[1]);
  in = pin[1];
  out = pout[0];
  err = perr[0];
  // Non-blocking ends let drain read until EAGAIN and let writes stop at a full pipe instead of
  // hanging.
  fcntl(in, F_SETFL, O_NONBLOCK);
  fcntl(out, F_SETFL, O_NONBLOCK);
  fcntl(err, F_SETFL, O_NONBLOCK);
  return pid;
}

int decode_status(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  // A child ended by a signal reports 128 plus its number, e.g. 137 for SIGKILL.
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

// Reads everything available now. It returns false at end of file and true once the pipe is empty
// for the moment; any error other than EINTR is treated like EAGAIN.
bool drain(int fd, std::string& into) {  // false at end of file
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return true;  // EAGAIN
  }
}

}  // namespace

const char* mcp_binary() {
  // The environment variable overrides the path built in.
  if (const char* p = std::getenv("QUILLARY_MCP_BIN")) return p;
  return QUILLARY_MCP_BIN;
}

RunResult run_mcp(const std::vector<std::string>& args, const std::string& input,
                  const EnvChanges& env, std::chrono::milliseconds timeout) {
  signal(SIGPIPE, SIG_IGN);
  int in, out, err;
  pid_t pid = spawn(args, env, in, out, err);
  RunResult r;
  std::size_t written = 0;
  bool out_open = true, err_open = true;
  // Empty input closes stdin at once, so the server sees end of file straight away.
  if (input.empty()) {
    close(in);
    in = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (out_open || err_open) {
    std::vector<pollfd> fds;
    if (in >= 0) fds.push_back({in, POLLOUT, 0});
    if (out_open) fds.push_back({out, POLLIN, 0});
    if (err_open) fds.push_back({err, POLLIN, 0});
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // On timeout the child is killed and then reaped below, so its status reads 137.
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    for (auto& p : fds) {
      // POLLERR and POLLHUP also lead to a write, whose error then counts the input as all
      // written, so stdin gets closed.
      if (p.fd == in && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
        ssize_t n = write(in, input.data() + written,
                          std::min<std::size_t>(input.size() - written, 1 << 16));
        if (n > 0) written += static_cast<std::size_t>(n);
        if (n < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
        if (written == input.size()) {
          close(in);
          in = -1;
        }
      } else if (p.fd == out && p.revents) {
        out_open = drain(out, r.out);
      } else if (p.fd == err && p.revents) {
        err_open = drain(err, r.err);
      }
    }
  }
  if (in >= 0) close(in);
  close(out);
  close(err);
  int st = 0;
  // Blocks until the child exits; its stdout and stderr have normally closed by now.
  waitpid(pid, &st, 0);
  r.status = decode_status(st);
  return r;
}

McpProcess::McpProcess(const std::vector<std::string>& args, const EnvChanges& env) {
  signal(SIGPIPE, SIG_IGN);
  pid_ = spawn(args, env, in_, out_, err_);
}

McpProcess::~McpProcess() {
  if (in_ >= 0) close(in_);
  // Only a child that wait has not reaped is killed and reaped here, so the destructor leaves no
  // zombie.
  if (status_ < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    int st;
    waitpid(pid_, &st, 0);
  }
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

void McpProcess::send(const std::string& line) { send_raw(line + "\n"); }

void McpProcess::send_raw(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Keep reading the child's output meanwhile, so that neither side blocks on a full pipe: the
    // server stops reading while its calls wait on their answers being written. The write does
    // not block (the pipe is non-blocking); a full pipe gives EAGAIN and another round.
    pollfd p[3] = {{in_, POLLOUT, 0}, {out_, POLLIN, 0}, {err_, POLLIN, 0}};
    poll(p, 3, 1000);
    // End of file stays set once seen. A closed stdout has out_ at -1, and poll skips negative
    // descriptors.
    if (out_ >= 0 && p[1].revents) out_eof_ = !drain(out_, out_buf_) || out_eof_;
    if (p[2].revents) drain(err_, err_buf_);
    // While stdin is full, go round again, reading output meanwhile.
    if (!(p[0].revents & (POLLOUT | POLLERR | POLLHUP))) continue;
    ssize_t n = write(in_, bytes.data() + done, std::min<std::size_t>(bytes.size() - done, 1 << 16));
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      // Any other error, such as EPIPE after the server has exited, is thrown to the test.
      throw std::runtime_error("write to server failed");
    }
    done += static_cast<std::size_t>(n);
  }
}

void McpProcess::pump(int timeout_ms) {
  pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  poll(p, 2, timeout_ms);
  // Once end of file is seen, stdout is not read again.
  if (out_ >= 0 && p[0].revents && !out_eof_) out_eof_ = !drain(out_, out_buf_);
  if (p[1].revents) drain(err_, err_buf_);
}

std::optional<std::string> McpProcess::read_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto nl = out_buf_.find('\n', out_read_);
    if (nl != std::string::npos) {
      std::string line = out_buf_.substr(out_read_, nl - out_read_);
      out_read_ = nl + 1;
      // Drop what was read once it is most of the buffer, so that reading many lines stays
      // linear in their length.
      if (out_read_ * 2 > out_buf_.size()) {
        out_buf_.erase(0, out_read_);
        out_read_ = 0;
      }
      return line;
    }
    // A last piece without a line feed is never returned as a line.
    if (out_eof_) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pump(static_cast<int>(left.count()));
  }
}

void McpProcess::close_stdin() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

void McpProcess::close_stdout() {
  if (out_ >= 0) close(out_);
  out_ = -1;
  out_eof_ = true;
}

int McpProcess::wait(std::chrono::milliseconds timeout) {
  if (status_ >= 0) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st = 0;
    // WNOHANG lets output be pumped between checks; a child blocked writing to a full stdout pipe
    // would otherwise never exit.
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = decode_status(st);
      // Collects what the child wrote just before exiting.
      pump(0);
      return status_;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &st, 0);
      // The same status decode_status gives for a SIGKILL.
      status_ = 128 + SIGKILL;
      return status_;
    }
    pump(20);
  }
}

std::string McpProcess::stderr_text() {
  // Drains first, so the text includes what arrived since the last pump.
  drain(err_, err_buf_);
  return err_buf_;
}

namespace {
long status_field(pid_t pid, const char* field) {
  // Reads the Linux /proc status file, whose memory fields are in kB. It returns -1 when the field
  // is missing or the process is gone.
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    // rfind at position 0 is a prefix test; strtol skips the blanks after the field name.
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return -1;
}
}  // namespace

long McpProcess::rss_kib() const { return status_field(pid_, "VmRSS:"); }
// VmHWM is the peak resident size over the process's life; VmRSS is the current one.
long McpProcess::peak_rss_kib() const { return status_field(pid_, "VmHWM:"); }

std::string initialize_line(const std::string& client_name, int id) {
  // client_name is pasted in as is, inside quotes, so it must already be valid JSON string
  // content.
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":")" +
         client_name + R"(","version":"1.0"}}})";
}

std::string initialized_notification() {
  return R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
}

std::string call_line(int id, const std::string& tool, const std::string& args_json) {
  // Both tool and args_json go in as raw text. The tool name lands inside quotes and must already
  // be JSON-escaped, as in call_line(19, "x\\\"y", ...), and args_json must be a JSON value.
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" + args_json +
         "}}";
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "qmcp-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and creates a directory with that unique name.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing if removal fails.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace qmcp::testing
