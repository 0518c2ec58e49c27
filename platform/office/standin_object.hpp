#pragma once
// What our Excel and Word stand-ins share: automation objects that answer members by name and
// count their references, so a test can see that every object was released exactly once.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/office/automation.hpp"

namespace platform::office {

struct ReferenceCount {
  int live = 0;           // references given out and not yet released
  int over_released = 0;  // releases of an object that had no reference left
};

class StandInObject : public Dispatch {
 public:
  explicit StandInObject(ReferenceCount& count) : count_(count) { ++count_.live; }
  void add_ref() override;
  void release() override;
  HResult ids_of_names(std::u16string_view name, uint32_t locale, int32_t* dispid) override;
  HResult invoke(int32_t dispid, uint32_t locale, InvokeKind kind, const DispParams& params, Variant* result) override;

 protected:
  // A name lookup may be told to fail (before the name is even looked at).
  virtual HResult before_lookup(std::string_view) { return kOk; }
  // The members this object knows; their ids are their positions plus one.
  virtual const std::vector<std::string_view>& members() const = 0;
  // One call with its arguments in declared order (the argument block reversed back).
  virtual HResult call(std::string_view member, InvokeKind kind, const std::vector<const Variant*>& args,
                       Variant* result) = 0;

 private:
  ReferenceCount& count_;
  int refs_ = 1;
};

// Objects live as long as their stand-in, whatever their count says, so a stray extra release is
// counted instead of freeing memory twice.
class ObjectPool {
 public:
  template <class T, class... A>
  T* make(A&&... a) {
    auto owned = std::make_unique<T>(count_, std::forward<A>(a)...);
    T* raw = owned.get();
    objects_.push_back(std::move(owned));
    return raw;
  }
  const ReferenceCount& count() const { return count_; }

 private:
  ReferenceCount count_;
  std::vector<std::unique_ptr<StandInObject>> objects_;
};

// "0x8001010A" or a decimal number; none when neither.
std::optional<HResult> parse_hresult(std::string_view text);

// The type's name as a journal writes it ("VT_BSTR").
std::string_view variant_type_name(VarType type);

// Appends one line to a file, creating it; failures are ignored (a journal never fails a call).
void append_line(const std::string& file, const std::string& line);

}  // namespace platform::office
