#pragma once
// The late-bound calls the cell writer makes on a running Excel: members looked up by name on
// every call (locale 0, nothing cached), property reads with at most one argument, property
// writes, and the reading of returned values. Arguments stay the caller's; a returned value or
// object is the caller's to let go.
#include <string>
#include <string_view>
#include <vector>

#include "picker/com_error.hpp"
#include "platform/office/automation.hpp"

namespace picker {

namespace office = platform::office;

ComResult<int32_t> excel_dispid(office::ComRuntime& com, office::Dispatch& object, std::string_view name);
ComResult<office::Variant> excel_invoke(office::ComRuntime& com, office::Dispatch& object, std::string_view name,
                                        const std::vector<const office::Variant*>& args = {});
ComResult<void> excel_put(office::ComRuntime& com, office::Dispatch& object, std::string_view name,
                          const office::Variant& value);
// A new reference to the object a value holds; "VARIANT is null IDispatch" when it holds none.
ComResult<office::DispatchRef> excel_variant_to_dispatch(const office::Variant& value);
ComResult<std::string> excel_variant_to_text(office::ComRuntime& com, const office::Variant& value);

}  // namespace picker
