// What tools/list shows: the eleven tools in order, with schemas, descriptions and hints equal
// to the reviewed copy in testdata/tools_list.json, and the answer's text byte for byte equal to
// testdata/tools_list.golden.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "golden_test_support.hpp"
#include "jsonio.hpp"
#include "test_support.hpp"
#include "tools.hpp"

namespace qmcp::testing {
namespace {

json fixture() {
  std::ifstream f(std::string(QUILLARY_MCP_TESTDATA) + "/tools_list.json");
  std::stringstream ss;
  ss << f.rdbuf();
  return json::parse(ss.str());
}

// The program's answer line to tools/list (id 1), as it wrote it, without its newline.
std::string tools_list_line() {
  RunResult r = run_mcp({"--db", ":memory:"},
                        initialize_line() + "\n" + R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\n");
  auto nl = r.out.find('\n');
  EXPECT_NE(nl, std::string::npos) << r.out;
  if (nl == std::string::npos) return "";
  return r.out.substr(nl + 1, r.out.find('\n', nl + 1) - nl - 1);
}

TEST(Catalogue, ToolsListMatchesTheReviewedCopy) {
  const std::string line = tools_list_line();
  // Protocol records keep their field order; the schemas inside are sorted.
  EXPECT_TRUE(line.starts_with(
      R"({"jsonrpc":"2.0","id":1,"result":{"tools":[{"name":"get_overview","title":"Planner overview","description":"Start here.)"))
      << line.substr(0, 200);
  EXPECT_NE(line.find(R"("inputSchema":{"additionalProperties":false,"properties":{},"type":"object"},"annotations":{"title":"Planner overview","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}})"),
            std::string::npos);
  auto answer = parse_json(line);
  ASSERT_TRUE(answer);
  const json& tools = (*answer)["result"]["tools"];
  const json expected = fixture();
  ASSERT_EQ(tools.size(), expected.size());
  for (std::size_t i = 0; i < tools.size(); ++i)
    EXPECT_EQ(tools[i], expected[i]) << expected[i]["name"];
}

// Clients may cache the list or compare it by its text, so its bytes stay as they are: member
// order, escapes and spacing included. The golden file is the whole answer line.
TEST(Catalogue, ToolsListAnswerKeepsItsExactText) {
  const std::string line = tools_list_line();
  ASSERT_FALSE(line.empty());
  quillary::testing::expect_golden_text(line + "\n",
                                        std::string(QUILLARY_MCP_TESTDATA) + "/tools_list.golden");
}

TEST(Catalogue, OrderHintsAndSchemaShape) {
  const std::vector<std::string> order = {"get_overview", "get_day",      "list_tasks",
                                          "search",       "add_tasks",    "update_tasks",
                                          "delete_tasks", "write_note",   "list_routines",
                                          "save_routine", "delete_routine"};
  json records = tool_records();
  ASSERT_EQ(records.size(), order.size());
  int read_only = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const json& t = records[i];
    EXPECT_EQ(t["name"], order[i]);
    EXPECT_EQ(t["annotations"]["openWorldHint"], false);
    EXPECT_EQ(t["annotations"]["title"], t["title"]);
    EXPECT_FALSE(t.contains("outputSchema"));
    read_only += t["annotations"]["readOnlyHint"].get<bool>();
    // Every object schema, item schemas included, is closed and lists its properties.
    std::function<void(const json&)> check = [&](const json& s) {
      if (s.value("type", json()) == "object") {
        EXPECT_EQ(s["additionalProperties"], false) << t["name"];
        EXPECT_TRUE(s["properties"].is_object()) << t["name"];
        for (auto& [k, v] : s["properties"].items()) check(v);
      }
      if (s.contains("items")) check(s["items"]);
    };
    check(t["inputSchema"]);
  }
  EXPECT_EQ(read_only, 5);
  EXPECT_EQ(find_tool("get_day")->name, "get_day");
  EXPECT_EQ(find_tool("Get_day"), nullptr);
}

}  // namespace
}  // namespace qmcp::testing
