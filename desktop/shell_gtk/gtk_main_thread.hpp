#pragma once
// The main thread's work queue on the GLib main loop: one idle source drains everything queued.
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <glib.h>

#include "shell/threading.hpp"

namespace quillary::desktop {

class GtkMainThread : public MainThread {
 public:
  GtkMainThread() : main_id_(std::this_thread::get_id()) {}
  ~GtkMainThread() override { close(); }

  bool post(std::function<void()> fn) override;
  bool on_main() const override { return std::this_thread::get_id() == main_id_; }

  // Main thread, after the loop has ended: drops what is queued and refuses everything later.
  void close();

 private:
  static gboolean drain(gpointer self);

  const std::thread::id main_id_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  guint source_ = 0;
  bool closed_ = false;
};

}  // namespace quillary::desktop
