// The contract scripts of web/tests/contract, run through the dispatcher. The page's in-browser
// mock core runs the same files (web/src/mock/contract.test.ts); both must give the recorded
// answers, so the mock cannot drift from this core unnoticed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quillary/dispatch.hpp"
#include "quillary/json.hpp"
#include "quillary/store.hpp"

using namespace quillary;
using nlohmann::json;

namespace {

// Climbs three levels from this source file's own path (core/src to the repository root) and then
// down into web/tests/contract, so the scripts are found wherever the build runs from.
std::filesystem::path contract_dir() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "web" / "tests" / "contract";
}

// Generated ids become <id:N> by first appearance; argument-reader messages are not compared
// (the mock reports its validator's text there).
class Masker {
 public:
  // Array elements inherit the parent's key, so a list held under "id" is masked element by
  // element, while each object member is masked under its own key; an object is rewritten only
  // after its members are masked.
  json mask(const json& value, const std::string& key = "") {
    if (value.is_array()) {
      json out = json::array();
      for (const auto& v : value) out.push_back(mask(v, key));
      return out;
    }
    if (value.is_object()) {
      json out = json::object();
      for (const auto& [k, v] : value.items()) out[k] = mask(v, k);
      if (out.contains("code") && out["code"] == "invalid_args" && out.contains("message") && out["message"].is_string()) {
        out["message"] = "<args message>";
      }
      return out;
    }
    // Only a string of exactly twelve letters, digits, '_' or '-' under one of these four keys
    // counts as generated; other values pass through unchanged.
    if (value.is_string() && (key == "id" || key == "batchId" || key == "entityId" || key == "sourceRef")) {
      const std::string text = value.get<std::string>();
      static const std::regex generated("^[A-Za-z0-9_-]{12}$");
      if (std::regex_match(text, generated)) {
        auto it = ids_.find(text);
        // Numbering follows first appearance: the first new id becomes <id:1>, the next distinct
        // one <id:2>, and a repeat of the first maps back to <id:1>.
        if (it == ids_.end()) it = ids_.emplace(text, "<id:" + std::to_string(ids_.size() + 1) + ">").first;
        return it->second;
      }
    }
    return value;
  }

 private:
  // Maps each id already seen to its placeholder; its size plus one gives the next number.
  std::map<std::string, std::string> ids_;
};

// Reads "YYYY-MM-DD HH:MM:SS", e.g. "2026-03-10 09:30:00"; any field the text does not supply
// stays 0.
LocalDateTime parse_now(const std::string& text) {
  LocalDateTime t;
  int y = 0;
  unsigned mo = 0, d = 0, h = 0, mi = 0, s = 0;
  std::sscanf(text.c_str(), "%d-%u-%u %u:%u:%u", &y, &mo, &d, &h, &mi, &s);
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  return t;
}

std::vector<std::filesystem::path> scripts() {
  std::vector<std::filesystem::path> out;
  // A missing folder gives an empty list, which ScriptsArePresent then reports, rather than an
  // error here.
  if (!std::filesystem::exists(contract_dir())) return out;
  for (const auto& entry : std::filesystem::directory_iterator(contract_dir())) {
    if (entry.path().extension() == ".json") out.push_back(entry.path());
  }
  // Sorting keeps the test order stable whatever order the directory lists them in.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

class Contract : public ::testing::TestWithParam<std::filesystem::path> {};

TEST(ContractFiles, ScriptsArePresent) {
  EXPECT_FALSE(scripts().empty()) << "no contract scripts in " << contract_dir();
}

TEST_P(Contract, GivesTheRecordedAnswers) {
  const auto& file = GetParam();
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const json script = json::parse(text.str());
  ASSERT_TRUE(script.contains("expected")) << "no recorded answers";
  auto store = open_memory_store(parse_now(script["now"].get<std::string>()));
  ASSERT_TRUE(store) << store.error().message;

  json got = json::array();
  for (const auto& call : script["calls"]) {
    const json params = call.contains("params") ? call["params"] : json();
    auto r = dispatch(*store, call["method"].get<std::string>(), params);
    // Wraps each answer in the same shape the script's "expected" array records: a result, or an
    // error's code and message.
    got.push_back(r ? json{{"result", *r}} : json{{"error", {{"code", r.error().code}, {"message", r.error().message}}}});
  }
  // Each side gets its own Masker so that numbering restarts at 1 for both; ids that appear in the
  // same order then mask identically.
  got = Masker().mask(got);
  const json expected = Masker().mask(script["expected"]);
  ASSERT_EQ(got.size(), expected.size()) << "one recorded answer per call";
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(dump_json(got[i]), dump_json(expected[i])) << "call " << i << ": " << script["calls"][i]["method"];
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, Contract, ::testing::ValuesIn(scripts()), [](const auto& info) {
  std::string name = info.param.stem().string();
  // Test names may only hold letters, digits and '_', so a stem like "tasks-basic" becomes
  // "tasks_basic".
  for (auto& c : name) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});
