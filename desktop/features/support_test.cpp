/*
 * Exercises the support feature end to end: address rules, configuration from plugins and the
 * environment, day-number conversions, firstSeen parsing, and the state file's merge and write
 * behaviour. SupportFixture points a SupportState at a scratch folder and supplies a settable
 * clock and a recording link opener. Timing-sensitive expectations compare file modification times
 * to prove that no write happened. The last test forks two writers to show the file stays parsable
 * under concurrent replacement.
 */
#include "features/support.hpp"

#include <sys/wait.h>

#include <sstream>

#include "features/test_support.hpp"

namespace quillary::desktop {
namespace {

using namespace testing;
using namespace std::chrono;

// The fixture's default today; most day arithmetic in these tests is an offset from it.
const int64_t kMar10 = days_from_civil(2026, 3, 10);

TEST(SupportConfig, AddressRules) {
  // Each pair is an address and whether it passes. Empty authorities, "@", a leading ":", scheme
  // case, ASCII and non-ASCII spaces, DEL and a C1 control are all rejected.
  const std::pair<const char*, bool> cases[] = {
      {"https://vorn.example/support", true},
      {"https://vorn.example", true},
      {"https://vorn.example:8443/x?y#z", true},
      {"https://", false},
      {"https:///path", false},
      {"https://?q", false},
      {"https://user@vorn.example/", false},
      {"https://:443/", false},
      {"http://vorn.example/", false},
      {"HTTPS://vorn.example/", false},
      {"https://vorn.example/a b", false},
      {"https://vorn.example/a\tb", false},
      {"https://vorn.example/\u00a0", false},
      {"https://vorn.example/\u3000", false},
      {"https://vorn.example/\x7f", false},
      {"https://vorn.example/\u0085", false},
      {"mailto:x@y", false},
  };
  for (auto [url, ok] : cases) EXPECT_EQ(support_url_accepted(url), ok) << url;
}

TEST(SupportConfig, FromPluginsAndHome) {
  // Wraps any JSON value as family.supportUrl, so non-string values such as 5 can be tried.
  const auto plugins = [](nlohmann::json url) { return nlohmann::json{{"family", {{"supportUrl", url}}}}; };
  const fs::path data = "/home/u/.local/share";
  // The leading ideographic space and the trailing newline are trimmed away before the check.
  auto on = support_config_from(plugins(" \u3000https://vorn.example/s\n"), "/home/u", data);
  ASSERT_TRUE(on);
  EXPECT_EQ(on->url, "https://vorn.example/s");
  EXPECT_EQ(on->family_folder, fs::path("/home/u/.local/share/com.vorn.family"));

  // The shipped configuration has an empty address, so support is off; the other plugin entries
  // are ignored.
  const nlohmann::json shipped = nlohmann::json::parse(
      R"({"family":{"supportUrl":""},"updater":{"endpoints":[],"pubkey":"","requireSignedVersion":true}})");
  EXPECT_FALSE(support_config_from(shipped, "/home/u", data));
  EXPECT_FALSE(support_config_from(plugins("https://vorn.example/s"), std::nullopt, data));
  EXPECT_FALSE(support_config_from(plugins("https://vorn.example/s"), "", data));
  EXPECT_FALSE(support_config_from(plugins(5), "/home/u", data));
  // family must be an object; a bare string there turns support off.
  EXPECT_FALSE(support_config_from(nlohmann::json{{"family", "https://vorn.example/"}}, "/home/u", data));
  EXPECT_FALSE(support_config_from(nlohmann::json::array(), "/home/u", data));
}

TEST(SupportConfig, TheFamilyFolderIsInTheXdgDataFolder) {
  const nlohmann::json plugins{{"family", {{"supportUrl", "https://vorn.example/s"}}}};
  struct Case {
    const char* data_home;  // nullptr = unset
    fs::path folder;
  };
  // A relative XDG_DATA_HOME gives the same folder as an unset one.
  for (const Case& c : {Case{nullptr, "/home/u/.local/share/com.vorn.family"},
                        Case{"/xdg/data", "/xdg/data/com.vorn.family"},
                        Case{"relative", "/home/u/.local/share/com.vorn.family"}}) {
    ScopedEnv home("HOME", "/home/u");
    ScopedEnv data("XDG_DATA_HOME", c.data_home);
    auto on = support_config_from_env(plugins);
    ASSERT_TRUE(on);
    EXPECT_EQ(on->family_folder, c.folder);
  }
  // Without HOME support is off, even when the data folder is known.
  ScopedEnv home("HOME", nullptr);
  ScopedEnv data("XDG_DATA_HOME", "/xdg/data");
  EXPECT_FALSE(support_config_from_env(plugins)) << "no HOME: support is off";
}

TEST(SupportDays, CivilConversionsAndTheUtcDay) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  // The round trip covers negative days, a leap day and a far future day.
  for (int64_t n : {-800000, -1, 0, 59, 11016, 20522, 2932896}) {
    const CivilDate c = civil_from_days(n);
    EXPECT_EQ(days_from_civil(c.year, c.month, c.day), n);
  }
  EXPECT_EQ(format_day_number(days_from_civil(2025, 3, 7)), "2025-03-07");
  EXPECT_EQ(format_day_number(days_from_civil(12345, 12, 31)), "12345-12-31");

  // 23:30 on 10 March in a zone five hours behind UTC is already 11 March.
  const auto evening = sys_days{year{2026} / 3 / 10} + hours{23} + minutes{30} + hours{5};
  EXPECT_EQ(utc_day_number(evening), kMar10 + 1);
  // An instant before 1970 clamps to day 0.
  EXPECT_EQ(utc_day_number(sys_days{year{1969} / 12 / 31} + hours{12}), 0);
}

TEST(SupportState, FirstSeenValidity) {
  // "2024-02-29" is a leap day, but "2025-02-29" is not a real date. The full-width first
  // character takes several bytes, so that string fails the 10-byte length check.
  const std::pair<nlohmann::json, bool> cases[] = {
      {"2026-03-10", true},  {"2024-02-29", true},  {"2026-02-30", false}, {"2025-02-29", false},
      {"2026-00-10", false}, {"2026-13-10", false}, {"2026-03-00", false}, {"2026-3-10", false},
      {"20260310", false},   {"2026/03/10", false}, {" 2026-03-1", false}, {20260310, false},
      {nullptr, false},      {"２026-03-10", false},
  };
  for (const auto& [v, valid] : cases) {
    auto st = parse_family_state(nlohmann::json{{"firstSeen", v}});
    EXPECT_EQ(st.first_day.has_value(), valid) << v.dump();
  }
  EXPECT_EQ(parse_family_state(nlohmann::json{{"firstSeen", "2026-03-10"}}).first_day, kMar10);
  // Only the JSON value true dismisses.
  for (const auto& v : {nlohmann::json("true"), nlohmann::json(1), nlohmann::json(nullptr)}) {
    EXPECT_FALSE(parse_family_state(nlohmann::json{{"supportDismissed", v}}).dismissed) << v.dump();
  }
  EXPECT_TRUE(parse_family_state(nlohmann::json{{"supportDismissed", true}}).dismissed);
}

// The lambdas capture this, so a fixture must stay where it was built. The clock reads the today
// member, and the opener records every URL and fails with opener_error when it is set.
struct SupportFixture {
  ScratchDir dir;
  fs::path folder = dir / "home" / ".local" / "share" / "com.vorn.family";
  fs::path file = folder / "state.json";
  int64_t today = kMar10;
  std::vector<std::string> opened;
  std::optional<std::string> opener_error;
  SupportState state;

  SupportFixture() {
    state.config = SupportConfig{"https://vorn.example/support", folder};
    state.today = [this] { return today; };
    state.open_link = [this](const std::string& url) -> std::expected<void, std::string> {
      opened.push_back(url);
      if (opener_error) return std::unexpected(*opener_error);
      return {};
    };
  }
  // Parses the file so comparisons ignore layout.
  nlohmann::json state_json() const { return nlohmann::json::parse(slurp(file)); }
};

TEST(SupportState, FirstStartRecordsTodayAndTheDueRuleCountsFourteenDays) {
  SupportFixture f;
  std::ostringstream log;
  record_first_day(f.state, log);
  EXPECT_EQ(log.str(), "");
  // The first write holds only firstSeen, is pretty-printed with a final line feed, and gets mode
  // 0600.
  EXPECT_EQ(slurp(f.file), "{\n  \"firstSeen\": \"2026-03-10\"\n}\n");
  EXPECT_EQ(mode_of(f.file), 0600u);
  EXPECT_EQ(support_status(f.state), nlohmann::ordered_json::parse(R"({"configured":true,"due":false})"));
  // The prompt is due at exactly 14 days: day 13 is not due, day 14 is.
  f.today = kMar10 + 13;
  EXPECT_EQ(support_status(f.state)["due"], false);
  f.today = kMar10 + 14;
  EXPECT_EQ(support_status(f.state)["due"], true);

  // A later start with a valid first day touches nothing, even an earlier "today".
  const auto before = fs::last_write_time(f.file);
  f.today = kMar10 - 5;
  record_first_day(f.state, log);
  EXPECT_EQ(fs::last_write_time(f.file), before);
  EXPECT_EQ(f.state_json()["firstSeen"], "2026-03-10");
}

TEST(SupportState, MergeKeepsOtherMembersAndWritesOnlyOnChange) {
  SupportFixture f;
  // Unusual layout and a foreign member: left byte for byte when nothing changes.
  const std::string original = "{\"zeta\":[1,2],  \"firstSeen\":\"2026-03-01\",\"supportDismissed\":true,\"alpha\":{}}";
  spit(f.file, original);
  // The stored day, 2026-03-01, is already earlier than kMar10, and the file is already dismissed,
  // so nothing changes and nothing is written.
  ASSERT_TRUE(update_support_state(f.folder, true, kMar10, true));
  EXPECT_EQ(slurp(f.file), original);

  // Recording an earlier day moves the first day back; other members survive, sorted.
  ASSERT_TRUE(update_support_state(f.folder, true, days_from_civil(2026, 2, 20), false));
  EXPECT_EQ(slurp(f.file),
            "{\n  \"alpha\": {},\n  \"firstSeen\": \"2026-02-20\",\n  \"supportDismissed\": true,\n  \"zeta\": [\n"
            "    1,\n    2\n  ]\n}\n");

  // An invalid stored day stays as it is when not recording; a string "true" is not dismissed.
  spit(f.file, "{\"firstSeen\": \"2026-02-30\", \"supportDismissed\": \"true\"}");
  // The dismissal changes, so the file is written, but the invalid day string is carried over
  // unchanged.
  ASSERT_TRUE(update_support_state(f.folder, false, kMar10, true));
  EXPECT_EQ(f.state_json(), nlohmann::json::parse(R"({"firstSeen":"2026-02-30","supportDismissed":true})"));
  // ... and is replaced by today when recording.
  ASSERT_TRUE(update_support_state(f.folder, true, kMar10, false));
  EXPECT_EQ(f.state_json()["firstSeen"], "2026-03-10");

  // A file that is not an object is replaced by one holding only the program's members.
  for (const char* bad : {"[1]", "{oops", "\xFF\xFE"}) {
    spit(f.file, bad);
    ASSERT_TRUE(update_support_state(f.folder, true, kMar10, false));
    EXPECT_EQ(slurp(f.file), "{\n  \"firstSeen\": \"2026-03-10\"\n}\n") << bad;
  }
  // No temporary file is left beside state.json.
  EXPECT_EQ(listing(f.folder), std::vector<std::string>{"state.json"});
}

TEST(SupportState, AFutureFirstDayIsKeptAndNeverDueBeforeItsFourteenDays) {
  SupportFixture f;
  spit(f.file, "{\"firstSeen\":\"2026-04-01\"}");
  std::ostringstream log;
  record_first_day(f.state, log);
  // A valid stored day, even a future one, means nothing is written.
  EXPECT_EQ(slurp(f.file), "{\"firstSeen\":\"2026-04-01\"}");
  EXPECT_EQ(support_status(f.state)["due"], false);
  // Fourteen days after 2026-04-01, so it is due.
  f.today = days_from_civil(2026, 4, 15);
  EXPECT_EQ(support_status(f.state)["due"], true);
}

TEST(SupportCommands, DismissOpenAndTheShippedConfiguration) {
  SupportFixture f;
  // The file's first day is 2026-01-01, 68 days before kMar10, so the prompt is due at once.
  spit(f.file, "{\"firstSeen\":\"2026-01-01\",\"other\":\"app\"}");
  EXPECT_EQ(support_status(f.state)["due"], true);
  auto d = support_dismiss(f.state);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, nlohmann::ordered_json::parse(R"({"configured":true,"due":false})"));
  EXPECT_EQ(f.state_json(), nlohmann::json::parse(R"({"firstSeen":"2026-01-01","other":"app","supportDismissed":true})"));
  // Dismissing again writes nothing; a poisoned lock is used all the same.
  const auto before = fs::last_write_time(f.file);
  // The file is already dismissed, so no write follows, and the poisoned lock does not stop the
  // command.
  f.state.lock.poison();
  ASSERT_TRUE(support_dismiss(f.state));
  EXPECT_EQ(fs::last_write_time(f.file), before);

  auto o = support_open(f.state);
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->is_null());
  EXPECT_EQ(f.opened, std::vector<std::string>{"https://vorn.example/support"});
  f.opener_error = "no browser";
  auto failed = support_open(f.state);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "io");
  EXPECT_EQ(failed.error().message, "no browser");

  // A default SupportState has no config. It shares the opener, but the count of two (one success,
  // one failure) shows neither command calls it.
  SupportState shipped;
  shipped.open_link = f.state.open_link;
  EXPECT_EQ(support_status(shipped).dump(), R"({"configured":false,"due":false})");
  for (auto* cmd : {&support_dismiss, &support_open}) {
    auto r = (*cmd)(shipped);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "not_implemented");
    EXPECT_EQ(r.error().message, "Support Vorn is not configured (plugins.family)");
  }
  EXPECT_EQ(f.opened.size(), 2u);
}

TEST(SupportCommands, AFailedWriteIsReportedAndLeavesTheOldFile) {
  SupportFixture f;
  // The family folder's place is taken by a file: the folder cannot be created.
  spit(f.folder, "not a folder");
  std::ostringstream log;
  record_first_day(f.state, log);
  EXPECT_TRUE(log.str().starts_with("[quillary] support: ")) << log.str();
  // Only the fixed prefix and the closing parenthesis of the system text are checked.
  EXPECT_TRUE(log.str().ends_with(")\n")) << log.str();
  auto r = support_dismiss(f.state);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "io");
  EXPECT_EQ(slurp(f.folder), "not a folder");
  // No readable file means no first day, so the prompt is not due.
  EXPECT_EQ(support_status(f.state)["due"], false);
}

TEST(SupportState, TwoProcessesWritingAtOnceLeaveAParsableFile) {
  SupportFixture f;
  fs::create_directories(f.folder);
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = ::fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      // Every call moves the first day back, so every call writes; the last one dismisses.
      bool ok = true;
      // Child c records kMar10 - 2i - c, so each call moves the day back and writes. Even offsets
      // come from child 0 and odd ones from child 1. The final call of each child dismisses and
      // records a day no later than kMar10 - 398.
      for (int i = 0; i < 200; ++i) ok &= static_cast<bool>(update_support_state(f.folder, true, kMar10 - 2 * i - c, i == 199));
      ::_exit(ok ? 0 : 1);
    }
  }
  int parsed = 0;
  // The parent reads while the children write; every file it finds must parse as an object.
  for (int i = 0; i < 200; ++i) {
    if (fs::exists(f.file)) {
      EXPECT_TRUE(read_json_object_file(f.file).has_value());
      ++parsed;
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit status 0 means every update in that child succeeded.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto st = read_support_state(f.folder);
  ASSERT_TRUE(st.first_day);
  // Either child's last write holds a day at or before kMar10 - 398, inside this bound, and sets
  // dismissed.
  EXPECT_LE(*st.first_day, kMar10 - 396);
  EXPECT_TRUE(st.dismissed);
  EXPECT_EQ(listing(f.folder), std::vector<std::string>{"state.json"});
}

}  // namespace
}  // namespace quillary::desktop
