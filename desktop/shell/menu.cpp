/*
 * Reads the page's menu bar from JSON into MenuBar values and names the path of the first fault,
 * such as "menu[0].items[2].label". It also keeps the bar the window shows so that items can be
 * switched on or off by id. parse_menu_bar checks the total count against the limit first, then
 * reads each submenu through parse_item, which in turn uses text_member, about_member,
 * predefined_item and parse_accelerator. Predefined kinds this platform lacks come back as none
 * and are skipped. Item ids must be unique across the whole bar, and each submenu's separators are
 * tidied last.
 */
#include "menu.hpp"

#include <array>
#include <set>
#include <utility>

#include <quillary/json.hpp>

namespace quillary::desktop {

namespace {

// Pairs a predefined kind's name with its item. A row with no item marks a kind this platform
// leaves out, which is different from a name that is unknown.
struct KindName {
  std::string_view kind;
  std::optional<PredefinedItem> item;
};

// Names are matched exactly and case-sensitively. A name missing from this table is an error, not
// an item left out.
constexpr std::array<KindName, 14> kPredefined{{
    {"About", PredefinedItem::about},
    {"CloseWindow", PredefinedItem::close_window},
    {"Cut", PredefinedItem::cut},
    {"Copy", PredefinedItem::copy},
    {"Paste", PredefinedItem::paste},
    {"SelectAll", PredefinedItem::select_all},
    {"Fullscreen", PredefinedItem::fullscreen},
    {"Minimize", PredefinedItem::minimize},
    {"Maximize", PredefinedItem::maximize},
    // Kinds this platform has no item for.
    {"Services", std::nullopt},
    {"Hide", std::nullopt},
    {"HideOthers", std::nullopt},
    {"ShowAll", std::nullopt},
    {"BringAllToFront", std::nullopt},
}};

struct KeyName {
  std::string_view code;
  std::string_view label;
  std::string_view key_name;
};

// Each row holds the page's key code, the text shown in a menu label, and the toolkit's key name.
constexpr std::array<KeyName, 27> kKeys{{
    {"ArrowUp", "↑", "Up"},
    {"ArrowDown", "↓", "Down"},
    {"ArrowLeft", "←", "Left"},
    {"ArrowRight", "→", "Right"},
    {"BracketLeft", "[", "bracketleft"},
    {"BracketRight", "]", "bracketright"},
    {"Comma", ",", "comma"},
    {"Period", ".", "period"},
    {"Slash", "/", "slash"},
    {"Backslash", "\\", "backslash"},
    {"Semicolon", ";", "semicolon"},
    {"Quote", "'", "apostrophe"},
    {"Backquote", "`", "grave"},
    {"Minus", "-", "minus"},
    {"Equal", "=", "equal"},
    {"Backspace", "Backspace", "BackSpace"},
    {"Delete", "Delete", "Delete"},
    {"Enter", "Enter", "Return"},
    {"NumpadEnter", "Enter", "KP_Enter"},
    {"Escape", "Esc", "Escape"},
    {"Space", "Space", "space"},
    {"Tab", "Tab", "Tab"},
    {"Home", "Home", "Home"},
    {"End", "End", "End"},
    {"PageUp", "Page Up", "Page_Up"},
    {"PageDown", "Page Down", "Page_Down"},
    {"Insert", "Insert", "Insert"},
}};

// The label and key name of a key code, or none when the code is unknown.
std::optional<std::pair<std::string, std::string>> key_of(std::string_view code) {
  // Handles "KeyA" to "KeyZ". The label keeps the capital and the key name takes the small letter,
  // so "KeyZ" gives "Z" and "z". "Keya" does not pass this check, is not in the table, and is
  // unknown.
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    const char c = code[3];
    return std::pair{std::string(1, c), std::string(1, static_cast<char>(c - 'A' + 'a'))};
  }
  // Handles "Digit0" to "Digit9", which use the digit itself as both the label and the key name.
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    return std::pair{std::string(1, code[5]), std::string(1, code[5])};
  }
  // Handles F1 to F12: every character after "F" must be a digit and the value must be 1 to 12
  // with no leading zero, so "F13", "F0" and "F05" are refused. Such codes return here without
  // reaching the table.
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    int n = 0;
    for (char c : code.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 12 || code[1] == '0') return std::nullopt;
    return std::pair{std::string(code), std::string(code)};
  }
  for (const auto& k : kKeys) {
    if (k.code == code) return std::pair{std::string(k.label), std::string(k.key_name)};
  }
  return std::nullopt;
}

// Quotes a text as a JSON string, with escapes, so a refusal shows Print as "Print".
std::string quote_text(std::string_view text) { return dump_json(nlohmann::json(std::string(text))); }

// What a JSON value is, for refusals.
std::string kind_of(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::array: return "a list";
    case nlohmann::json::value_t::object: return "an object";
    // Every type not listed above, the numeric ones included, is reported as "a number".
    default: return "a number";
  }
}

using Fault = std::unexpected<std::string>;

// Every parse refusal has the form "place: what", for example "menu[0].id: missing".
Fault fault(const std::string& where, const std::string& what) { return Fault(where + ": " + what); }

// A required text member; `non_empty` refuses "".
std::expected<std::string, std::string> text_member(const nlohmann::json& obj, const std::string& where,
                                                    std::string_view key, bool non_empty = true) {
  // The place is extended by the key: "menu[0].items[2]" with "label" becomes
  // "menu[0].items[2].label".
  const std::string at = where + "." + std::string(key);
  auto it = obj.find(key);
  if (it == obj.end()) return fault(at, "missing");
  if (!it->is_string()) return fault(at, "expected a string, got " + kind_of(*it));
  auto text = it->get<std::string>();
  if (non_empty && text.empty()) return fault(at, "must not be empty");
  return text;
}

std::expected<std::optional<AboutInfo>, std::string> about_member(const nlohmann::json& item,
                                                                  const std::string& where) {
  auto it = item.find("about");
  // An absent or null about member is not a fault: the entry simply has no about info.
  if (it == item.end() || it->is_null()) return std::nullopt;
  const std::string at = where + ".about";
  if (!it->is_object()) return fault(at, "expected an object, got " + kind_of(*it));
  AboutInfo info;
  auto name = text_member(*it, at, "name");
  if (!name) return std::unexpected(name.error());
  // version and credits must be strings but may be empty. Only name must be non-empty.
  auto version = text_member(*it, at, "version", false);
  if (!version) return std::unexpected(version.error());
  auto credits = text_member(*it, at, "credits", false);
  if (!credits) return std::unexpected(credits.error());
  info.name = std::move(*name);
  info.version = std::move(*version);
  info.credits = std::move(*credits);
  return info;
}

// One item; none when the platform leaves it out.
std::expected<std::optional<MenuEntry>, std::string> parse_item(const nlohmann::json& item, const std::string& where) {
  if (!item.is_object()) return fault(where, "expected an object, got " + kind_of(item));
  auto kind = text_member(item, where, "kind");
  if (!kind) return std::unexpected(kind.error());
  MenuEntry entry;
  // A separator needs nothing beyond its kind. Any id or label it carries is ignored and left
  // empty.
  if (*kind == "separator") {
    entry.kind = MenuEntry::Kind::separator;
    return entry;
  }
  if (*kind != "predefined" && *kind != "action") {
    return fault(where + ".kind", "expected \"separator\", \"predefined\" or \"action\", got " + quote_text(*kind));
  }
  auto id = text_member(item, where, "id");
  if (!id) return std::unexpected(id.error());
  auto label = text_member(item, where, "label");
  if (!label) return std::unexpected(label.error());
  entry.id = std::move(*id);
  entry.label = std::move(*label);

  if (*kind == "predefined") {
    auto name = text_member(item, where, "predefined");
    if (!name) return std::unexpected(name.error());
    auto standard = predefined_item(*name);
    if (!standard) return fault(where + ".predefined", standard.error());
    // A known kind that this platform lacks, such as "Services", yields none. The caller skips the
    // item before recording its id, so that id is never counted as used.
    if (!*standard) return std::nullopt;
    entry.kind = MenuEntry::Kind::predefined;
    entry.predefined = **standard;
    // The about member is read for any predefined kind, not only About. A malformed one is refused
    // wherever it appears.
    auto about = about_member(item, where);
    if (!about) return std::unexpected(about.error());
    entry.about = std::move(*about);
    return entry;
  }

  entry.kind = MenuEntry::Kind::action;
  // A null accelerator counts as absent. Any other value that is not a string is refused.
  if (auto it = item.find("accelerator"); it != item.end() && !it->is_null()) {
    if (!it->is_string()) return fault(where + ".accelerator", "expected a string, got " + kind_of(*it));
    auto accel = parse_accelerator(it->get<std::string>());
    if (!accel) return fault(where + ".accelerator", accel.error());
    entry.accelerator = std::move(*accel);
  }
  // An absent enabled leaves the item on, while null is refused because it is not a boolean.
  if (auto it = item.find("enabled"); it != item.end()) {
    if (!it->is_boolean()) return fault(where + ".enabled", "expected a boolean, got " + kind_of(*it));
    entry.enabled = it->get<bool>();
  }
  return entry;
}

// Drops leading, trailing and doubled separators.
void tidy_separators(std::vector<MenuEntry>& items) {
  // A separator is kept only when something has been kept and the last kept item is not a
  // separator. This drops leading separators and collapses runs; a trailing one is removed after
  // the loop. For example, sep, Copy, sep, sep becomes Copy.
  std::vector<MenuEntry> out;
  out.reserve(items.size());
  for (auto& item : items) {
    const bool sep = item.kind == MenuEntry::Kind::separator;
    if (sep && (out.empty() || out.back().kind == MenuEntry::Kind::separator)) continue;
    out.push_back(std::move(item));
  }
  if (!out.empty() && out.back().kind == MenuEntry::Kind::separator) out.pop_back();
  items = std::move(out);
}

}  // namespace

std::expected<std::optional<PredefinedItem>, std::string> predefined_item(std::string_view kind) {
  for (const auto& k : kPredefined) {
    // The row's optional is returned as it stands, so a success may hold none.
    if (k.kind == kind) return k.item;
  }
  return std::unexpected("unknown predefined item " + quote_text(kind));
}

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  Accelerator accel;
  // The text is split on every "+" and empty parts are kept, so "CmdOrCtrl+" yields an empty last
  // part that is refused below. A "+" key therefore cannot be written.
  if (text.empty()) return std::unexpected(std::string("empty accelerator"));
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto plus = text.find('+', start);
    parts.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto part = parts[i];
    if (part.empty()) return std::unexpected("empty part in " + quote_text(text));
    const bool last = i + 1 == parts.size();
    bool* flag = nullptr;
    // All four control spellings set one flag, so "Ctrl+CmdOrCtrl+KeyA" is refused as a modifier
    // given twice.
    if (part == "CmdOrCtrl" || part == "CommandOrControl" || part == "Ctrl" || part == "Control") flag = &accel.ctrl;
    else if (part == "Shift") flag = &accel.shift;
    else if (part == "Alt") flag = &accel.alt;
    if (flag) {
      // A modifier in last place means no key follows. This check comes before the duplicate
      // check, so "Shift+Shift" reports the missing key.
      if (last) return std::unexpected("no key after the modifiers in " + quote_text(text));
      if (*flag) return std::unexpected("modifier " + quote_text(part) + " given twice in " + quote_text(text));
      *flag = true;
      continue;
    }
    auto key = key_of(part);
    if (!key) return std::unexpected("unknown key " + quote_text(part) + " in " + quote_text(text));
    // The key must be the last part. A key followed by anything, even a modifier as in
    // "KeyA+Shift", is refused.
    if (!last) return std::unexpected("the key " + quote_text(part) + " must come last in " + quote_text(text));
    accel.code = std::string(part);
    accel.key_name = key->second;
    std::string label;
    // The modifiers are always shown in the order Ctrl, Shift, Alt, whatever order they were
    // written in: "Alt+Shift+Control+F5" shows as "Ctrl+Shift+Alt+F5".
    if (accel.ctrl) label += "Ctrl+";
    if (accel.shift) label += "Shift+";
    if (accel.alt) label += "Alt+";
    accel.label = label + key->first;
  }
  return accel;
}

const MenuEntry* MenuBar::find(std::string_view id) const {
  for (const auto& sub : submenus) {
    for (const auto& item : sub.items) {
      // Separators are skipped so that a search for an empty id never lands on one, since
      // parse_item leaves their id empty.
      if (item.kind != MenuEntry::Kind::separator && item.id == id) return &item;
    }
  }
  return nullptr;
}

MenuEntry* MenuBar::find(std::string_view id) {
  // The non-const form reuses the const search and casts the result back. This is sound because
  // the object itself is not const here.
  return const_cast<MenuEntry*>(std::as_const(*this).find(id));
}

std::expected<MenuBar, std::string> parse_menu_bar(const nlohmann::json& menu) {
  if (!menu.is_array()) return fault("menu", "expected a list of submenus, got " + kind_of(menu));
  // Counts the submenus plus the length of every items list that is a list. Malformed entries are
  // still counted here and refused later. For example, one submenu with 1000 items counts 1001,
  // which is refused.
  std::size_t count = menu.size();
  for (const auto& sub : menu) {
    if (sub.is_object()) {
      if (auto it = sub.find("items"); it != sub.end() && it->is_array()) count += it->size();
    }
  }
  if (count > MENU_ITEM_LIMIT) {
    return std::unexpected("menu: more than " + std::to_string(MENU_ITEM_LIMIT) + " submenus and items");
  }
  MenuBar bar;
  // One set holds the ids of all submenus, so an id repeated in another submenu is refused. The
  // transparent comparator allows lookup by view.
  std::set<std::string, std::less<>> ids;
  for (std::size_t i = 0; i < menu.size(); ++i) {
    const std::string where = "menu[" + std::to_string(i) + "]";
    const auto& sub = menu[i];
    if (!sub.is_object()) return fault(where, "expected an object, got " + kind_of(sub));
    Submenu out;
    auto id = text_member(sub, where, "id");
    if (!id) return std::unexpected(id.error());
    auto label = text_member(sub, where, "label");
    if (!label) return std::unexpected(label.error());
    out.id = std::move(*id);
    out.label = std::move(*label);
    if (auto it = sub.find("role"); it != sub.end() && !it->is_null()) {
      // A role that is not a string, such as 5, matches neither text and is refused, with the
      // value shown as JSON.
      if (*it == "window") out.role = Submenu::Role::window;
      else if (*it == "help") out.role = Submenu::Role::help;
      else return fault(where + ".role", "expected \"window\", \"help\" or none, got " + dump_json(*it));
    }
    auto items = sub.find("items");
    if (items == sub.end()) return fault(where + ".items", "missing");
    if (!items->is_array()) return fault(where + ".items", "expected a list, got " + kind_of(*items));
    for (std::size_t j = 0; j < items->size(); ++j) {
      const std::string at = where + ".items[" + std::to_string(j) + "]";
      auto item = parse_item((*items)[j], at);
      if (!item) return std::unexpected(item.error());
      if (!*item) continue;
      // The duplicate check runs only for items that were kept and are not separators, so dropped
      // predefined items and separators never take an id.
      if ((*item)->kind != MenuEntry::Kind::separator && !ids.insert((*item)->id).second) {
        return fault(at + ".id", "the id " + quote_text((*item)->id) + " is already used");
      }
      out.items.push_back(std::move(**item));
    }
    // Tidying runs after all items are read, so separators left next to each other by dropped
    // items also collapse.
    tidy_separators(out.items);
    bar.submenus.push_back(std::move(out));
  }
  return bar;
}

std::expected<void, std::string> MenuModel::set_enabled(std::string_view id, bool enabled) {
  MenuEntry* item = bar_.find(id);
  // An unknown id leaves every item unchanged. Submenu ids are not items, so they are refused too.
  if (!item) return std::unexpected("the menu has no item " + quote_text(id));
  item->enabled = enabled;
  return {};
}

}  // namespace quillary::desktop
