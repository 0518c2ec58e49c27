#include "platform/office/standin_object.hpp"

#include <cstdlib>
#include <fstream>

namespace platform::office {

void StandInObject::add_ref() {
  ++refs_;
  ++count_.live;
}

void StandInObject::release() {
  // A release past zero is only counted, so live never drops for it.
  if (refs_ <= 0) {
    ++count_.over_released;
    return;
  }
  --refs_;
  --count_.live;
}

HResult StandInObject::ids_of_names(std::u16string_view name, uint32_t, int32_t* dispid) {
  const auto& known = members();
  std::string wanted = from_utf16(name);
  if (HResult h = before_lookup(wanted); failed(h)) return h;
  for (size_t i = 0; i < known.size(); ++i) {
    if (known[i] == wanted) {
      *dispid = int32_t(i + 1);
      return kOk;
    }
  }
  return kUnknownName;
}

HResult StandInObject::invoke(int32_t dispid, uint32_t, InvokeKind kind, const DispParams& params, Variant* result) {
  const auto& known = members();
  if (dispid < 1 || size_t(dispid) > known.size()) return kUnknownName;
  // The argument block holds arguments last to first, so reversing it gives declared order.
  std::vector<const Variant*> in_order(params.args.rbegin(), params.args.rend());
  return call(known[size_t(dispid - 1)], kind, in_order, result);
}

std::optional<HResult> parse_hresult(std::string_view text) {
  std::string s(text);
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  unsigned long long v = std::strtoull(hex ? s.c_str() + 2 : s.c_str(), &end, hex ? 16 : 10);
  // "12abc" stops at 'a' and is rejected, as is a value above 32 bits; "0x" alone parses as
  // decimal, stops at 'x' and is rejected.
  if (*end != '\0' || v > 0xFFFFFFFFull) return std::nullopt;
  return hresult(uint32_t(v));
}

std::string_view variant_type_name(VarType type) {
  switch (type) {
    case VarType::Empty: return "VT_EMPTY";
    case VarType::I2: return "VT_I2";
    case VarType::I4: return "VT_I4";
    case VarType::R8: return "VT_R8";
    case VarType::Bstr: return "VT_BSTR";
    case VarType::Dispatch: return "VT_DISPATCH";
    case VarType::Error: return "VT_ERROR";
    case VarType::Bool: return "VT_BOOL";
  }
  return "VT_UNKNOWN";
}

void append_line(const std::string& file, const std::string& line) {
  if (file.empty()) return;
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << line << '\n';
}

}  // namespace platform::office
