/*
 * Drives Word through late binding to fill a template. fill_word_template enters the COM
 * apartment, creates Word and hands it to fill. fill walks from Documents to the opened document,
 * its Content range, Find and Replacement, keeping each in Objects, and runs one Find.Execute per
 * pair from literal_replacements. The word_ helpers resolve each member name to a dispatch id on
 * every call and turn failed HRESULTs into ComError. The objects are released before Quit, and the
 * apartment is left only after the application itself is released.
 */
#include "picker/word_template.hpp"

#include "platform/office/word_standin.hpp"

namespace picker {

namespace office = platform::office;
using office::DispatchRef;
using office::HResult;
using office::Variant;

namespace {

constexpr size_t kReplaceLimit = 255;  // Word's limit on a replacement text, in UTF-16 units
// Values of Word's Replace, Wrap and SaveChanges arguments, passed as 4-byte integers.
constexpr int32_t kReplaceAll = 2;
constexpr int32_t kWrapContinue = 1;
constexpr int32_t kDoNotSave = 0;

ComError failure(office::ComRuntime& com, HResult hr) { return com_error_from_code(com, hr); }

// Resolves the name anew on each call. A result is requested only when want_result is set;
// otherwise a null result pointer is passed.
ComResult<Variant> invoke(office::ComRuntime& com, office::Dispatch& object, std::string_view name,
                          office::InvokeKind kind, const office::DispParams& params, bool want_result) {
  auto id = word_dispid(com, object, name);
  if (!id) return com_fail(std::move(id.error()));
  Variant result;
  HResult hr = object.invoke(*id, 0, kind, params, want_result ? &result : nullptr);
  if (office::failed(hr)) return com_fail(failure(com, hr));
  return result;
}

// Example: "a^b" becomes "a^^b", which Word's replacement reads as one literal caret.
std::u16string doubled_carets(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text) {
    out += c;
    if (c == u'^') out += u'^';
  }
  return out;
}

// A marker that the value does not hold, standing where the rest of a long value goes next.
std::u16string marker_for(std::u16string_view value) {
  // The marker grows by one unit inserted after its first unit until the value no longer contains
  // it, so the marker never matches text taken from the value.
  std::u16string marker = u"\uE000\uE001";
  while (value.find(marker) != std::u16string_view::npos) marker.insert(1, 1, u'\uE002');
  return marker;
}

// Filled by fill and held in the caller's scope, so every object it reaches lives until fill has
// returned, failed or not. The members are then released in reverse order of declaration.
struct Objects {
  DispatchRef documents, document, range, find, replacement;
};

ComResult<DispatchRef> object_of(office::ComRuntime& com, office::Dispatch& from, std::string_view member) {
  auto value = word_get(com, from, member);
  if (!value) return com_fail(std::move(value.error()));
  return word_variant_to_dispatch(*value);
}

ComResult<void> fill(office::ComRuntime& com, office::Dispatch& app, Objects& o, const std::filesystem::path& tmpl,
                     const std::filesystem::path& output, const ActFields& fields) {
  // Word is kept hidden and its alerts are turned off before any document is touched.
  if (auto r = word_put(com, app, "Visible", Variant::boolean(false)); !r) return r;
  if (auto r = word_put(com, app, "DisplayAlerts", Variant::i4(0)); !r) return r;
  auto documents = object_of(com, app, "Documents");
  if (!documents) return com_fail(std::move(documents.error()));
  o.documents = std::move(*documents);

  std::vector<Variant> open_args;
  open_args.push_back(bstr_variant(tmpl.string()));
  // Open gets only the template path; every other argument is left to Word.
  auto opened = word_call(com, *o.documents.get(), "Open", open_args);
  if (!opened) return com_fail(std::move(opened.error()));
  auto document = word_variant_to_dispatch(*opened);
  if (!document) return com_fail(std::move(document.error()));
  o.document = std::move(*document);

  auto range = object_of(com, *o.document.get(), "Content");
  if (!range) return com_fail(std::move(range.error()));
  o.range = std::move(*range);
  auto find = object_of(com, *o.range.get(), "Find");
  if (!find) return com_fail(std::move(find.error()));
  o.find = std::move(*find);
  // Formatting criteria left from an earlier search would otherwise restrict what Find matches and
  // what Replacement applies.
  if (auto r = word_call(com, *o.find.get(), "ClearFormatting", {}); !r) return com_fail(std::move(r.error()));
  auto replacement = object_of(com, *o.find.get(), "Replacement");
  if (!replacement) return com_fail(std::move(replacement.error()));
  o.replacement = std::move(*replacement);
  if (auto r = word_call(com, *o.replacement.get(), "ClearFormatting", {}); !r) return com_fail(std::move(r.error()));

  // Fields go in the map's key order. Each placeholder "{key}" is replaced across the whole
  // content by one or more Execute calls, and the first failing call ends fill with the document
  // still open.
  for (const auto& [key, value] : fields) {
    if (key == "id") continue;  // the number's fallback, never a placeholder
    for (const auto& [what, with] : literal_replacements(office::to_utf16("{" + key + "}"), office::to_utf16(value))) {
      auto done = word_call(com, *o.find.get(), "Execute", find_execute_args(what, with));
      if (!done) return com_fail(std::move(done.error()));
    }
  }

  std::vector<Variant> save_args;
  save_args.push_back(bstr_variant(output.string()));
  // The document is saved under the output path first, so Close is told not to save, which leaves
  // the template file as it was.
  if (auto r = word_call(com, *o.document.get(), "SaveAs2", save_args); !r) return com_fail(std::move(r.error()));
  std::vector<Variant> close_args;
  close_args.push_back(Variant::i4(kDoNotSave));
  if (auto r = word_call(com, *o.document.get(), "Close", close_args); !r) return com_fail(std::move(r.error()));
  return {};
}

}  // namespace

// One name is looked up with locale 0; a failed HRESULT becomes a ComError carrying the thread's
// error information.
ComResult<int32_t> word_dispid(office::ComRuntime& com, office::Dispatch& object, std::string_view name) {
  int32_t id = 0;
  HResult hr = object.ids_of_names(office::to_utf16(name), 0, &id);
  if (office::failed(hr)) return com_fail(failure(com, hr));
  return id;
}

ComResult<Variant> word_get(office::ComRuntime& com, office::Dispatch& object, std::string_view name) {
  return invoke(com, object, name, office::InvokeKind::PropertyGet, {}, true);
}

ComResult<void> word_put(office::ComRuntime& com, office::Dispatch& object, std::string_view name,
                         const Variant& value) {
  // A property put passes its value as the named argument DISPID_PROPERTYPUT, as IDispatch
  // requires.
  office::DispParams params{{&value}, {office::kDispidPropertyPut}};
  auto r = invoke(com, object, name, office::InvokeKind::PropertyPut, params, false);
  if (!r) return com_fail(std::move(r.error()));
  return {};
}

ComResult<Variant> word_call(office::ComRuntime& com, office::Dispatch& object, std::string_view name,
                             const std::vector<Variant>& args) {
  office::DispParams params;
  // IDispatch takes arguments last to first, so they are pushed in reverse. params holds pointers
  // into args, which must outlive the call.
  for (auto it = args.rbegin(); it != args.rend(); ++it) params.args.push_back(&*it);
  return invoke(com, object, name, office::InvokeKind::Method, params, true);
}

ComResult<DispatchRef> word_variant_to_dispatch(const Variant& value) {
  // A variant that is not a dispatch, or holds a null one, fails with kDispException.
  if (value.type() != office::VarType::Dispatch || !value.as_dispatch())
    return com_fail(com_error(office::kDispException, "VARIANT вернул пустой IDispatch"));
  return DispatchRef::share(value.as_dispatch());
}

Variant bstr_variant(std::string_view text) { return Variant::bstr(office::to_utf16(text)); }

std::vector<Variant> find_execute_args(std::u16string_view find, std::u16string_view replace_with) {
  std::vector<Variant> a;
  // An error variant carrying kParamNotFound marks an optional argument as omitted, leaving Word's
  // default for it.
  auto left_out = [] { return Variant::error(office::kParamNotFound); };
  a.push_back(Variant::bstr(std::u16string(find)));          // FindText
  a.push_back(left_out());                                   // MatchCase
  a.push_back(left_out());                                   // MatchWholeWord
  a.push_back(Variant::boolean(false));                      // MatchWildcards
  a.push_back(left_out());                                   // MatchSoundsLike
  a.push_back(left_out());                                   // MatchAllWordForms
  a.push_back(Variant::boolean(true));                       // Forward
  a.push_back(Variant::i4(kWrapContinue));                   // Wrap
  a.push_back(Variant::boolean(false));                      // Format
  a.push_back(Variant::bstr(std::u16string(replace_with)));  // ReplaceWith
  a.push_back(Variant::i4(kReplaceAll));                     // Replace
  for (int i = 0; i < 4; ++i) a.push_back(left_out());  // MatchKashida, MatchDiacritics, MatchAlefHamza, MatchControl
  return a;
}

std::vector<std::pair<std::u16string, std::u16string>> literal_replacements(std::u16string_view placeholder,
                                                                            std::u16string_view value) {
  // A value whose doubled form fits the limit gives one pair. Example for a longer value: 600
  // units without carets and a 2-unit marker give pieces of 253, 253 and 94 units. The pairs are
  // placeholder to piece plus marker, marker to piece plus marker, then marker to the last piece.
  std::u16string whole = doubled_carets(value);
  if (whole.size() <= kReplaceLimit) return {{std::u16string(placeholder), whole}};
  // Piece by piece: each piece is put in front of a marker, which the next piece replaces.
  const std::u16string marker = marker_for(value);
  std::vector<std::pair<std::u16string, std::u16string>> out;
  std::u16string find(placeholder);
  size_t at = 0;
  while (at < value.size()) {
    std::u16string piece;
    size_t end = at;
    while (end < value.size()) {
      // A high surrogate and the unit after it move together, so a piece never splits a character.
      // A caret costs two units because it will be doubled. A step costs at most four units, so
      // each piece takes at least one step.
      size_t step = (end + 1 < value.size() && value[end] >= 0xD800 && value[end] <= 0xDBFF) ? 2 : 1;
      size_t cost = 0;
      for (size_t k = end; k < end + step; ++k) cost += value[k] == u'^' ? 2 : 1;
      // The marker's length is reserved for every piece, the last one too.
      if (piece.size() + cost + marker.size() > kReplaceLimit) break;
      piece += doubled_carets(value.substr(end, step));
      end += step;
    }
    at = end;
    bool last = at >= value.size();
    out.emplace_back(find, last ? piece : piece + marker);
    find = marker;
  }
  return out;
}

common::Status fill_word_template(office::ComRuntime& com, const std::filesystem::path& template_path,
                                  const std::filesystem::path& output_path, const ActFields& fields) {
  com.initialize_apartment();  // the act worker's thread has no COM state of its own before this
  ComResult<void> outcome;
  {
    office::Dispatch* created = nullptr;
    HResult hr = com.create_instance(office::kWordClsid, &created);
    // The pointer is adopted before the HRESULT is checked, so whatever create_instance left is
    // released in every case.
    DispatchRef app = DispatchRef::adopt(created);
    if (office::failed(hr)) {
      outcome = com_fail(failure(com, hr));
    } else if (!app) {
      // A call that reports success but gives no object is turned into an error built from code 0.
      outcome = com_fail(com_error(0, com.system_message(0)));
    } else {
      {
        Objects objects;
        outcome = fill(com, *app.get(), objects, template_path, output_path, fields);
      }  // every object but the application let go here, the document unclosed after a failure
      std::vector<Variant> quit_args;
      quit_args.push_back(Variant::i4(kDoNotSave));
      (void)word_call(com, *app.get(), "Quit", quit_args);  // Word quits whatever happened; its answer changes nothing
    }
  }
  // Runs only after app has been released at the end of the block above.
  com.uninitialize();
  // Failure text is prefixed with "Word COM: "; success returns an empty status.
  if (!outcome) return common::fail("Word COM: " + outcome.error().text());
  return {};
}

}  // namespace picker
