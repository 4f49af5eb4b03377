#pragma once
// The page's menu bar as a GtkMenuBar at the top of the window's box, above the web view.
//
// Every `set` builds a new bar from the model, puts it in place of the old one and destroys the
// old one, so the window never holds two. The first submenu is the application's menu: its title
// is the application's name, whatever title the page gave it (as on macOS, where the page's
// "About Quillary" would otherwise read as a command that opens a menu); its items stay. Accelerators are shown beside their items, never bound:
// the page's key listener sees every key. Activating an item calls `on_activate` with its entry.
#include <functional>
#include <map>
#include <string>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "shell/menu.hpp"

namespace quillary::desktop {

// The widget's rectangle on the screen [x, y, width, height], or null when it is not on screen.
nlohmann::json widget_screen_rect(GtkWidget* widget);

class GtkMenuBarView {
 public:
  using Activate = std::function<void(const MenuEntry&)>;

  // `box`: the window's vertical box; the bar goes first in it. Until the page sends its menu an
  // empty bar of the same height holds the place, so the page does not shift when the menu comes.
  // `app_name` titles the application's menu.
  GtkMenuBarView(GtkBox* box, std::string app_name, Activate on_activate);
  GtkMenuBarView(const GtkMenuBarView&) = delete;
  GtkMenuBarView& operator=(const GtkMenuBarView&) = delete;

  // Main thread.
  void set(MenuBar bar);
  std::expected<void, std::string> set_enabled(std::string_view id, bool enabled);
  const MenuModel& model() const { return model_; }

  // What the widgets show, for the window tests: the number of menu bars in the box, and per
  // submenu the title its widget shows and its items {id, label, accel, sensitive}, with screen rectangles [x, y, w, h]
  // of every item that is on screen.
  nlohmann::json describe() const;

 private:
  struct Slot;
  static void on_item_activate(GtkMenuItem*, gpointer slot);
  GtkWidget* build_item(const MenuEntry& entry);

  GtkBox* box_;
  std::string app_name_;
  Activate on_activate_;
  MenuModel model_;
  GtkWidget* bar_ = nullptr;
  std::vector<GtkWidget*> titles_;
  std::map<std::string, GtkWidget*, std::less<>> items_;
};

}  // namespace quillary::desktop
