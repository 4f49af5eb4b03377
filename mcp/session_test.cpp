// The MCP session as a client sees it on the wire: framing, the handshake, routing, and the
// raw inputs no client library sends.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <iterator>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "jsonio.hpp"
#include "session.hpp"
#include "session_test_support.hpp"
#include "test_support.hpp"
#include "transport.hpp"

namespace qmcp::testing {
namespace {

// Server lines on stderr other than the start line.
std::string stderr_after_start(const std::string& err) {
  // The first stderr line is the server's start line and everything after it is returned. Output
  // with no line feed at all gives "", which is what a case expecting no further stderr compares
  // against.
  auto nl = err.find('\n');
  return nl == std::string::npos ? "" : err.substr(nl + 1);
}

// The initialize request most tests open with; its answer carries id 0, as the fixed prefix below
// expects.
const std::string kInit = initialize_line("raw");
// Only the part of the answer up to the instructions value is fixed here, because the instructions
// text is checked on its own in InitializeAnswerCarriesTheInstructions.
const std::string kInitAnswerStart =
    R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"2025-06-18","capabilities":{"tools":{}},"serverInfo":{"name":"quillary","title":"Quillary","version":"0.5.0","description":"Local day planner and daily notes: read and edit tasks, notes and routines."},"instructions":)";
// The last stderr line of a session that started and then ended because its input reached end of
// file.
const std::string kDisconnected = "quillary-mcp: client disconnected, exiting\n";

// The id is pasted in as raw JSON, so a string id must bring its own quotes, e.g. ping("\"abc\"").
std::string ping(const std::string& id) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})";
}
// The exact bytes the server must answer to ping(id), with the id echoed unchanged.
std::string pong(const std::string& id) { return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{}})"; }

// One row of LineTable: the bytes fed on stdin, and what stdout, stderr and the exit status must
// then be.
struct RawCase {
  std::string name;
  std::string input;
  std::vector<std::string> out;  // expected stdout lines after the initialize answer ("" = none)
  std::string err;               // expected stderr after the start line
  // 1 when the session never started, 0 after a normal end of input.
  int status;
  bool initialized = true;  // the first output line is the initialize answer
};

// Runs the short quoting path into an empty string, so its result can be compared with the JSON
// library's own dump of the same text as a string.
std::string quote_json_text(std::string_view text) {
  std::string out;
  append_quoted_json_text(out, text);
  return out;
}

// The text block of a tool result is the result's JSON text quoted once more; the short way of
// quoting must give the writer's bytes for every kind of value.
TEST(JsonText, QuotingWrittenTextGivesTheWritersBytes) {
  // Each value is dumped first, so the text to quote is a JSON document holding quotes,
  // backslashes, control bytes, multi-byte text and broken UTF-8 that must all be escaped once
  // more.
  const json values[] = {
      json::object(),
      json{{"title", "say \"hi\" \\ there"}, {"path", "C:\\tmp\\x"}},
      json{{"note", "line one\nline two\ttab\r\b\f\x01\x1f\x7f"}},
      json{{"text", "日本語 café \u2028 \u00e9"}, {"n", 3.5}, {"ok", true}, {"none", nullptr}},
      json{{"bad", std::string("broken \xff\xfe utf-8")}},
      json::array({"\"", "\\", json::array({json{{"\"k\"", "v\\"}}})}),
  };
  for (const json& v : values) {
    const std::string text = dump_json(v);
    EXPECT_EQ(quote_json_text(text), dump_json(json(text))) << text;
  }
}

// Long texts whose quotes and backslashes fall at every place of a sixteen-byte run, alone, in
// pairs and in runs, among ASCII and multi-byte text.
TEST(JsonText, QuotingLongTextsEscapesEveryQuoteAndBackslash) {
  const std::string pieces[] = {"\"", "\\", "a", "bc", "日本", "0123456789abcde", "\\\"\\"};
  // A fixed seed, so every run builds the same 400 texts and a failure can be replayed from its
  // printed text.
  std::mt19937 rng(37);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    // Up to 59 pieces per text; a count of zero also checks the empty string.
    const int n = static_cast<int>(rng() % 60);
    for (int i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)];
    EXPECT_EQ(quote_json_text(text), dump_json(json(text))) << text;
  }
}

TEST(RawProtocol, LineTable) {
  // Cases that start a session append this line, with its line feed, ahead of or after their own
  // input.
  const std::string init = kInit + "\n";
  // Before the handshake, a ping is answered and broken JSON is dropped, but any other request or
  // notification ends the process with status 1. The offending line is echoed on stderr,
  // re-serialized with its keys in sorted order. After the handshake, lines that are not JSON, not
  // valid UTF-8 or not JSON-RPC get no answer and never end the session. Well-formed requests get
  // a result or a JSON-RPC error.
  const std::vector<RawCase> cases = {
      {"eof before initialize", "", {},
       "quillary-mcp: MCP session did not start: connection closed: initialize request\n", 1, false},
      {"ping before initialize is answered", ping("1") + "\n", {pong("1")},
       "quillary-mcp: MCP session did not start: connection closed: initialize request\n", 1, false},
      {"other request before initialize",
       R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\n" + init, {},
       "quillary-mcp: MCP session did not start: expect initialized request, but received: "
       R"({"id":1,"jsonrpc":"2.0","method":"tools/list"})" "\n",
       1, false},
      {"notification before initialize", initialized_notification() + "\n" + init, {},
       "quillary-mcp: MCP session did not start: expect initialized request, but received: "
       R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n",
       1, false},
      {"broken json before initialize is dropped", "{nope\n" + init, {}, kDisconnected, 0},
      {"eof after initialize", init, {}, kDisconnected, 0},
      {"crlf line", init + ping("2") + "\r\n", {pong("2")}, kDisconnected, 0},
      {"byte-order mark", init + "\xEF\xBB\xBF" + ping("3") + "\n", {pong("3")}, kDisconnected, 0},
      {"bom and crlf on the initialize line", "\xEF\xBB\xBF" + kInit + "\r\n" + ping("3") + "\n",
       {pong("3")}, kDisconnected, 0},
      {"last line without a line feed", init + ping("4"), {pong("4")}, kDisconnected, 0},
      {"broken json is dropped silently",
       init + "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"ping\"\n" + "not json\n\n   \n" + ping("6") + "\n",
       {pong("6")}, kDisconnected, 0},
      {"invalid utf-8 is unparsable",
       init + "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"ping\",\"x\":\"\xFF\"}\n" + ping("6") + "\n",
       {pong("6")}, kDisconnected, 0},
      {"not json-rpc is dropped",
       init + R"({"id":1,"method":"ping"})" "\n" R"({"jsonrpc":"1.0","id":1,"method":"ping"})" "\n" +
           R"({"jsonrpc":"2.0","id":null,"method":"ping"})" "\n" +
           R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})" "\n" +
           R"({"jsonrpc":"2.0","id":{},"method":"ping"})" "\n" +
           R"({"jsonrpc":"2.0","id":1,"method":7})" "\n" + "[" + ping("1") + "]\n" + "42\n" +
           ping("7") + "\n",
       {pong("7")}, kDisconnected, 0},
      {"ids are echoed as sent",
       init + ping("\"abc\"") + "\n" + ping("-3") + "\n" + ping("18446744073709551615") + "\n",
       {pong("\"abc\""), pong("-3"), pong("18446744073709551615")}, kDisconnected, 0},
      {"unknown method",
       init + R"({"jsonrpc":"2.0","id":8,"method":"resources/read","params":{"uri":"x"}})" "\n",
       {R"({"jsonrpc":"2.0","id":8,"error":{"code":-32601,"message":"Method not found"}})"},
       kDisconnected, 0},
      {"empty lists for prompts and resources",
       init + R"({"jsonrpc":"2.0","id":9,"method":"prompts/list"})" "\n" +
           R"({"jsonrpc":"2.0","id":10,"method":"resources/list","params":{}})" "\n" +
           R"({"jsonrpc":"2.0","id":11,"method":"resources/templates/list"})" "\n",
       {R"({"jsonrpc":"2.0","id":9,"result":{"prompts":[]}})",
        R"({"jsonrpc":"2.0","id":10,"result":{"resources":[]}})",
        R"({"jsonrpc":"2.0","id":11,"result":{"resourceTemplates":[]}})"},
       kDisconnected, 0},
      {"notifications and responses need no answer",
       init + initialized_notification() + "\n" +
           R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":99}})" "\n" +
           R"({"jsonrpc":"2.0","method":"notifications/whatever"})" "\n" +
           R"({"jsonrpc":"2.0","id":5,"result":{}})" "\n" + ping("12") + "\n",
       {pong("12")}, kDisconnected, 0},
      {"invalid params get an error answer",
       init + R"({"jsonrpc":"2.0","id":13,"method":"tools/call","params":{}})" "\n" +
           R"({"jsonrpc":"2.0","id":14,"method":"tools/call","params":{"name":3}})" "\n" +
           R"({"jsonrpc":"2.0","id":15,"method":"tools/call","params":{"name":"get_day","arguments":[1]}})" "\n" +
           R"({"jsonrpc":"2.0","id":16,"method":"tools/call"})" "\n" +
           R"({"jsonrpc":"2.0","id":17,"method":"tools/list","params":"x"})" "\n",
       {R"({"jsonrpc":"2.0","id":13,"error":{"code":-32602,"message":"invalid params: `name` must be a string"}})",
        R"({"jsonrpc":"2.0","id":14,"error":{"code":-32602,"message":"invalid params: `name` must be a string"}})",
        R"({"jsonrpc":"2.0","id":15,"error":{"code":-32602,"message":"invalid params: `arguments` must be an object"}})",
        R"({"jsonrpc":"2.0","id":16,"error":{"code":-32602,"message":"invalid params: `name` is required"}})",
        R"({"jsonrpc":"2.0","id":17,"error":{"code":-32602,"message":"invalid params: `params` must be an object"}})"},
       kDisconnected, 0},
      {"unknown tool names are protocol errors",
       init + call_line(18, "Get_day", "{}") + "\n" + call_line(19, "x\\\"y", "{}") + "\n",
       {R"({"jsonrpc":"2.0","id":18,"error":{"code":-32602,"message":"unknown tool \"Get_day\"; tools/list shows the available tools"}})",
        R"({"jsonrpc":"2.0","id":19,"error":{"code":-32602,"message":"unknown tool \"x\\\"y\"; tools/list shows the available tools"}})"},
       kDisconnected, 0},
  };
  // Each case runs a fresh server on an in-memory database, so no state carries from one case to
  // the next.
  for (const RawCase& c : cases) {
    RunResult r = run_mcp({"--db", ":memory:"}, c.input);
    std::vector<std::string> out = lines_of(r.out);
    // For started sessions the initialize answer is checked only by its prefix and then removed,
    // leaving just the lines the case lists.
    if (c.initialized) {
      ASSERT_FALSE(out.empty()) << c.name;
      EXPECT_TRUE(out.front().starts_with(kInitAnswerStart)) << c.name << ": " << out.front();
      out.erase(out.begin());
    }
    EXPECT_EQ(out, c.out) << c.name;
    EXPECT_EQ(stderr_after_start(r.err), c.err) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    // Whatever was written must end with a line feed, so no answer is left half-written.
    EXPECT_EQ(r.out.empty() || r.out.back() == '\n', true) << c.name;
  }
}

TEST(RawProtocol, ProtocolVersionNegotiation) {
  // Each pair is the raw protocolVersion value sent and the version the server must answer. Known
  // versions come back unchanged. An unknown later string, an empty string and a number all get
  // the same fallback version.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("2024-11-05")", "2024-11-05"}, {R"("2025-03-26")", "2025-03-26"},
      {R"("2025-06-18")", "2025-06-18"}, {R"("2025-11-25")", "2025-11-25"},
      {R"("2026-07-28")", "2026-07-28"}, {R"("2099-01-01")", "2026-07-28"},
      {R"("")", "2026-07-28"},           {"7", "2026-07-28"},
  };
  for (const auto& [sent, answered] : cases) {
    std::string line = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)" +
                       sent + R"(,"capabilities":{},"clientInfo":{"name":"c","version":"1"}}})";
    // The input ends right after initialize, so the session exits and only the first stdout line
    // is needed.
    RunResult r = run_mcp({"--db", ":memory:"}, line + "\n");
    auto answer = parse_json(lines_of(r.out).at(0));
    ASSERT_TRUE(answer) << sent;
    EXPECT_EQ((*answer)["result"]["protocolVersion"], answered) << sent;
  }
  // No params at all still starts the session.
  RunResult r = run_mcp({"--db", ":memory:"},
                        R"({"jsonrpc":"2.0","id":1,"method":"initialize"})" "\n" + ping("2") + "\n");
  // Two lines, the initialize answer and the ping's answer, show that the session went on after an
  // initialize with no params.
  auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ((*parse_json(lines[0]))["result"]["protocolVersion"], "2026-07-28");
  EXPECT_EQ(r.status, 0);
}

TEST(RawProtocol, InitializeAnswerCarriesTheInstructions) {
  RunResult r = run_mcp({"--db", ":memory:"}, kInit + "\n");
  auto answer = parse_json(lines_of(r.out).at(0));
  ASSERT_TRUE(answer);
  const std::string instructions = (*answer)["result"]["instructions"];
  // Both the length and the count of line feeds are pinned, so any edit to the text also has to
  // update these numbers.
  EXPECT_EQ(instructions.size(), 1979u);
  EXPECT_EQ(instructions, instructions_text());
  EXPECT_TRUE(instructions.starts_with("Quillary is the user's local day planner on this Mac."));
  EXPECT_TRUE(instructions.ends_with("only they can change that in Quillary's settings."));
  EXPECT_EQ(std::count(instructions.begin(), instructions.end(), '\n'), 11);
}

// A line of padding: the request, then blanks up to `content` bytes, then the line feed.
std::string padded(const std::string& request, std::size_t content) {
  // Precondition: content is at least request.size(), since a smaller value would cut off the
  // request itself. The test expects trailing blanks after the object to still parse. E.g.
  // padded(ping("1"), kMaxLineBytes - 1) gives a line of exactly kMaxLineBytes bytes, counting its
  // line feed.
  std::string line = request;
  line.resize(content, ' ');
  line.push_back('\n');
  return line;
}

TEST(RawProtocol, LineLengthLimit) {
  // The text of the single log line written for each skipped over-long line.
  const std::string over_log = "Incoming message exceeded the maximum line length, discarding it";
  // The longest accepted line: 16 MiB with its line feed.
  RunResult r = run_mcp({"--db", ":memory:"},
                        kInit + "\n" + padded(ping("1"), kMaxLineBytes - 1) + ping("2") + "\n");
  // Three lines: the initialize answer, pong 1 from the longest allowed line, and pong 2.
  EXPECT_EQ(lines_of(r.out).size(), 3u);
  EXPECT_EQ(lines_of(r.out).at(1), pong("1"));
  EXPECT_EQ(stderr_after_start(r.err), kDisconnected);

  // One byte more: skipped with one error line, and the next request is answered.
  r = run_mcp({"--db", ":memory:"},
              kInit + "\n" + padded(ping("1"), kMaxLineBytes) + ping("2") + "\n");
  // Only the initialize answer and pong 2 appear, because the over-long ping gets no answer at
  // all.
  auto out = lines_of(r.out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out.at(1), pong("2"));
  auto err = lines_of(stderr_after_start(r.err));
  ASSERT_EQ(err.size(), 2u);
  EXPECT_TRUE(err[0].ends_with(" ERROR mcp::transport: " + over_log)) << err[0];
  // The log line is a timestamp, a blank, then level, target and message. Comparing its length
  // with a sample stamp fixes the stamp's width, and the 'T' and 'Z' checks below fix its shape.
  EXPECT_EQ(err[0].size(), std::string("2026-11-16T09:30:00.123456Z ERROR mcp::transport: ").size() +
                               over_log.size());
  EXPECT_EQ(err[0][10], 'T');
  EXPECT_EQ(err[0][26], 'Z');
  EXPECT_EQ(err[1] + "\n", kDisconnected);

  // A carriage return counts towards the limit; so does a byte-order mark.
  r = run_mcp({"--db", ":memory:"},
              kInit + "\n" + padded(ping("1"), kMaxLineBytes - 2) + "\r\n" + ping("2") + "\n");
  EXPECT_EQ(lines_of(r.out).size(), 3u);

  // An over-long last line without a line feed.
  std::string tail = padded(ping("1"), kMaxLineBytes + 10);
  // With the line feed dropped, kMaxLineBytes + 10 bytes end only at end of input. The line is
  // still reported and skipped, and the session exits with status 0.
  tail.pop_back();
  r = run_mcp({"--db", ":memory:"}, kInit + "\n" + tail);
  EXPECT_EQ(lines_of(r.out).size(), 1u);
  EXPECT_NE(r.err.find(over_log), std::string::npos);
  EXPECT_EQ(r.status, 0);
}

TEST(RawProtocol, SkippingALongLineDoesNotHoldIt) {
  McpProcess p({"--db", ":memory:"});
  p.send(kInit);
  ASSERT_TRUE(p.read_line());
  // The child's resident memory in KiB, read from /proc after the handshake, so only the cost of
  // the skipped line is measured.
  const long before = p.rss_kib();
  // 96 MiB without a line feed, then the end of that line and a ping.
  const std::string chunk(1 << 20, 'x');
  // 96 MiB is far past the limit, so a reader that kept the whole line would show it in peak
  // memory.
  for (int i = 0; i < 96; ++i) p.send_raw(chunk);
  // An empty send writes only a line feed, which ends the long line.
  p.send("");
  p.send(ping("5"));
  EXPECT_EQ(p.read_line(), pong("5"));
  const long peak = p.peak_rss_kib();
  const long after = p.rss_kib();
  // At most the limit itself is ever held, and it is given back.
  EXPECT_LT(peak - before, 24 * 1024) << "before " << before << " peak " << peak;
  EXPECT_LT(after - before, 4 * 1024) << "before " << before << " after " << after;
  p.close_stdin();
  EXPECT_EQ(p.wait(), 0);
}

TEST(RawProtocol, AClientThatStopsReadingDoesNotKillTheServer) {
  McpProcess p({"--db", ":memory:"});
  p.send(kInit);
  ASSERT_TRUE(p.read_line());
  // Closing the test's read end of the server's stdout makes every later write by the server fail
  // with a broken pipe. Each of the three requests below produces an answer that cannot be
  // delivered.
  p.close_stdout();
  p.send(ping("1"));
  p.send(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
  p.send(call_line(3, "get_day", "{}"));
  p.close_stdin();
  EXPECT_EQ(p.wait(), 0);  // not ended by SIGPIPE
  // Besides exiting with 0, the server still logs the usual disconnect line.
  EXPECT_NE(p.stderr_text().find(kDisconnected), std::string::npos);
}

// An answer of a few hundred kilobytes (today's page of a large planner) is written whole while
// the client has not read yet; the client then finds it complete in the pipe.
TEST(LineWriterPipe, AnswerOfSeveralHundredKilobytesGoesOutBeforeTheClientReads) {
  int fds[2];
  // O_CLOEXEC keeps these pipe ends out of any child the test process starts.
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  LineWriter writer(fds[1]);
  // Building the writer is expected to grow the pipe to at least kPipeBytes. A default 64 KiB
  // Linux pipe could not take 300 KiB, so send would block until someone read.
  EXPECT_GE(fcntl(fds[1], F_GETPIPE_SZ), kPipeBytes);
  const std::string answer(300 * 1024, 'x');
  // Sent on another thread so it can be timed. If send is still running after 10 seconds, it
  // waited for a reader, and the reads below then unblock it.
  auto sent = std::async(std::launch::async, [&] { return writer.send(answer); });
  const bool whole = sent.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  std::string got;
  char buf[65536];
  // Read until the answer and its line feed have all arrived, or the pipe reports end of file or
  // an error.
  while (got.size() < answer.size() + 1) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  // get() comes after the reads, so a send that blocked has been let go before the test waits on
  // it.
  EXPECT_TRUE(sent.get());
  EXPECT_TRUE(whole) << "the writer waited for the reader";
  EXPECT_EQ(got, answer + "\n");
  close(fds[0]);
  close(fds[1]);
}

TEST(RawProtocol, DeepNestingIsUnparsable) {
  // Builds a ping whose params hold `depth` empty arrays nested in one another.
  auto nested = [](int depth) {
    std::string s = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":)";
    s += std::string(depth, '[') + std::string(depth, ']') + "}}";
    return s;
  };
  // The params object is level 2, so 126 arrays inside it reach level 128.
  RunResult r = run_mcp({"--db", ":memory:"},
                        kInit + "\n" + nested(126) + "\n" + nested(127) + "\n" + nested(200000) +
                            "\n" + ping("2") + "\n");
  // Three lines: the initialize answer, pong 1 from the 126-deep request, and pong 2. The 127-deep
  // and 200000-deep requests, though also id 1, are dropped unanswered without ending the session.
  auto out = lines_of(r.out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1], pong("1"));
  EXPECT_EQ(out[2], pong("2"));
  EXPECT_EQ(r.status, 0);
}

TEST(RawProtocol, ToolsListTwiceIsTheSame) {
  // The second request reuses id 1 and adds a cursor. The server returns the same full list, so
  // the two answer lines must match byte for byte.
  RunResult r = run_mcp({"--db", ":memory:"},
                        kInit + "\n" + R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\n" +
                            R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"cursor":"x"}})" "\n");
  auto out = lines_of(r.out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1], out[2]);
  auto list = parse_json(out[1]);
  ASSERT_TRUE(list);
  // All 11 tools come in one answer, with no nextCursor to ask for more.
  EXPECT_EQ((*list)["result"]["tools"].size(), 11u);
  EXPECT_FALSE((*list)["result"].contains("nextCursor"));
}

TEST(ClientActor, NameCleaning) {
  // Each row pairs a client name from initialize with the actor string made from it. Line feeds,
  // tabs and runs of blanks become one blank, and the ends are trimmed. Some control bytes are
  // dropped without a blank. At most 64 characters are kept, and a name left empty, or one not
  // given, becomes "unknown".
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"Claude Desktop", "agent:Claude Desktop"},
      {"a\n\tb", "agent:a b"},
      {"  spaced   out  ", "agent:spaced out"},
      {std::string(100, 'x'), "agent:" + std::string(64, 'x')},
      {std::string(63, 'x') + " yz", "agent:" + std::string(63, 'x')},
      {std::string(70, '\xC3') , "agent:" + [] {  // invalid bytes count as one character each
         std::string s;
         for (int i = 0; i < 64; ++i) s += "\xEF\xBF\xBD";
         return s;
       }()},
      {"  ", "agent:unknown"},
      {"\x01\x02", "agent:unknown"},
      {"", "agent:unknown"},
      {std::nullopt, "agent:unknown"},
      {"\xC2\xA0" "A\xE3\x80\x80" "B\xC2\x85", "agent:A B"},
      {"a\x7F" "b\xC2\x9F" "c", "agent:abc"},
      {"\xE5\x8A\xA9\xE6\x89\x8B", "agent:\xE5\x8A\xA9\xE6\x89\x8B"},
  };
  for (const auto& [name, actor] : cases) EXPECT_EQ(client_actor(name), actor) << name.value_or("<none>");
}

TEST(ClientActor, NegotiationInProcess) {
  // The negotiation takes the params value directly. A known version is kept, while an unknown
  // version and params that are not an object both get the fallback.
  EXPECT_EQ(negotiate_protocol_version(json{{"protocolVersion", "2025-11-25"}}), "2025-11-25");
  EXPECT_EQ(negotiate_protocol_version(json{{"protocolVersion", "2025-11-26"}}), "2026-07-28");
  EXPECT_EQ(negotiate_protocol_version(json::array()), "2026-07-28");
}

// ---- The bounded queue of calls ----------------------------------------------------------------

// Writes all of `text` to `fd` (blocking), counting what is written as it goes.
void write_all(int fd, const std::string& text, std::atomic<std::size_t>& written) {
  // Writes in pieces of at most 4096 bytes and publishes the running total after each, so the test
  // can see how far the client got while the session is not reading. A failed or zero-length write
  // ends the loop early.
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, std::min<std::size_t>(text.size() - done, 4096));
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
    written = done;
  }
}

TEST(BoundedQueue, ReadingStopsWhileTheQueueIsFullAndResumesWithNothingDropped) {
  // How many calls may wait behind the running one.
  constexpr std::size_t kMaxWaiting = 4;
  // Enough calls that the input far outgrows what a pipe and the session's read buffer hold, so a
  // session that kept reading would have taken in more than half of it.
  constexpr int kCalls = 3000;
  int in[2], out[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);

  auto worker = Worker::start(kMaxWaiting);
  ASSERT_TRUE(worker);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  SessionConfig config;
  config.in_fd = in[0];
  config.out_fd = out[1];
  // The "hold" call blocks on the shared future until the test releases it. Every other call
  // echoes its n argument, so the answers show their order. The hold call has no n and gets -1.
  config.execute = [&](const std::string&, const std::string& name, const json& args) -> CallResult {
    if (name == "hold") released.wait();  // the first call runs until the test lets it go
    return CallAnswer{json{{"n", args.value("n", -1)}}, false};
  };

  // The client: the handshake, one call that holds the worker, then calls back to back (far
  // more than the pipe and the reader's buffer take in).
  std::string input = kInit + "\n" + call_line(1, "hold", "{}") + "\n";
  for (int i = 2; i <= kCalls; ++i) input += call_line(i, "echo", R"({"n":)" + std::to_string(i) + "}") + "\n";
  std::atomic<std::size_t> written{0};
  // Closing the write end after the last byte gives the session end of input, which is what ends
  // run_session.
  std::thread client([&] {
    write_all(in[1], input, written);
    ::close(in[1]);
  });
  std::string output;
  // Answers are read concurrently; otherwise the session would block writing 3000 answers into a
  // full pipe.
  std::thread answers([&] {
    char buf[65536];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) output.append(buf, static_cast<std::size_t>(n));
  });
  std::optional<std::string> failure;
  std::thread session([&] { failure = run_session(**worker, config); });

  // The queue fills up to its bound, and the session then leaves the rest of the input unread.
  for (int i = 0; i < 500 && (*worker)->most_waiting() < kMaxWaiting; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Up to five seconds are allowed for the waiting count to reach exactly the bound.
  EXPECT_EQ((*worker)->most_waiting(), kMaxWaiting);
  // The extra 100 ms gives a session that wrongly kept reading time to take in more input before
  // the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LT(written.load(), input.size() / 2) << "the session kept reading while its queue was full";

  // Once the hold call returns, the queue drains and the session reads again. The client's write
  // then completes and closes stdin, and the session ends; the joins follow that order.
  release.set_value();
  client.join();
  session.join();
  ::close(out[1]);
  // Joined only after the write end was closed, since this reader stops only at end of file.
  answers.join();
  ::close(in[0]);
  ::close(out[0]);
  EXPECT_EQ(failure, std::nullopt);
  // The count still equals the bound after the whole backlog was worked off.
  EXPECT_EQ((*worker)->most_waiting(), kMaxWaiting);

  // Every call is answered once, in the order sent.
  std::vector<std::string> lines = lines_of(output);
  // One line per call plus the initialize answer, so a dropped or duplicated answer changes the
  // count.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kCalls) + 1);
  for (int i = 1; i <= kCalls; ++i) {
    auto answer = parse_json(lines[static_cast<std::size_t>(i)]);
    ASSERT_TRUE(answer) << lines[static_cast<std::size_t>(i)];
    ASSERT_EQ((*answer)["id"], i);
    // Call 1 is the hold call, whose result carries n = -1, so only the echo calls are checked for
    // n.
    if (i > 1) {
      ASSERT_EQ((*answer)["result"]["structuredContent"]["n"], i);
    }
  }
}

TEST(BoundedQueue, ACancelledCallMakesRoom) {
  // A worker whose queue has room for one waiting job.
  auto worker = Worker::start(1);
  ASSERT_TRUE(worker);
  std::promise<void> release, started;
  std::shared_future<void> released = release.get_future().share();
  std::vector<std::string> ran;
  std::mutex ran_mutex;
  auto job = [&](std::string name) {
    // Each job records its name when it runs. The "running" job first signals that it has started,
    // then blocks until released, keeping the worker busy.
    return [&, name](std::uint64_t) {
      if (name == "running") {
        started.set_value();
        released.wait();
      }
      std::lock_guard lock(ran_mutex);
      ran.push_back(name);
    };
  };
  (*worker)->post("1", job("running"));
  // Waiting for the start makes sure job 1 has left the queue, so job 2 takes the single waiting
  // place.
  started.get_future().wait();
  (*worker)->post("2", job("cancelled"));  // waits: the queue is now full
  std::atomic<bool> posted{false};
  // This post must block, since job 2 holds the only place.
  std::thread third([&] {
    (*worker)->post("3", job("third"));
    posted = true;
  });
  // 50 ms gives a post that wrongly did not wait time to return and set the flag.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(posted.load());
  (*worker)->cancel("2");
  // Cancelling job 2 frees its place, which lets post 3 return.
  third.join();
  EXPECT_TRUE(posted.load());
  release.set_value();
  (*worker)->finish();
  // The cancelled job never ran, and the third job ran after the first was released; after finish
  // both are recorded.
  EXPECT_EQ(ran, (std::vector<std::string>{"running", "third"}));
}

}  // namespace
}  // namespace qmcp::testing
