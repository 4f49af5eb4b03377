/*
 * Runs closures posted from any thread on the GLib main loop. post appends under the mutex and
 * adds an idle source only when none is pending. drain takes the whole queue and runs it outside
 * the lock, and close refuses later posts and drops what is queued.
 */
#include "gtk_main_thread.hpp"

namespace quillary::desktop {

bool GtkMainThread::post(std::function<void()> fn) {
  std::unique_lock lock(mutex_);
  if (closed_) {
    lock.unlock();
    fn = nullptr;  // destroyed outside the lock: it may post again
    return false;
  }
  queue_.push_back(std::move(fn));
  if (source_ == 0) source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GtkMainThread::drain, this, nullptr);
  return true;
}

gboolean GtkMainThread::drain(gpointer self) {
  auto* t = static_cast<GtkMainThread*>(self);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(t->mutex_);
    batch.swap(t->queue_);
    // Cleared before the batch runs, so a closure that posts schedules a fresh idle source.
    t->source_ = 0;
  }
  for (auto& fn : batch) {
    try {
      fn();
    } catch (...) {
      // One failed closure must not take the others with it.
    }
  }
  return G_SOURCE_REMOVE;
}

void GtkMainThread::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    dropped.swap(queue_);
    if (source_ != 0) g_source_remove(source_);
    source_ = 0;
  }
  dropped.clear();
}

}  // namespace quillary::desktop
