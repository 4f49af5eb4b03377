#pragma once
// Line framing of the MCP session: one JSON-RPC message per line on stdin, one per line on
// stdout.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace qmcp {

// Longest accepted line, its line feed counted.
inline constexpr std::size_t kMaxLineBytes = 16u * 1024u * 1024u;
// Size of one read from the input.
inline constexpr std::size_t kReadChunk = 8192;

// Reads lines from a file descriptor in chunks of 8192 bytes. A line longer than kMaxLineBytes is
// never collected: once the limit is passed the reader drops what it holds, skips to the next
// line feed, logs one error and goes on with the next line.
class LineReader {
 public:
  enum class Status { line, eof };
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line with its line feed, one carriage return before it and a leading byte-order
  // mark removed. A last line without a line feed is returned at end of input. A read error is
  // logged and ends the input like end-of-file.
  Status next(std::string& out);

 private:
  bool fill();  // false at end of input or on a read error

  int fd_;
  char buf_[kReadChunk];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool eof_ = false;
};

// Removes the line's carriage return and byte-order mark (the line feed is already gone).
void strip_line(std::string& line);

// Room the writer asks for when its output is a pipe: an answer of several hundred kilobytes
// (a day with hundreds of tasks) then goes out in one write, without waiting for the client to
// drain each 64 KiB of the default pipe.
inline constexpr int kPipeBytes = 1 << 20;

// Writes whole lines to a file descriptor under one lock, so concurrent answers never
// interleave. After the peer has gone (EPIPE or another write failure) later lines are dropped.
// When the descriptor is a pipe, its buffer is grown to kPipeBytes where the system allows it.
class LineWriter {
 public:
  explicit LineWriter(int fd);
  // Writes `json` and a line feed. False when the output is closed.
  bool send(std::string_view json);
  bool closed() const { return closed_.load(); }

 private:
  int fd_;
  std::mutex mutex_;
  std::atomic<bool> closed_{false};
};

}  // namespace qmcp
