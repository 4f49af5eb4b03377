/*
 * Reveals a file in the desktop's file manager, in two attempts. show_in_file_manager first has
 * show_items call ShowItems on the freedesktop FileManager1 service over a new session-bus
 * connection, passing the file's URI. If any step of that fails, it opens the URI of the parent
 * folder with the default handler through GIO. Only the second attempt's error reaches the caller,
 * as code io. GError and GObject references are held by small deleter types, so every early return
 * releases them.
 */
#include "features/file_manager.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace quillary::desktop {

namespace {

// Deleter that frees a GError held in ErrorPtr with g_error_free on every return path, both in
// show_items and in the fallback.
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
// Drops the connection's reference when the owning unique_ptr in show_items goes out of scope,
// after the reply has been handled.
struct ObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};

// Upper bound on the ShowItems call. A service that never answers makes show_items fail after 5
// seconds, and then the folder fallback runs.
constexpr int kCallTimeoutMs = 5000;

// ShowItems on a connection of our own to the session bus (not the process-wide shared one, so
// the bus in use is always the one the environment names now).
bool show_items(const std::string& uri) {
  GError* raw = nullptr;
  // Resolves the session bus address from the current environment. On failure the GError goes into
  // error and is freed on return.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  ErrorPtr error(raw);
  if (address == nullptr) return false;
  // raw must be null again before each GIO call, because a GError out-parameter has to point at
  // null on entry.
  raw = nullptr;
  // AUTHENTICATION_CLIENT together with MESSAGE_BUS_CONNECTION makes the new connection
  // authenticate and then register with the bus, so it can address named services.
  GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
      address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw);
  // The address belongs to the caller and is freed whether or not the connection succeeded.
  g_free(address);
  error.reset(raw);
  if (conn == nullptr) return false;
  std::unique_ptr<GDBusConnection, ObjectUnref> owned(conn);

  GVariantBuilder items;
  // ShowItems takes an array of URIs and a startup id. Here the array holds the one URI and the
  // startup id is empty.
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&items, "s", uri.c_str());
  raw = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      conn, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
      &raw);
  // A null reply means the call failed or timed out, for example when no process owns the service
  // name. The caller then falls back.
  error.reset(raw);
  if (reply == nullptr) return false;
  // Nothing in the reply is used; its arrival alone counts as success.
  g_variant_unref(reply);
  return true;
}

}  // namespace

Result<void> show_in_file_manager(const std::filesystem::path& canonical) {
  if (show_items(file_uri(canonical))) return {};
  // Falls back to the parent folder. A path whose parent is empty opens the root folder instead.
  std::filesystem::path folder = canonical.parent_path();
  if (folder.empty()) folder = "/";
  GError* raw = nullptr;
  const std::string uri = file_uri(folder);
  // Opens the folder with whatever handler the XDG settings name for folders. The message is GIO's
  // error text when one was set, otherwise a generic text with the URI.
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) {
    ErrorPtr error(raw);
    return fail(codes::io, error ? std::string(error->message) : "cannot open " + uri);
  }
  return {};
}

Revealer file_manager_revealer() {
  // The lambda adapts the function to the Revealer type used by the reveal features.
  return [](const std::filesystem::path& canonical) { return show_in_file_manager(canonical); };
}

}  // namespace quillary::desktop
