#pragma once
// One collection at a time: two runs could write the same output at once.
#include <atomic>

namespace collector {

inline constexpr const char* kCollectionRunningText = "Сборка PDF уже выполняется: дождитесь её окончания";

class SingleRun {
 public:
  // A claim that holds the run until it goes out of scope; empty when a run is already going.
  class Claim {
   public:
    explicit Claim(std::atomic<bool>* flag) : flag_(flag) {}
    Claim(Claim&& o) noexcept : flag_(o.flag_) { o.flag_ = nullptr; }
    Claim& operator=(Claim&&) = delete;
    ~Claim() {
      if (flag_) flag_->store(false);
    }
    explicit operator bool() const { return flag_ != nullptr; }

   private:
    std::atomic<bool>* flag_;
  };

  Claim try_claim() {
    bool expected = false;
    return Claim(running_.compare_exchange_strong(expected, true) ? &running_ : nullptr);
  }

 private:
  std::atomic<bool> running_{false};
};

}  // namespace collector
