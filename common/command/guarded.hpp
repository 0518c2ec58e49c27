#pragma once
// A value behind its own mutex that remembers a holder which ended abnormally: once a lock was
// released by an exception unwinding through it, every later lock answers the poisoned text, so a
// half-done change is never built upon.
//
// The rule every holder keeps: no guarded value is locked, and no event is sent, while the same
// thread holds another guarded lock. Locks are counted per thread so tests can check the rule.
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string_view>
#include <utility>

#include "common/result.hpp"

namespace common::command {

inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

namespace lock_count {
inline thread_local int held = 0;
inline std::atomic<uint64_t> nested{0};
}  // namespace lock_count

// Guarded locks the calling thread holds now.
inline int locks_held_here() { return lock_count::held; }
// Guarded locks taken so far, in any thread, while that thread already held one: each breaks the rule.
inline uint64_t nested_locks_taken() { return lock_count::nested.load(); }

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  class Lock {
   public:
    Lock(Lock&& o) noexcept
        : lock_(std::move(o.lock_)), owner_(std::exchange(o.owner_, nullptr)), exceptions_(o.exceptions_) {}
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (!owner_) return;
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true);
      --lock_count::held;
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    Lock(std::unique_lock<std::mutex> lock, Guarded* owner)
        : lock_(std::move(lock)), owner_(owner), exceptions_(std::uncaught_exceptions()) {
      ++lock_count::held;
    }
    std::unique_lock<std::mutex> lock_;
    Guarded* owner_;
    int exceptions_;
  };

  // The held value, or the poisoned text (the lock is released again at once).
  common::Result<Lock> lock() {
    if (lock_count::held > 0) lock_count::nested.fetch_add(1);
    std::unique_lock<std::mutex> l(mutex_);
    if (poisoned_.load()) return common::fail(std::string(kPoisonedLock));
    return Lock(std::move(l), this);
  }

  bool poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace common::command
