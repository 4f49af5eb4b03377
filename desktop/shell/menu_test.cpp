// The menu bar the page sends: reading and checking it, the accelerators shown beside items, the
// enabled states, the shell commands that carry it, and the close handshake.
#include <gtest/gtest.h>

#include "shell/close_handshake.hpp"
#include "shell/menu.hpp"
#include "shell/shell_commands.hpp"

namespace quillary::desktop {
namespace {

using nlohmann::json;

// The About, Edit and Window submenus as the page sends them (English).
json page_menu() {
  // A bar with every item form: an About item with info, actions with and without accelerator and
  // enabled, predefined kinds this platform leaves out, labels that are not ASCII, and a window
  // role. The tests below index into it, so its order matters.
  return json::parse(R"([
    {"id": "menu.about", "label": "About Quillary", "items": [
      {"kind": "predefined", "id": "About", "predefined": "About", "label": "About Quillary",
       "about": {"name": "Quillary", "version": "0.5.0", "credits": "A simple app for daily tasks and notes"}},
      {"kind": "separator"},
      {"kind": "action", "id": "settings.toggle", "label": "Settings…", "accelerator": "CmdOrCtrl+Comma", "enabled": true},
      {"kind": "separator"},
      {"kind": "predefined", "id": "Services", "predefined": "Services", "label": "Services"},
      {"kind": "separator"},
      {"kind": "predefined", "id": "Hide", "predefined": "Hide", "label": "Hide Quillary"},
      {"kind": "predefined", "id": "HideOthers", "predefined": "HideOthers", "label": "Hide Others"},
      {"kind": "predefined", "id": "ShowAll", "predefined": "ShowAll", "label": "Show All"},
      {"kind": "separator"},
      {"kind": "action", "id": "app.quit", "label": "Quit Quillary", "accelerator": "CmdOrCtrl+KeyQ", "enabled": true}
    ]},
    {"id": "menu.edit", "label": "Edit", "items": [
      {"kind": "action", "id": "edit.undo:text", "label": "Undo", "accelerator": "CmdOrCtrl+KeyZ", "enabled": true},
      {"kind": "action", "id": "edit.redo:text", "label": "Redo", "accelerator": "CmdOrCtrl+Shift+KeyZ", "enabled": true},
      {"kind": "separator"},
      {"kind": "predefined", "id": "Cut", "predefined": "Cut", "label": "Cut"},
      {"kind": "predefined", "id": "Copy", "predefined": "Copy", "label": "Copy"},
      {"kind": "predefined", "id": "Paste", "predefined": "Paste", "label": "Paste"},
      {"kind": "predefined", "id": "SelectAll", "predefined": "SelectAll", "label": "Select All"}
    ]},
    {"id": "menu.task", "label": "任务", "items": [
      {"kind": "action", "id": "task.moveUp", "label": "上移", "accelerator": "Alt+ArrowUp", "enabled": false},
      {"kind": "action", "id": "task.toggle", "label": "完成 / 取消完成"}
    ]},
    {"id": "menu.window", "label": "Window", "role": "window", "items": [
      {"kind": "predefined", "id": "Minimize", "predefined": "Minimize", "label": "Minimize"},
      {"kind": "predefined", "id": "Maximize", "predefined": "Maximize", "label": "Zoom"},
      {"kind": "separator"},
      {"kind": "predefined", "id": "BringAllToFront", "predefined": "BringAllToFront", "label": "Bring All to Front"}
    ]}
  ])");
}

// Each submenu's items as short texts: "-" for a separator, the id otherwise.
std::vector<std::vector<std::string>> shape(const MenuBar& bar) {
  // Gives one inner list per submenu in bar order, so a submenu emptied by parsing still shows up
  // as an empty list.
  std::vector<std::vector<std::string>> out;
  for (const auto& sub : bar.submenus) {
    auto& items = out.emplace_back();
    for (const auto& item : sub.items) items.push_back(item.kind == MenuEntry::Kind::separator ? "-" : item.id);
  }
  return out;
}

TEST(MenuBar, ReadsThePagesBarAndLeavesOutWhatThisPlatformLacks) {
  auto bar = parse_menu_bar(page_menu());
  ASSERT_TRUE(bar) << bar.error();
  using V = std::vector<std::string>;
  // In the first submenu, Services, Hide, HideOthers and ShowAll are dropped, and the separators
  // around them collapse to the one before app.quit. In the Window submenu, BringAllToFront goes,
  // which leaves a trailing separator that is then removed.
  EXPECT_EQ(shape(*bar), (std::vector<V>{
                             V{"About", "-", "settings.toggle", "-", "app.quit"},
                             V{"edit.undo:text", "edit.redo:text", "-", "Cut", "Copy", "Paste", "SelectAll"},
                             V{"task.moveUp", "task.toggle"},
                             V{"Minimize", "Maximize"},
                         }));
  // Index 0 is still the About item because nothing before it was dropped. Indexes here count kept
  // items, not the page's positions.
  const auto& about = bar->submenus[0].items[0];
  EXPECT_EQ(about.predefined, PredefinedItem::about);
  ASSERT_TRUE(about.about);
  EXPECT_EQ(about.about->credits, "A simple app for daily tasks and notes");
  EXPECT_EQ(bar->submenus[3].role, Submenu::Role::window);
  // The page's label "Zoom" is kept even though the item is the maximize item: labels are never
  // replaced by the platform's own.
  EXPECT_EQ(bar->submenus[3].items[1].predefined, PredefinedItem::maximize);
  EXPECT_EQ(bar->submenus[3].items[1].label, "Zoom");

  const auto* up = bar->find("task.moveUp");
  ASSERT_TRUE(up);
  EXPECT_EQ(up->label, "上移");
  EXPECT_FALSE(up->enabled);
  EXPECT_EQ(up->accelerator->label, "Alt+↑");
  const auto* toggle = bar->find("task.toggle");
  // task.toggle had no enabled member in the page's data.
  EXPECT_TRUE(toggle->enabled);  // absent: on
  EXPECT_FALSE(toggle->accelerator);
  EXPECT_EQ(bar->find("app.quit")->accelerator->label, "Ctrl+Q");
  // A dropped item leaves no trace, so its id cannot be found.
  EXPECT_EQ(bar->find("Services"), nullptr);
}

TEST(MenuBar, SeparatorsNeverLeadTrailOrDouble) {
  auto sep = json{{"kind", "separator"}};
  auto hide = json{{"kind", "predefined"}, {"id", "Hide"}, {"predefined", "Hide"}, {"label", "Hide"}};
  auto copy = json{{"kind", "predefined"}, {"id", "Copy"}, {"predefined", "Copy"}, {"label", "Copy"}};
  // In "a", the leading separator goes, the dropped Hide items leave separators side by side that
  // collapse, and the trailing one goes, leaving Copy alone. "b" holds only a dropped item and
  // separators, so it ends empty but stays in the bar.
  auto bar = parse_menu_bar(json::array({
      {{"id", "a"}, {"label", "A"}, {"items", json::array({sep, hide, sep, copy, sep, sep, hide, sep})}},
      {{"id", "b"}, {"label", "B"}, {"items", json::array({sep, hide, sep})}},
  }));
  ASSERT_TRUE(bar) << bar.error();
  using V = std::vector<std::string>;
  EXPECT_EQ(shape(*bar), (std::vector<V>{V{"Copy"}, V{}}));
}

TEST(MenuBar, RefusalsNameThePlaceOfTheFault) {
  struct Case {
    const char* menu;
    const char* refusal;
  };
  // Each case stops at its first fault. The place counts the page's raw positions, so the second
  // "x" is items[2] because the separator at items[1] is counted. The last case gives a version
  // but no name, and names the nested about member.
  const Case cases[] = {
      {R"({"menu": []})", "menu: expected a list of submenus, got an object"},
      {R"([5])", "menu[0]: expected an object, got a number"},
      {R"([{"label": "File", "items": []}])", "menu[0].id: missing"},
      {R"([{"id": "f", "label": "", "items": []}])", "menu[0].label: must not be empty"},
      {R"([{"id": "f", "label": "File"}])", "menu[0].items: missing"},
      {R"([{"id": "f", "label": "File", "role": "dock", "items": []}])",
       R"(menu[0].role: expected "window", "help" or none, got "dock")"},
      {R"([{"id": "f", "label": "File", "items": [{"kind": "submenu"}]}])",
       R"(menu[0].items[0].kind: expected "separator", "predefined" or "action", got "submenu")"},
      {R"([{"id": "f", "label": "File", "items": [{"kind": "action", "id": "x", "label": 3}]}])",
       "menu[0].items[0].label: expected a string, got a number"},
      {R"([{"id": "f", "label": "File", "items": [{"kind": "action", "id": "x", "label": "X", "enabled": "yes"}]}])",
       "menu[0].items[0].enabled: expected a boolean, got a string"},
      {R"([{"id": "f", "label": "File", "items": [{"kind": "predefined", "id": "P", "predefined": "Print", "label": "Print"}]}])",
       R"(menu[0].items[0].predefined: unknown predefined item "Print")"},
      {R"([{"id": "f", "label": "File", "items": [{"kind": "action", "id": "x", "label": "X", "accelerator": "Hyper+KeyX"}]}])",
       R"(menu[0].items[0].accelerator: unknown key "Hyper" in "Hyper+KeyX")"},
      {R"([{"id": "f", "label": "F", "items": []}, {"id": "g", "label": "G", "items": [
           {"kind": "action", "id": "x", "label": "X"}, {"kind": "separator"}, {"kind": "action", "id": "x", "label": "Y"}]}])",
       R"(menu[1].items[2].id: the id "x" is already used)"},
      {R"([{"id": "f", "label": "File", "items": [{"kind": "predefined", "id": "A", "predefined": "About", "label": "About",
           "about": {"version": "1"}}]}])",
       "menu[0].items[0].about.name: missing"},
  };
  for (const auto& c : cases) {
    // Each case is parsed afresh, so the ids of one case never clash with those of another.
    auto bar = parse_menu_bar(json::parse(c.menu));
    ASSERT_FALSE(bar) << c.menu;
    EXPECT_EQ(bar.error(), c.refusal);
  }
}

TEST(MenuBar, RefusesABarBeyondTheItemLimit) {
  // MENU_ITEM_LIMIT separators plus their one submenu count 1001, one over the limit. Removing one
  // item gives exactly 1000, which must pass because the limit is inclusive, even though tidying
  // would empty the list anyway.
  json items = json::array();
  for (std::size_t i = 0; i < MENU_ITEM_LIMIT; ++i) items.push_back({{"kind", "separator"}});
  auto bar = parse_menu_bar(json::array({{{"id", "f"}, {"label", "File"}, {"items", items}}}));
  ASSERT_FALSE(bar);
  EXPECT_EQ(bar.error(), "menu: more than 1000 submenus and items");
  items.erase(items.begin());
  EXPECT_TRUE(parse_menu_bar(json::array({{{"id", "f"}, {"label", "File"}, {"items", items}}})));
}

TEST(Accelerator, TheTemplatesAcceleratorsAndTheirLabels) {
  struct Case {
    const char* text;
    bool ctrl, shift, alt;
    const char* label;
    const char* key_name;
  };
  // Each row gives the modifiers, the label shown beside the item, and the toolkit's key name for
  // the key alone. Letters show as capitals but are named in small letters, and Escape shows as
  // "Esc".
  const Case cases[] = {
      {"CmdOrCtrl+Comma", true, false, false, "Ctrl+,", "comma"},
      {"CmdOrCtrl+KeyQ", true, false, false, "Ctrl+Q", "q"},
      {"CmdOrCtrl+Shift+KeyZ", true, true, false, "Ctrl+Shift+Z", "z"},
      {"CmdOrCtrl+BracketLeft", true, false, false, "Ctrl+[", "bracketleft"},
      {"CmdOrCtrl+BracketRight", true, false, false, "Ctrl+]", "bracketright"},
      {"CmdOrCtrl+Digit4", true, false, false, "Ctrl+4", "4"},
      {"Alt+ArrowUp", false, false, true, "Alt+↑", "Up"},
      {"Alt+ArrowDown", false, false, true, "Alt+↓", "Down"},
      {"CmdOrCtrl+Backspace", true, false, false, "Ctrl+Backspace", "BackSpace"},
      {"CmdOrCtrl+Shift+KeyA", true, true, false, "Ctrl+Shift+A", "a"},
      // The modifiers show in one order, however they are written.
      {"Alt+Shift+Control+F5", true, true, true, "Ctrl+Shift+Alt+F5", "F5"},
      {"Escape", false, false, false, "Esc", "Escape"},
  };
  for (const auto& c : cases) {
    auto a = parse_accelerator(c.text);
    ASSERT_TRUE(a) << c.text << ": " << a.error();
    EXPECT_EQ(std::tuple(a->ctrl, a->shift, a->alt), std::tuple(c.ctrl, c.shift, c.alt)) << c.text;
    EXPECT_EQ(a->label, c.label) << c.text;
    EXPECT_EQ(a->key_name, c.key_name) << c.text;
  }
}

TEST(Accelerator, Refusals) {
  // "CmdOrCtrl+Q" fails because a bare letter is not a key code; only the "KeyQ" form is.
  // "Ctrl+CmdOrCtrl+KeyA" names the second spelling exactly as written.
  const std::pair<const char*, const char*> cases[] = {
      {"", "empty accelerator"},
      {"CmdOrCtrl+", R"(empty part in "CmdOrCtrl+")"},
      {"CmdOrCtrl", R"(no key after the modifiers in "CmdOrCtrl")"},
      {"Shift+Shift+KeyA", R"(modifier "Shift" given twice in "Shift+Shift+KeyA")"},
      {"Ctrl+CmdOrCtrl+KeyA", R"(modifier "CmdOrCtrl" given twice in "Ctrl+CmdOrCtrl+KeyA")"},
      {"KeyA+Shift", R"(the key "KeyA" must come last in "KeyA+Shift")"},
      {"CmdOrCtrl+Keya", R"(unknown key "Keya" in "CmdOrCtrl+Keya")"},
      {"CmdOrCtrl+F13", R"(unknown key "F13" in "CmdOrCtrl+F13")"},
      {"CmdOrCtrl+F0", R"(unknown key "F0" in "CmdOrCtrl+F0")"},
      {"CmdOrCtrl+Q", R"(unknown key "Q" in "CmdOrCtrl+Q")"},
  };
  for (const auto& [text, refusal] : cases) {
    auto a = parse_accelerator(text);
    ASSERT_FALSE(a) << text;
    EXPECT_EQ(a.error(), refusal);
  }
}

// The model reads the same page bar as the window would, so the ids here are the page's own.
TEST(MenuModel, EnablesItemsByIdAndRefusesUnknownOnes) {
  MenuModel model;
  model.set(parse_menu_bar(page_menu()).value());
  ASSERT_TRUE(model.set_enabled("task.moveUp", true));
  EXPECT_TRUE(model.bar().find("task.moveUp")->enabled);
  ASSERT_TRUE(model.set_enabled("Copy", false));
  EXPECT_FALSE(model.bar().find("Copy")->enabled);
  // Services was dropped while parsing, and menu.edit is a submenu id that find never looks at, so
  // both are refused.
  EXPECT_EQ(model.set_enabled("Services", true).error(), R"(the menu has no item "Services")");
  EXPECT_EQ(model.set_enabled("menu.edit", true).error(), R"(the menu has no item "menu.edit")");
  // A new bar replaces the old one with its own states.
  model.set(parse_menu_bar(page_menu()).value());
  EXPECT_FALSE(model.bar().find("task.moveUp")->enabled);
}

// ---- The shell commands that carry the menu and the window's hooks ----

class RecordingWindow : public Window {
 public:
  const std::string& label() const override { return label_; }
  Result<bool> is_visible() const override { return true; }
  Result<bool> is_minimized() const override { return false; }
  Result<bool> is_maximized() const override { return false; }
  Result<void> maximize() override { return {}; }
  Result<void> unmaximize() override { return {}; }
  Result<void> minimize() override { return {}; }
  Result<void> set_theme(std::optional<Theme>) override { return {}; }
  void emit(std::string_view, const json&) override {}
  Result<void> set_menu(MenuBar bar) override {
    calls.push_back("set_menu");
    model.set(std::move(bar));
    return {};
  }
  Result<void> set_menu_enabled(std::string_view id, bool enabled) override {
    calls.push_back(std::string("enable ") + std::string(id) + (enabled ? " on" : " off"));
    if (auto r = model.set_enabled(id, enabled); !r) return fail(codes::not_found, r.error());
    return {};
  }
  Result<void> request_close() override { return record("close"); }
  Result<void> close_ready() override { return record("close_ready"); }
  Result<void> start_dragging() override { return record("drag"); }

  Result<void> record(std::string what) {
    calls.push_back(std::move(what));
    return {};
  }
  MenuModel model;
  std::vector<std::string> calls;
  std::string label_ = "main";
};

struct Answer {
  bool ok = false;
  json value;
};

// Runs one shell command against the window and keeps the responder's answer, with the text parsed
// as JSON, so refusals come back as JSON strings. If the responder has not been called by the time
// run_shell_command returns, the Answer stays not ok with a null value.
Answer run(std::string name, Payload payload, Window* window) {
  Answer out;
  CommandCall call{std::move(name), std::move(payload), "main",
                   std::make_shared<Responder>("t", [&](bool ok, std::string text) { out = {ok, json::parse(text)}; })};
  run_shell_command(call, window);
  return out;
}

TEST(ShellCommands, MenuAndWindowHooks) {
  RecordingWindow w;
  auto set = run("shell:menu.set", json{{"menu", page_menu()}}, &w);
  EXPECT_TRUE(set.ok) << set.value;
  // A successful menu.set answers with JSON null.
  EXPECT_EQ(set.value, nullptr);
  EXPECT_TRUE(run("shell:menu.set_enabled", json{{"id", "app.quit"}, {"enabled", false}}, &w).ok);
  EXPECT_FALSE(w.model.bar().find("app.quit")->enabled);
  EXPECT_TRUE(run("shell:window.close", std::monostate{}, &w).ok);
  EXPECT_TRUE(run("shell:window.close_ready", json::object(), &w).ok);
  EXPECT_TRUE(run("shell:window.start_dragging", json::object(), &w).ok);
  // Each hook reached the window once, in the order of the commands, with the enable call recorded
  // with its id and state.
  EXPECT_EQ(w.calls, (std::vector<std::string>{"set_menu", "enable app.quit off", "close", "close_ready", "drag"}));

  // app.version needs no window, so it is run with none.
  auto version = run("shell:app.version", std::monostate{}, nullptr);
  EXPECT_TRUE(version.ok);
  EXPECT_EQ(version.value, "0.5.0");
}

TEST(ShellCommands, MenuRefusalsLeaveTheBarAsItWas) {
  RecordingWindow w;
  ASSERT_TRUE(run("shell:menu.set", json{{"menu", page_menu()}}, &w).ok);
  w.calls.clear();
  // The cases cover a missing menu key, a bar that the parser refuses (its fault text wrapped as
  // invalid args), and a bytes payload instead of a value.
  const std::pair<Payload, std::string> cases[] = {
      {json::object(), "invalid args `menu` for command `shell:menu.set`: command shell:menu.set missing required key menu"},
      {json{{"menu", json::array({{{"id", "f"}, {"label", "File"}}})}},
       "invalid args `menu` for command `shell:menu.set`: menu[0].items: missing"},
      {std::vector<std::uint8_t>{1},
       "command shell:menu.set expected a value for key menu but the IPC call used a bytes payload"},
  };
  for (const auto& [payload, refusal] : cases) {
    auto a = run("shell:menu.set", payload, &w);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, refusal);
  }
  // No refusal reached the window, and the bar set earlier is still in place.
  EXPECT_TRUE(w.calls.empty());
  EXPECT_NE(w.model.bar().find("app.quit"), nullptr);

  // Missing or mistyped arguments are refused with their key named. An unknown id is passed on as
  // the model's own refusal text, without any wrapper.
  const std::pair<json, std::string> enabling[] = {
      {json{{"enabled", true}},
       "invalid args `id` for command `shell:menu.set_enabled`: command shell:menu.set_enabled missing required key id"},
      {json{{"id", "app.quit"}},
       "invalid args `enabled` for command `shell:menu.set_enabled`: command shell:menu.set_enabled missing required key enabled"},
      {json{{"id", "app.quit"}, {"enabled", 1}},
       "invalid args `enabled` for command `shell:menu.set_enabled`: invalid type: integer `1`, expected a boolean"},
      {json{{"id", "nope"}, {"enabled", true}}, R"(the menu has no item "nope")"},
  };
  for (const auto& [payload, refusal] : enabling) {
    auto a = run("shell:menu.set_enabled", payload, &w);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, refusal);
  }
}

TEST(ShellCommands, WindowCommandsNeedTheWindow) {
  for (const char* name : {"shell:menu.set", "shell:menu.set_enabled", "shell:window.close", "shell:window.close_ready",
                           "shell:window.start_dragging"}) {
    // Even with empty arguments, each command gives the missing-window refusal naming the label
    // "main", ahead of any argument fault.
    auto a = run(name, json::object(), nullptr);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "the window main is gone") << name;
  }
}

// ---- Close handshake ----

TEST(CloseHandshake, ClosesOnTheAnswerOnSilenceOrAtTheDeadline) {
  using Step = CloseHandshake::Step;
  {  // The page answers.
    CloseHandshake h;
    // A ready with no pending request is ignored and closes nothing.
    EXPECT_EQ(h.ready(), Step::nothing);  // no request pending: ignored
    EXPECT_EQ(h.request(), Step::ask_page);
    // A delivery that reached a nonzero count waits for the page's answer.
    EXPECT_EQ(h.delivered(1), Step::nothing);
    EXPECT_EQ(h.request(), Step::nothing);  // a second click waits for the same answer
    EXPECT_TRUE(h.waiting());
    EXPECT_EQ(h.ready(), Step::close);
    EXPECT_TRUE(h.closing());
    // Once closing, a later deadline, ready or request all do nothing, so nothing is closed twice.
    EXPECT_EQ(h.deadline(), Step::nothing);  // the timer of the round closes nothing twice
    EXPECT_EQ(h.ready(), Step::nothing);
    EXPECT_EQ(h.request(), Step::nothing);
  }
  {  // Nobody on the page listens (or the page cannot be reached).
    CloseHandshake h;
    EXPECT_EQ(h.request(), Step::ask_page);
    // A delivery that reached nobody closes at once without waiting.
    EXPECT_EQ(h.delivered(0), Step::close);
  }
  {  // The page hangs.
    CloseHandshake h;
    EXPECT_EQ(h.request(), Step::ask_page);
    EXPECT_EQ(h.delivered(2), Step::nothing);
    // Without an answer, the deadline closes the window, and an answer arriving afterwards is
    // ignored.
    EXPECT_EQ(h.deadline(), Step::close);
    EXPECT_EQ(h.ready(), Step::nothing);  // a late answer
  }
}

}  // namespace
}  // namespace quillary::desktop
