#pragma once
// The window's menu bar as the page describes it, read and checked without a toolkit.
//
// The page sends the whole bar with `shell:menu.set`:
//   {menu: [{id, label, role?: "window" | "help", items: [item, ...]}, ...]}
// an item being one of
//   {kind: "separator"}
//   {kind: "predefined", id, predefined, label, about?: {name, version, credits}}
//   {kind: "action", id, label, accelerator?, enabled}
// and `shell:menu.set_enabled {id, enabled}` switches one item on or off.
//
// Predefined items are the platform's standard items. Those this platform has no use for
// (Services, Hide, HideOthers, ShowAll, BringAllToFront) are left out of the bar; separators
// are then tidied so that none leads, trails or doubles another. Accelerators such as
// "CmdOrCtrl+Shift+KeyZ" are shown beside their items ("Ctrl+Shift+Z") and never bound: the
// page's own key listener handles every key.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillary::desktop {

enum class PredefinedItem {
  about,
  close_window,
  cut,
  copy,
  paste,
  select_all,
  fullscreen,
  minimize,
  maximize,
};

// The standard item a predefined kind names: an item of this platform, none when the platform
// leaves the kind out, or an error when the kind is unknown.
std::expected<std::optional<PredefinedItem>, std::string> predefined_item(std::string_view kind);

// A parsed accelerator.
struct Accelerator {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  // The key's physical code as the page writes it ("KeyZ", "ArrowUp", "BracketLeft").
  std::string code;
  // What the menu shows: "Ctrl+Shift+Z", "Alt+↑", "Ctrl+[".
  std::string label;
  // The toolkit's key name ("z", "Up", "bracketleft") for the key alone.
  std::string key_name;
};

// Reads "CmdOrCtrl+Shift+KeyZ": modifiers (CmdOrCtrl, CommandOrControl, Ctrl, Control, Shift,
// Alt), each at most once, then exactly one key code, joined by "+".
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

struct AboutInfo {
  std::string name;
  std::string version;
  std::string credits;
};

struct MenuEntry {
  enum class Kind { separator, predefined, action } kind = Kind::separator;
  std::string id;
  std::string label;
  PredefinedItem predefined = PredefinedItem::about;  // kind predefined
  std::optional<AboutInfo> about;                     // the About item
  std::optional<Accelerator> accelerator;             // kind action
  bool enabled = true;
};

struct Submenu {
  enum class Role { none, window, help } role = Role::none;
  std::string id;
  std::string label;
  std::vector<MenuEntry> items;
};

struct MenuBar {
  std::vector<Submenu> submenus;

  // The item with this id (action or predefined), or null.
  const MenuEntry* find(std::string_view id) const;
  MenuEntry* find(std::string_view id);
};

// At most this many submenus and items in all: a bar beyond it is refused.
inline constexpr std::size_t MENU_ITEM_LIMIT = 1000;

// Reads the `menu` member of `shell:menu.set`. A refusal names the place of the fault, such as
// "menu[2].items[4].accelerator: unknown key \"KeyÄ\"". Ids of items must be unique within the bar.
std::expected<MenuBar, std::string> parse_menu_bar(const nlohmann::json& menu);

// The bar the window shows, and the enabled state of its items.
class MenuModel {
 public:
  // Replaces the bar.
  void set(MenuBar bar) { bar_ = std::move(bar); }
  // Switches an item on or off; refused when the bar holds no item with this id.
  std::expected<void, std::string> set_enabled(std::string_view id, bool enabled);
  const MenuBar& bar() const { return bar_; }

 private:
  MenuBar bar_;
};

// The action the shell runs itself on Ctrl+Q (through the page's `menu-event`).
inline constexpr std::string_view QUIT_ACTION_ID = "app.quit";

}  // namespace quillary::desktop
