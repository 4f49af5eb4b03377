// Opening links (the scheme check before the system sees anything) and the title-bar action.
#include <gtest/gtest.h>

#include "shell/links.hpp"

namespace quillary::desktop {
namespace {

// Stands in for the system opener. It records every text it is handed, then answers with `failure`
// when that is set and with success otherwise, so tests can check what reached the system and what
// never did.
class RecordingOpener : public Opener {
 public:
  std::expected<void, OpenFailure> open_url(const std::string& url) override {
    opened.push_back(url);
    if (failure) return std::unexpected(*failure);
    return {};
  }
  Result<void> reveal(const std::filesystem::path&) override { return {}; }
  std::vector<std::string> opened;
  std::optional<OpenFailure> failure;
};

TEST(OpenExternalLink, OnlyWebAndMailSchemesReachTheSystemUnchanged) {
  // Schemes in any letter case and a bare "mailto:" are all accepted, and each must reach the
  // opener exactly as written, with no lowercasing or trimming.
  for (const char* link : {"https://example.org/a?b#c", "HTTPS://x", "Http://x", "mailto:someone@example.org",
                           "MAILTO:x", "mailto:"}) {
    RecordingOpener opener;
    EXPECT_TRUE(open_external_link(link, opener)) << link;
    EXPECT_EQ(opener.opened, std::vector<std::string>{link});
  }
}

TEST(OpenExternalLink, OtherLinksAreRefusedWithTheLinkInTheMessage) {
  // These cover a leading space, no colon, an empty text, a scheme that only starts like http, and
  // schemes that are not web or mail. Each is refused with the link in the message, and the
  // opener's record stays empty.
  for (const char* link : {"javascript:alert(1)", "file:///etc/passwd", "tel:123", " https://x", "https", "",
                           "ftp://x", "data:text/html,x", "httpx://y", "htt\xc3\xa9://y"}) {
    RecordingOpener opener;
    auto r = open_external_link(link, opener);
    ASSERT_FALSE(r) << link;
    EXPECT_EQ(r.error(), std::string("not a web or mail link: ") + link);
    EXPECT_TRUE(opener.opened.empty()) << "the system never sees " << link;
  }
}

TEST(OpenExternalLink, TheSystemsRefusals) {
  RecordingOpener opener;
  opener.failure = Opener::OpenFailure::invalid_url;
  // The space in the host does not matter to the scheme check, so this failure comes from the
  // opener's invalid_url answer and its fixed message.
  EXPECT_EQ(open_external_link("https://exa mple.org", opener).error(), "not a valid URL");
  opener.failure = Opener::OpenFailure::refused;
  EXPECT_EQ(open_external_link("mailto:x", opener).error(), "could not open mailto:x");
}

TEST(TitlebarAction, ChoiceFromThePreference) {
  struct Case {
    std::optional<std::string> action;
    bool legacy;
    TitlebarAction expected;
  };
  // Matching is exact and case-sensitive, so "none" and "" both toggle. A present text always wins
  // over the legacy flag, as the "None" with true row shows.
  for (const auto& c : std::vector<Case>{
           {"None", false, TitlebarAction::none},
           {"None", true, TitlebarAction::none},
           {"Minimize", false, TitlebarAction::minimize},
           {"Maximize", true, TitlebarAction::toggle},
           {"Fill", false, TitlebarAction::toggle},
           {"none", false, TitlebarAction::toggle},
           {"", false, TitlebarAction::toggle},
           {std::nullopt, true, TitlebarAction::minimize},
           {std::nullopt, false, TitlebarAction::toggle},
       }) {
    EXPECT_EQ(choose_titlebar_action({c.action, c.legacy}), c.expected) << c.action.value_or("(absent)") << c.legacy;
  }
}

// A window whose maximize, unmaximize and minimize flip public flags. `query_fails` makes
// is_maximized return an error, and `fails` makes every action return a fixed message that the
// runner must pass through unchanged.
class ToggleWindow : public Window {
 public:
  const std::string& label() const override { return label_; }
  Result<bool> is_visible() const override { return true; }
  Result<bool> is_minimized() const override { return minimized; }
  Result<bool> is_maximized() const override {
    if (query_fails) return fail("internal", "no answer");
    return maximized;
  }
  Result<void> maximize() override { return act([&] { maximized = true; }); }
  Result<void> unmaximize() override { return act([&] { maximized = false; }); }
  Result<void> minimize() override { return act([&] { minimized = true; }); }
  Result<void> set_theme(std::optional<Theme>) override { return {}; }
  void emit(std::string_view, const nlohmann::json&) override {}
  template <class F>
  Result<void> act(F f) {
    if (fails) return fail("internal", "the window manager said no");
    f();
    return {};
  }
  bool maximized = false, minimized = false, query_fails = false, fails = false;
  std::string label_ = "main";
};

TEST(TitlebarAction, TogglingMinimizingAndFailures) {
  ToggleWindow w;
  EXPECT_TRUE(run_titlebar_action(w, TitlebarAction::toggle));
  EXPECT_TRUE(w.maximized);
  EXPECT_TRUE(run_titlebar_action(w, TitlebarAction::toggle));
  EXPECT_FALSE(w.maximized);
  EXPECT_TRUE(run_titlebar_action(w, TitlebarAction::none));
  EXPECT_FALSE(w.maximized || w.minimized);

  // The window really is maximized here, yet the query fails. The toggle must therefore treat it
  // as not maximized and maximize it again, rather than unmaximize it.
  w.maximized = true;
  w.query_fails = true;
  EXPECT_TRUE(run_titlebar_action(w, TitlebarAction::toggle));
  EXPECT_TRUE(w.maximized) << "an unanswered query counts as not maximized: maximize";

  EXPECT_TRUE(run_titlebar_action(w, TitlebarAction::minimize));
  EXPECT_TRUE(w.minimized);

  w.fails = true;
  // The window's own error message becomes the runner's failure text, with nothing added.
  EXPECT_EQ(run_titlebar_action(w, TitlebarAction::minimize).error(), "the window manager said no");
}

}  // namespace
}  // namespace quillary::desktop
