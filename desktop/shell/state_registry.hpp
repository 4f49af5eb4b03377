#pragma once
// The managed states of the running program: one value per type, registered once and kept until
// the registry goes away. Registering a second value of a type keeps the first and drops the new
// one. Any thread may look a state up.
//
//   registry.put(std::make_shared<DbPath>(path));
//   if (auto p = registry.get<DbPath>()) ...
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace quillary::desktop {

class StateRegistry {
 public:
  // True when `value` was stored; false when a value of T was already there (the new one is dropped).
  template <class T>
  bool put(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = states_.try_emplace(std::type_index(typeid(T)), std::move(value));
    if (inserted) order_.emplace_back(typeid(T));
    return inserted;
  }

  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // The types in the order they were first registered.
  std::vector<std::type_index> registration_order() const {
    std::lock_guard lock(mutex_);
    return order_;
  }

  // Drops every state, the last registered first.
  void clear() {
    std::unique_lock lock(mutex_);
    auto order = std::move(order_);
    auto states = std::move(states_);
    lock.unlock();
    for (auto it = order.rbegin(); it != order.rend(); ++it) states.erase(*it);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
  std::vector<std::type_index> order_;
};

}  // namespace quillary::desktop
