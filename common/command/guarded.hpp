#pragma once
// A value behind its own mutex that remembers a holder which ended abnormally: once a lock was
// released by an exception unwinding through it, every later lock answers the poisoned text, so a
// half-done change is never built upon.
#include <atomic>
#include <exception>
#include <mutex>
#include <string_view>
#include <utility>

#include "common/result.hpp"

namespace common::command {

inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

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
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true);
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    Lock(std::unique_lock<std::mutex> lock, Guarded* owner)
        : lock_(std::move(lock)), owner_(owner), exceptions_(std::uncaught_exceptions()) {}
    std::unique_lock<std::mutex> lock_;
    Guarded* owner_;
    int exceptions_;
  };

  // The held value, or the poisoned text (the lock is released again at once).
  common::Result<Lock> lock() {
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
