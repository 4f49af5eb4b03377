/*
 * Turns the menu model into GTK widgets. The view keeps the model, the bar widget, its submenu
 * titles in order and a map from item id to widget; set rebuilds all of them from the new model.
 * Each item's activate handler reaches the view through a heap Slot holding the view and the id,
 * looks the entry up in the model again and calls on_activate only when it is enabled. describe
 * reads the widgets back for tests.
 */
#include "gtk_menu_bar.hpp"

namespace quillary::desktop {

struct GtkMenuBarView::Slot {
  GtkMenuBarView* view;
  std::string id;
};

GtkMenuBarView::GtkMenuBarView(GtkBox* box, std::string app_name, Activate on_activate)
    : box_(box), app_name_(std::move(app_name)), on_activate_(std::move(on_activate)) {
  bar_ = gtk_menu_bar_new();
  // A one-space label gives the placeholder a text line's height; it is insensitive, so it cannot
  // be activated.
  GtkWidget* holder = gtk_menu_item_new_with_label(" ");
  gtk_widget_set_sensitive(holder, FALSE);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar_), holder);
  gtk_box_pack_start(box_, bar_, FALSE, FALSE, 0);
  gtk_box_reorder_child(box_, bar_, 0);
}

void GtkMenuBarView::on_item_activate(GtkMenuItem*, gpointer data) {
  auto* slot = static_cast<Slot*>(data);
  const MenuEntry* entry = slot->view->model_.bar().find(slot->id);
  // Looked up afresh, so an item disabled since it was built does nothing.
  if (entry && entry->enabled) slot->view->on_activate_(*entry);
}

GtkWidget* GtkMenuBarView::build_item(const MenuEntry& entry) {
  if (entry.kind == MenuEntry::Kind::separator) return gtk_separator_menu_item_new();
  GtkWidget* item = gtk_menu_item_new();
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 24);
  GtkWidget* label = gtk_label_new(entry.label.c_str());  // no mnemonics: the text is shown as it is
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_widget_set_hexpand(label, TRUE);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  if (entry.accelerator) {
    GtkWidget* accel = gtk_label_new(entry.accelerator->label.c_str());
    gtk_style_context_add_class(gtk_widget_get_style_context(accel), "dim-label");
    gtk_label_set_xalign(GTK_LABEL(accel), 1.0f);
    gtk_box_pack_end(GTK_BOX(row), accel, FALSE, FALSE, 0);
  }
  gtk_container_add(GTK_CONTAINER(item), row);
  gtk_widget_set_sensitive(item, entry.enabled);
  // One slot per item, freed by the handler's destroy notify when the handler goes away with the
  // item.
  auto* slot = new Slot{this, entry.id};
  g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate), slot,
                        [](gpointer data, GClosure*) { delete static_cast<Slot*>(data); }, GConnectFlags(0));
  // A later entry with the same id replaces the earlier one in the map.
  items_[entry.id] = item;
  return item;
}

void GtkMenuBarView::set(MenuBar bar) {
  model_.set(std::move(bar));
  GtkWidget* old = bar_;
  items_.clear();
  titles_.clear();
  bar_ = gtk_menu_bar_new();
  for (const auto& sub : model_.bar().submenus) {
    // The first submenu, found by titles_ still being empty, takes app_name_: submenus File and
    // Edit show as the app name and Edit.
    const std::string& text = titles_.empty() ? app_name_ : sub.label;
    GtkWidget* title = gtk_menu_item_new_with_label(text.c_str());
    GtkWidget* menu = gtk_menu_new();
    for (const auto& entry : sub.items) gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(entry));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar_), title);
    titles_.push_back(title);
  }
  // The new bar is placed and shown before the old one goes, so the box is never without a bar.
  gtk_box_pack_start(box_, bar_, FALSE, FALSE, 0);
  gtk_box_reorder_child(box_, bar_, 0);
  gtk_widget_show_all(bar_);
  // Destroying the old bar releases it with its menus and items (and their slots).
  if (old) gtk_widget_destroy(old);
}

std::expected<void, std::string> GtkMenuBarView::set_enabled(std::string_view id, bool enabled) {
  // The model goes first: an id it refuses leaves the widgets untouched, and an id with no item
  // widget changes only the model.
  if (auto r = model_.set_enabled(id, enabled); !r) return r;
  if (auto it = items_.find(id); it != items_.end()) gtk_widget_set_sensitive(it->second, enabled);
  return {};
}

nlohmann::json widget_screen_rect(GtkWidget* widget) {
  if (!gtk_widget_get_mapped(widget)) return nullptr;
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window) return nullptr;
  int ox = 0, oy = 0;
  gdk_window_get_origin(window, &ox, &oy);
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  // A widget with its own GdkWindow sits at that window's origin; a windowless one at origin (100,
  // 50) with allocation (8, 4, 60, 20) gives [108, 54, 60, 20].
  if (gtk_widget_get_has_window(widget)) a.x = a.y = 0;
  return nlohmann::json::array({ox + a.x, oy + a.y, a.width, a.height});
}

nlohmann::json GtkMenuBarView::describe() const {
  nlohmann::json out;
  int bars = 0;
  GList* children = gtk_container_get_children(GTK_CONTAINER(box_));
  for (GList* c = children; c; c = c->next) bars += GTK_IS_MENU_BAR(c->data) ? 1 : 0;
  g_list_free(children);
  out["bars"] = bars;
  out["menu"] = nlohmann::json::array();
  const auto& subs = model_.bar().submenus;
  // Walks the model and the titles together and stops at the shorter.
  for (std::size_t i = 0; i < subs.size() && i < titles_.size(); ++i) {
    nlohmann::json sub{{"label", gtk_menu_item_get_label(GTK_MENU_ITEM(titles_[i]))},
                       {"rect", widget_screen_rect(titles_[i])},
                       {"items", nlohmann::json::array()}};
    for (const auto& entry : subs[i].items) {
      if (entry.kind == MenuEntry::Kind::separator) {
        sub["items"].push_back({{"kind", "separator"}});
        continue;
      }
      GtkWidget* w = items_.at(entry.id);
      sub["items"].push_back({{"id", entry.id},
                              {"label", entry.label},
                              {"accel", entry.accelerator ? entry.accelerator->label : ""},
                              {"sensitive", static_cast<bool>(gtk_widget_get_sensitive(w))},
                              {"rect", widget_screen_rect(w)}});
    }
    out["menu"].push_back(std::move(sub));
  }
  return out;
}

}  // namespace quillary::desktop
