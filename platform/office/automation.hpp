#pragma once
// Late-bound Office automation reduced to what the picker calls: objects reached by member name
// with VARIANT values, the apartment entry and exit, object creation, and the window and
// accessibility functions that lead to a running Excel. The picker's Excel and Word code sees only
// these types; on this platform our stand-ins (excel_standin.hpp, word_standin.hpp) answer them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::office {

using HResult = int32_t;
constexpr HResult hresult(uint32_t bits) { return static_cast<HResult>(bits); }
inline bool failed(HResult h) { return h < 0; }

inline constexpr HResult kOk = 0;
inline constexpr HResult kFalse = 1;  // "already initialised" and other successes that are not S_OK
inline constexpr HResult kInvalidArg = hresult(0x80070057);
inline constexpr HResult kDispException = hresult(0x80020009);
inline constexpr HResult kParamNotFound = hresult(0x80020004);
inline constexpr HResult kUnknownName = hresult(0x80020006);
inline constexpr HResult kFail = hresult(0x80004005);
inline constexpr HResult kClassNotRegistered = hresult(0x80040154);
inline constexpr HResult kChangedMode = hresult(0x80010106);

enum class VarType : uint16_t { Empty = 0, I2 = 2, I4 = 3, R8 = 5, Bstr = 8, Dispatch = 9, Error = 10, Bool = 11 };

class Dispatch;

// A VARIANT that owns what it holds: moving hands it on, destruction clears it, so every value
// is cleared exactly once. A null BSTR (no text) reads as the empty string, as in COM.
class Variant {
 public:
  Variant() = default;
  ~Variant() { clear(); }
  Variant(Variant&& other) noexcept { take(other); }
  Variant& operator=(Variant&& other) noexcept {
    if (this != &other) {
      clear();
      take(other);
    }
    return *this;
  }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;

  static Variant i2(int16_t v);
  static Variant i4(int32_t v);
  static Variant r8(double v);
  static Variant boolean(bool v);
  static Variant error(HResult code);
  // An empty text gives a null BSTR.
  static Variant bstr(std::u16string text);
  static Variant null_bstr();
  // Takes over one reference (may be null: VT_DISPATCH holding nothing).
  static Variant dispatch(Dispatch* adopted);

  VarType type() const { return type_; }
  int16_t as_i2() const { return i2_; }
  int32_t as_i4() const { return i4_; }
  double as_r8() const { return r8_; }
  bool as_bool() const { return bool_; }
  HResult as_error() const { return scode_; }
  // nullptr for a null BSTR.
  const std::u16string* as_bstr() const { return bstr_ ? &*bstr_ : nullptr; }
  Dispatch* as_dispatch() const { return dispatch_; }

  void clear();

 private:
  void take(Variant& other) noexcept;
  VarType type_ = VarType::Empty;
  int16_t i2_ = 0;
  int32_t i4_ = 0;
  double r8_ = 0;
  bool bool_ = false;
  HResult scode_ = 0;
  std::optional<std::u16string> bstr_;
  Dispatch* dispatch_ = nullptr;
};

enum class InvokeKind : uint16_t { Method = 1, PropertyGet = 2, PropertyPut = 4 };
inline constexpr int32_t kDispidPropertyPut = -3;

// The argument block of one call: positional arguments last first, as IDispatch takes them, and
// the ids of named arguments (only the property-put id is ever used).
struct DispParams {
  std::vector<const Variant*> args;
  std::vector<int32_t> named;
};

// An automation object with reference counting; a reference given out is released by its taker.
class Dispatch {
 public:
  virtual void add_ref() = 0;
  virtual void release() = 0;
  virtual HResult ids_of_names(std::u16string_view name, uint32_t locale, int32_t* dispid) = 0;
  // `result` may be null when no result is asked for.
  virtual HResult invoke(int32_t dispid, uint32_t locale, InvokeKind kind, const DispParams& params,
                         Variant* result) = 0;

 protected:
  virtual ~Dispatch() = default;
};

// One reference to an object, released exactly once when the holder goes.
class DispatchRef {
 public:
  DispatchRef() = default;
  static DispatchRef adopt(Dispatch* p) { return DispatchRef(p); }
  static DispatchRef share(Dispatch* p) {
    if (p) p->add_ref();
    return DispatchRef(p);
  }
  ~DispatchRef() { reset(); }
  DispatchRef(DispatchRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  DispatchRef& operator=(DispatchRef&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  DispatchRef(const DispatchRef&) = delete;
  DispatchRef& operator=(const DispatchRef&) = delete;
  void reset() {
    if (p_) p_->release();
    p_ = nullptr;
  }
  Dispatch* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit DispatchRef(Dispatch* p) : p_(p) {}
  Dispatch* p_ = nullptr;
};

// The COM run-time of the calling thread.
class ComRuntime {
 public:
  virtual ~ComRuntime() = default;
  // CoInitializeEx as a single-threaded apartment.
  virtual HResult initialize_apartment() = 0;
  virtual void uninitialize() = 0;
  // CoCreateInstance of a class by CLSID text, local server, IID_IDispatch.
  virtual HResult create_instance(std::string_view clsid, Dispatch** out) = 0;
  // The description of the error information pending on the thread, taken (and so cleared):
  // the restricted description when there is a non-empty one, else the ordinary one.
  virtual std::optional<std::string> take_error_description() = 0;
  // The system's message text for a code; empty when it has none.
  virtual std::string system_message(HResult code) = 0;
  // The system's conversion of a value to text (VariantToPropVariant, then PropVariantToBSTR).
  virtual std::optional<std::u16string> variant_text(const Variant& value) = 0;
};

using WindowHandle = int64_t;
using WindowProc = std::function<bool(WindowHandle)>;
inline constexpr int32_t kObjidNativeOm = -16;

// The window manager and accessibility functions that find a running Excel's panes.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual bool is_window(WindowHandle window) = 0;
  // GetWindowThreadProcessId: 0 when the system reports none.
  virtual uint32_t window_process_id(WindowHandle window) = 0;
  // Every descendant of `parent`; the walk goes on while `proc` answers true.
  virtual void enum_child_windows(WindowHandle parent, const WindowProc& proc) = 0;
  // Every top-level window.
  virtual void enum_windows(const WindowProc& proc) = 0;
  // GetClassNameW into a buffer of `units` UTF-16 units.
  virtual std::u16string class_name(WindowHandle window, size_t units) = 0;
  // AccessibleObjectFromWindow asking for IID_IDispatch; *out is preset to null by the caller.
  virtual HResult accessible_object(WindowHandle window, int32_t object_id, Dispatch** out) = 0;
};

// UTF-8 to UTF-16 and back; invalid sequences and unpaired surrogates become U+FFFD.
std::u16string to_utf16(std::string_view text);
std::string from_utf16(std::u16string_view text);

}  // namespace platform::office
