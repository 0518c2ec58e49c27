/*
 * Thin wrappers over late-bound Excel automation. Each call resolves the member's id by name and
 * packs its arguments into dispatch parameters. A failing HRESULT becomes a ComError that names
 * the member.
 */
#include "picker/excel_calls.hpp"

namespace picker {

using office::HResult;
using office::Variant;
using office::VarType;

ComResult<int32_t> excel_dispid(office::ComRuntime&, office::Dispatch& object, std::string_view name) {
  int32_t id = 0;
  HResult hr = object.ids_of_names(office::to_utf16(name), 0, &id);
  if (office::failed(hr)) return com_fail(com_error(hr, "Excel COM name lookup failed: " + std::string(name)));
  return id;
}

ComResult<Variant> excel_invoke(office::ComRuntime& com, office::Dispatch& object, std::string_view name,
                                const std::vector<const Variant*>& args) {
  auto id = excel_dispid(com, object, name);
  if (!id) return com_fail(std::move(id.error()));
  office::DispParams params;
  // Dispatch arguments are passed right to left, so the list is reversed: args {a, b} become
  // params {b, a}.
  params.args.assign(args.rbegin(), args.rend());
  Variant result;
  HResult hr = object.invoke(*id, 0, office::InvokeKind::PropertyGet, params, &result);
  if (office::failed(hr)) {
    // A failed call may still have filled result, so it is cleared before the error is returned.
    result.clear();
    return com_fail(com_error(hr, "Excel COM property get failed: " + std::string(name)));
  }
  return result;
}

ComResult<void> excel_put(office::ComRuntime& com, office::Dispatch& object, std::string_view name,
                          const Variant& value) {
  auto id = excel_dispid(com, object, name);
  if (!id) return com_fail(std::move(id.error()));
  office::DispParams params;
  params.args = {&value};
  // Automation requires the value of a property put to be the argument named kDispidPropertyPut.
  params.named = {office::kDispidPropertyPut};
  HResult hr = object.invoke(*id, 0, office::InvokeKind::PropertyPut, params, nullptr);
  if (office::failed(hr)) return com_fail(com_error(hr, "Excel COM property set failed: " + std::string(name)));
  return {};
}

ComResult<office::DispatchRef> excel_variant_to_dispatch(const Variant& value) {
  if (value.type() != VarType::Dispatch || !value.as_dispatch())
    return com_fail(com_error(office::kDispException, "VARIANT is null IDispatch"));
  return office::DispatchRef::share(value.as_dispatch());
}

ComResult<std::string> excel_variant_to_text(office::ComRuntime& com, const Variant& value) {
  switch (value.type()) {
    // Empty is a failure, unlike a Bstr that holds no string, which reads as "".
    case VarType::Empty: return com_fail(com_error(office::kDispException, "Excel returned an empty string value"));
    case VarType::Bstr: return value.as_bstr() ? office::from_utf16(*value.as_bstr()) : std::string();
    default: {
      // Any other type is converted by the runtime; a failed conversion reads as "" rather than as
      // an error.
      auto text = com.variant_text(value);
      return text ? office::from_utf16(*text) : std::string();
    }
  }
}

}  // namespace picker
