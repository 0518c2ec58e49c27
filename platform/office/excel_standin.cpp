/*
 * Answers the COM run-time and window calls of the picker from a JSON fixture loaded into an
 * ExcelModel. Windows, workbooks and their sheets, the encoding of counts, members that read as
 * empty, and injected failures all come from the fixture. Accessible pane objects lead to an
 * object tree Application → Workbooks → Workbook → Worksheets → Worksheet → Range, each object
 * made in the model's pool and sharing the model. Every member lookup and call checks the injected
 * failures first. A write to a Range appends one JSON line to the journal. CoCreateInstance always
 * fails, so a workbook is reached only through a window.
 */
#include "platform/office/excel_standin.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/fs.hpp"
#include "common/io_error.hpp"

namespace platform::office {

namespace {

struct InjectedFailure {
  std::string call;  // "get Workbooks", "put Value", "name Range"
  // The code may be given in the fixture as an integer or as text that parse_hresult reads.
  HResult code = kFail;
  std::optional<std::string> description;
  // Compared with the Range's address as text, so "A1" and "$A$1" are different cells.
  std::optional<std::string> cell;  // only a Range at this address fails
};

struct Window {
  WindowHandle hwnd = 0;
  uint32_t pid = 0;
  std::string cls;
  WindowHandle parent = 0;
  // Any other text is a failure code that accessible_object returns.
  std::string accessible;  // "object", "none" or a failure code
};

struct Book {
  std::string full_name;
  std::vector<std::string> sheets;
};

}  // namespace

struct ExcelModel {
  // Passed to append_line with each Range write.
  std::string journal;
  // What initialize_apartment returns.
  HResult com_init = kOk;
  std::vector<Window> windows;
  std::vector<Book> books;
  // One of "i2", "r8", "nan" or "bstr"; anything else encodes counts as VT_I4.
  std::string count_type = "i4";
  // Member names whose property get answers VT_EMPTY on every object kind, so "Count" empties both
  // collection counts.
  std::set<std::string, std::less<>> empty;
  std::vector<InjectedFailure> failures;
  // The description that take_error_description hands out next, set by the last failure that
  // matched.
  std::optional<std::string> pending;
  ObjectPool pool;

  // The injected failure of one call, leaving its description as the thread's error information.
  std::optional<HResult> failure(std::string_view call, std::string_view cell = {}) {
    for (const auto& f : failures) {
      // The first matching entry wins. An entry without a cell matches every object.
      if (f.call != call) continue;
      if (f.cell && *f.cell != cell) continue;
      // Set even when the entry has no description, so an earlier description is not reported for
      // this failure.
      pending = f.description;
      return f.code;
    }
    return std::nullopt;
  }
  const Window* window(WindowHandle h) const {
    for (const auto& w : windows)
      if (w.hwnd == h) return &w;
    return nullptr;
  }
  bool descends_from(const Window& w, WindowHandle ancestor) const {
    const Window* at = &w;
    // Parent links are followed at most windows.size()+1 times, so a cycle of parents ends. An
    // unknown parent or parent 0 also ends the climb.
    for (size_t hops = 0; at && at->parent != 0 && hops <= windows.size(); ++hops) {
      if (at->parent == ancestor) return true;
      at = window(at->parent);
    }
    return false;
  }
};

namespace {

constexpr HResult kMemberNotFound = hresult(0x80020003);

// One member kind of every Excel object: reads that hand out an object, and the rest.
class ExcelObject : public StandInObject {
 public:
  ExcelObject(ReferenceCount& count, ExcelModel& model) : StandInObject(count), model_(model) {}

 protected:
  HResult before_lookup(std::string_view name) override {
    // Lookup failures are keyed as "name " plus the member, for example "name Range".
    auto f = model_.failure("name " + std::string(name));
    return f ? *f : kOk;
  }
  HResult call(std::string_view member, InvokeKind kind, const std::vector<const Variant*>& args,
               Variant* result) override {
    std::string verb = kind == InvokeKind::PropertyPut ? "put " : "get ";
    // Checked before the kind, so an injected code is returned even for a call the object would
    // refuse.
    if (auto f = model_.failure(verb + std::string(member), cell())) return *f;
    // Only Range accepts puts and Range accepts only puts. A get with no result slot is refused as
    // well, so answer always has `result` for a get.
    if ((kind == InvokeKind::PropertyPut) != writable() || (kind == InvokeKind::PropertyGet && !result))
      return kMemberNotFound;
    // Answered before answer runs, so no object is made and nothing is journaled for such a
    // member.
    if (kind == InvokeKind::PropertyGet && model_.empty.count(member)) {
      if (result) *result = Variant();
      return kOk;
    }
    return answer(member, kind, args, result);
  }
  virtual std::string_view cell() const { return {}; }
  virtual bool writable() const { return false; }
  virtual HResult answer(std::string_view member, InvokeKind kind, const std::vector<const Variant*>& args,
                         Variant* result) = 0;

  template <class T, class... A>
  Variant object(A&&... a) {
    // The pointer from the pool is adopted as the variant's one reference; the arguments follow
    // the model into T's constructor.
    return Variant::dispatch(model_.pool.make<T>(model_, std::forward<A>(a)...));
  }
  Variant count(size_t n) const {
    // Example with three items: "i4" gives VT_I4 3, "i2" VT_I2 3, "r8" 3.75, "bstr" the text "3",
    // and "nan" a NaN whatever the count. "i2" truncates counts beyond int16.
    const auto& t = model_.count_type;
    if (t == "i2") return Variant::i2(int16_t(n));
    if (t == "r8") return Variant::r8(double(n) + 0.75);
    if (t == "nan") return Variant::r8(std::numeric_limits<double>::quiet_NaN());
    if (t == "bstr") return Variant::bstr(to_utf16(std::to_string(n)));
    return Variant::i4(int32_t(n));
  }
  // Item(index): a VT_I4 (or VT_I2) index from 1.
  static std::optional<size_t> index(const std::vector<const Variant*>& args, size_t size) {
    if (args.size() != 1) return std::nullopt;
    // Any other argument type becomes 0 and so fails the range check.
    int64_t i = args[0]->type() == VarType::I4   ? args[0]->as_i4()
                : args[0]->type() == VarType::I2 ? args[0]->as_i2()
                                                 : 0;
    // Example with two items: an index of 1 gives slot 0, while 0 or 3 gives nullopt, which
    // callers answer with kBadIndex.
    if (i < 1 || size_t(i) > size) return std::nullopt;
    return size_t(i - 1);
  }

  ExcelModel& model_;
};

constexpr HResult kBadIndex = hresult(0x8002000B);
constexpr HResult kRangeFailed = hresult(0x800A03EC);

class RangeObject : public ExcelObject {
 public:
  RangeObject(ReferenceCount& c, ExcelModel& m, size_t book, size_t sheet, std::string address)
      : ExcelObject(c, m), book_(book), sheet_(sheet), address_(std::move(address)) {}

 protected:
  const std::vector<std::string_view>& members() const override {
    static const std::vector<std::string_view> names{"Value", "NumberFormatLocal"};
    return names;
  }
  std::string_view cell() const override { return address_; }
  bool writable() const override { return true; }
  HResult answer(std::string_view member, InvokeKind kind, const std::vector<const Variant*>& args, Variant*) override {
    // Only a put with exactly one value is journaled; the member is Value or NumberFormatLocal as
    // the lookup allowed.
    if (kind != InvokeKind::PropertyPut || args.size() != 1) return kDispException;
    const Variant& v = *args[0];
    nlohmann::ordered_json line;
    line["workbook"] = model_.books[book_].full_name;
    line["sheet"] = model_.books[book_].sheets[sheet_];
    line["address"] = address_;
    line["member"] = std::string(member);
    line["type"] = std::string(variant_type_name(v.type()));
    switch (v.type()) {
      case VarType::R8: line["value"] = v.as_r8(); break;
      case VarType::I4: line["value"] = v.as_i4(); break;
      case VarType::Bstr: line["value"] = v.as_bstr() ? from_utf16(*v.as_bstr()) : std::string(); break;
      // Values other than R8, I4 and BSTR are refused, and no line is written.
      default: return kDispException;
    }
    // The replace handler turns invalid UTF-8 into U+FFFD instead of throwing, so any text yields
    // one line, with keys in insertion order.
    append_line(model_.journal, line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return kOk;
  }

 private:
  size_t book_, sheet_;
  std::string address_;
};

class SheetObject : public ExcelObject {
 public:
  SheetObject(ReferenceCount& c, ExcelModel& m, size_t book, size_t sheet)
      : ExcelObject(c, m), book_(book), sheet_(sheet) {}

 protected:
  const std::vector<std::string_view>& members() const override {
    static const std::vector<std::string_view> names{"Name", "Range"};
    return names;
  }
  HResult answer(std::string_view member, InvokeKind, const std::vector<const Variant*>& args,
                 Variant* result) override {
    if (member == "Name") {
      *result = Variant::bstr(to_utf16(model_.books[book_].sheets[sheet_]));
      return kOk;
    }
    // Range takes one BSTR address; a null BSTR reads as "" and fails the pattern.
    if (args.size() != 1 || args[0]->type() != VarType::Bstr) return kDispException;
    std::string address = args[0]->as_bstr() ? from_utf16(*args[0]->as_bstr()) : std::string();
    // A1 form with optional $ signs: one to three letters and one to seven digits, optionally a
    // second such cell after a colon. "B2" and "$A$1:C10" match; "A1:B" gives kRangeFailed.
    static const std::regex a1(R"(\$?[A-Za-z]{1,3}\$?[0-9]{1,7}(:\$?[A-Za-z]{1,3}\$?[0-9]{1,7})?)");
    if (!std::regex_match(address, a1)) return kRangeFailed;
    *result = object<RangeObject>(book_, sheet_, address);
    return kOk;
  }

 private:
  size_t book_, sheet_;
};

class SheetsObject : public ExcelObject {
 public:
  SheetsObject(ReferenceCount& c, ExcelModel& m, size_t book) : ExcelObject(c, m), book_(book) {}

 protected:
  const std::vector<std::string_view>& members() const override {
    static const std::vector<std::string_view> names{"Count", "Item"};
    return names;
  }
  HResult answer(std::string_view member, InvokeKind, const std::vector<const Variant*>& args,
                 Variant* result) override {
    const auto& sheets = model_.books[book_].sheets;
    // The members are Count and Item, so anything but Count is Item.
    if (member == "Count") {
      *result = count(sheets.size());
      return kOk;
    }
    auto i = index(args, sheets.size());
    if (!i) return kBadIndex;
    *result = object<SheetObject>(book_, *i);
    return kOk;
  }

 private:
  size_t book_;
};

class BookObject : public ExcelObject {
 public:
  BookObject(ReferenceCount& c, ExcelModel& m, size_t book) : ExcelObject(c, m), book_(book) {}

 protected:
  const std::vector<std::string_view>& members() const override {
    static const std::vector<std::string_view> names{"FullName", "Worksheets"};
    return names;
  }
  HResult answer(std::string_view member, InvokeKind, const std::vector<const Variant*>&, Variant* result) override {
    // The only other member is Worksheets.
    if (member == "FullName") *result = Variant::bstr(to_utf16(model_.books[book_].full_name));
    else *result = object<SheetsObject>(book_);
    return kOk;
  }

 private:
  size_t book_;
};

class BooksObject : public ExcelObject {
 public:
  using ExcelObject::ExcelObject;

 protected:
  const std::vector<std::string_view>& members() const override {
    static const std::vector<std::string_view> names{"Count", "Item"};
    return names;
  }
  HResult answer(std::string_view member, InvokeKind, const std::vector<const Variant*>& args,
                 Variant* result) override {
    if (member == "Count") {
      *result = count(model_.books.size());
      return kOk;
    }
    auto i = index(args, model_.books.size());
    if (!i) return kBadIndex;
    *result = object<BookObject>(*i);
    return kOk;
  }
};

class ApplicationObject : public ExcelObject {
 public:
  using ExcelObject::ExcelObject;

 protected:
  const std::vector<std::string_view>& members() const override {
    static const std::vector<std::string_view> names{"Workbooks"};
    return names;
  }
  HResult answer(std::string_view, InvokeKind, const std::vector<const Variant*>&, Variant* result) override {
    *result = object<BooksObject>();
    return kOk;
  }
};

// What the accessibility call gives for a workbook pane: the pane's window object.
class PaneObject : public ExcelObject {
 public:
  using ExcelObject::ExcelObject;

 protected:
  const std::vector<std::string_view>& members() const override {
    static const std::vector<std::string_view> names{"Application"};
    return names;
  }
  HResult answer(std::string_view, InvokeKind, const std::vector<const Variant*>&, Variant* result) override {
    *result = object<ApplicationObject>();
    return kOk;
  }
};

HResult code_of(const nlohmann::json& v) {
  // An integer is taken as the code's 32 bits, so 2147942487 gives kInvalidArg.
  if (v.is_number_integer()) return hresult(uint32_t(v.get<int64_t>()));
  auto parsed = parse_hresult(v.get<std::string>());
  // Thrown so that from_json reports a bad code as a fixture error.
  if (!parsed) throw std::runtime_error("not a failure code: " + v.get<std::string>());
  return *parsed;
}

}  // namespace

ExcelStandIn::ExcelStandIn(std::unique_ptr<ExcelModel> model) : model_(std::move(model)) {}
ExcelStandIn::~ExcelStandIn() = default;

common::Result<std::unique_ptr<ExcelStandIn>> ExcelStandIn::from_json(std::string_view fixture) {
  auto model = std::make_unique<ExcelModel>();
  // Any parse error, missing required key or wrong type throws a JSON exception, caught below and
  // returned as a failure.
  try {
    auto j = nlohmann::json::parse(fixture);
    model->journal = j.value("journal", "");
    if (j.contains("comInit")) model->com_init = code_of(j["comInit"]);
    for (const auto& w : j.value("windows", nlohmann::json::array())) {
      Window win;
      win.hwnd = w.at("hwnd").get<int64_t>();
      win.pid = w.value("pid", uint32_t(0));
      win.cls = w.value("class", "");
      // A parent of 0 makes the window top-level.
      win.parent = w.value("parent", int64_t(0));
      win.accessible = w.value("accessible", "object");
      model->windows.push_back(std::move(win));
    }
    for (const auto& b : j.value("workbooks", nlohmann::json::array()))
      model->books.push_back({b.at("fullName").get<std::string>(), b.value("sheets", std::vector<std::string>{})});
    model->count_type = j.value("countType", "i4");
    for (const auto& e : j.value("empty", nlohmann::json::array())) model->empty.insert(e.get<std::string>());
    for (const auto& f : j.value("failures", nlohmann::json::array())) {
      InjectedFailure failure;
      failure.call = f.at("call").get<std::string>();
      failure.code = code_of(f.at("code"));
      if (f.contains("description")) failure.description = f["description"].get<std::string>();
      if (f.contains("cell")) failure.cell = f["cell"].get<std::string>();
      model->failures.push_back(std::move(failure));
    }
  } catch (const std::exception& e) {
    return common::fail(std::string("Excel stand-in fixture: ") + e.what());
  }
  return std::unique_ptr<ExcelStandIn>(new ExcelStandIn(std::move(model)));
}

common::Result<std::unique_ptr<ExcelStandIn>> ExcelStandIn::from_environment() {
  const char* path = std::getenv("ZT_PICKER_EXCEL");
  // With no path set the model is empty: no windows and no workbooks.
  if (!path || !*path) return from_json("{}");
  auto text = common::fs::current().read_file(path);
  if (!text) return common::fail(std::string("Excel stand-in fixture ") + path + ": " + text.error());
  return from_json(*text);
}

HResult ExcelStandIn::initialize_apartment() {
  // Only a success code, including kFalse, counts as an entry, matching the COM rule that each
  // successful initialisation needs one uninitialisation. exits_ counts every call.
  if (!failed(model_->com_init)) ++entries_;
  return model_->com_init;
}

void ExcelStandIn::uninitialize() { ++exits_; }

HResult ExcelStandIn::create_instance(std::string_view, Dispatch** out) {
  *out = nullptr;
  return kClassNotRegistered;
}

std::optional<std::string> ExcelStandIn::take_error_description() {
  // The moved-from optional still holds a value, so it is reset to make a second call give
  // nullopt.
  auto d = std::move(model_->pending);
  model_->pending.reset();
  return d;
}

std::string ExcelStandIn::system_message(HResult code) {
  // Texts keep the trailing CR LF that the system gives; unknown codes have no message.
  switch (uint32_t(code)) {
    case 0x80070057: return "The parameter is incorrect.\r\n";
    case 0x80020009: return "Exception occurred.\r\n";
    case 0x80020006: return "Unknown name.\r\n";
    case 0x8002000B: return "Invalid index.\r\n";
    case 0x80004005: return "Unspecified error\r\n";
    case 0x80040154: return "Class not registered\r\n";
    case 0x80010106: return "Cannot change thread mode after it is set.\r\n";
    case 0x8001010A: return "The message filter indicated that the application is busy.\r\n";
    case 0x80010001: return "Call was rejected by callee.\r\n";
    default: return {};
  }
}

std::optional<std::u16string> ExcelStandIn::variant_text(const Variant& value) {
  switch (value.type()) {
    case VarType::I2: return to_utf16(std::to_string(value.as_i2()));
    case VarType::I4: return to_utf16(std::to_string(value.as_i4()));
    // fmt's shortest round-trip form: 1.5 gives "1.5" and 3.0 gives "3".
    case VarType::R8: return to_utf16(fmt::format("{}", value.as_r8()));
    case VarType::Bool: return to_utf16(value.as_bool() ? "TRUE" : "FALSE");
    case VarType::Bstr: return value.as_bstr() ? *value.as_bstr() : std::u16string();
    // Empty, Error and Dispatch values have no text.
    default: return std::nullopt;
  }
}

bool ExcelStandIn::is_window(WindowHandle window) { return model_->window(window) != nullptr; }

uint32_t ExcelStandIn::window_process_id(WindowHandle window) {
  const Window* w = model_->window(window);
  return w ? w->pid : 0;
}

void ExcelStandIn::enum_child_windows(WindowHandle parent, const WindowProc& proc) {
  for (const auto& w : model_->windows)
    if (model_->descends_from(w, parent) && !proc(w.hwnd)) return;
}

void ExcelStandIn::enum_windows(const WindowProc& proc) {
  for (const auto& w : model_->windows)
    if (w.parent == 0 && !proc(w.hwnd)) return;
}

std::u16string ExcelStandIn::class_name(WindowHandle window, size_t units) {
  const Window* w = model_->window(window);
  if (!w || units == 0) return {};
  std::u16string name = to_utf16(w->cls);
  // Example: class "abcdef" read into 4 units gives "abc".
  if (name.size() > units - 1) name.resize(units - 1);  // the buffer keeps room for its NUL
  return name;
}

HResult ExcelStandIn::accessible_object(WindowHandle window, int32_t object_id, Dispatch** out) {
  const Window* w = model_->window(window);
  // Any object id but the native object model, or an unknown window, fails.
  if (!w || object_id != kObjidNativeOm) return kFail;
  // Success with *out left as the caller preset it, so no object.
  if (w->accessible == "none") return kOk;
  if (w->accessible != "object") {
    auto code = parse_hresult(w->accessible);
    // An unreadable code text becomes kFail.
    return code ? *code : kFail;
  }
  *out = model_->pool.make<PaneObject>(*model_);
  return kOk;
}

// The pool's count, so the references left outstanding after a run can be inspected.
const ReferenceCount& ExcelStandIn::references() const { return model_->pool.count(); }

}  // namespace platform::office
