/*
 * An in-process Word model: a tree of automation objects from Application through Documents,
 * Document, Range and Find down to Replacement. The tree is backed by a DocxText story that Open
 * loads and SaveAs2 writes. Each call is journalled as one JSON line with its arguments before any
 * injected failure applies. A failure or refusal leaves a description in the shared WordModel for
 * take_error_description. The model also owns the object pool, whose counts expose leaks, and an
 * optional gate file that Open waits for.
 */
#include "platform/office/word_standin.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/fs.hpp"
#include "platform/office/docx_text.hpp"

namespace platform::office {

namespace {

constexpr HResult kMemberNotFound = hresult(0x80020003);
constexpr HResult kBadParamCount = hresult(0x8002000E);
constexpr HResult kWordCommandFailed = hresult(0x800A1066);

// call is matched against strings such as "get Replacement" or "call Execute". When the
// description is absent, a match clears any pending one.
struct InjectedFailure {
  std::string call;
  HResult code = kFail;
  std::optional<std::string> description;
};

std::string code_text(HResult code) { return fmt::format("0x{:08X}", uint32_t(code)); }

// Pairs the type name with the value for Bool, I4, Bstr and Error. For example, the BSTR "abc"
// gives ["VT_BSTR","abc"], and an error is written as eight hex digits.
nlohmann::ordered_json argument_json(const Variant& v) {
  auto type = std::string(variant_type_name(v.type()));
  switch (v.type()) {
    case VarType::Bool: return {type, v.as_bool()};
    case VarType::I4: return {type, v.as_i4()};
    case VarType::Bstr: return {type, v.as_bstr() ? from_utf16(*v.as_bstr()) : std::string()};
    case VarType::Error: return {type, code_text(v.as_error())};
    default: return {type};
  }
}

// Anything other than a non-null BSTR, including a null pointer, reads as an empty string.
std::string text_of(const Variant* v) {
  if (!v || v->type() != VarType::Bstr || !v->as_bstr()) return {};
  return from_utf16(*v->as_bstr());
}

// Word's reading of a replacement text: none when it holds a code Word does not know.
std::optional<std::string> replacement_text(std::string_view with, std::string_view found) {
  // For example, "a^&b" with found "x" gives "axb", and "^^" gives "^". A lone trailing "^", or a
  // code such as "^n", gives none.
  std::string out;
  for (size_t i = 0; i < with.size(); ++i) {
    if (with[i] != '^') {
      out += with[i];
      continue;
    }
    if (i + 1 >= with.size()) return std::nullopt;
    char code = with[++i];
    if (code == '^') out += '^';
    else if (code == '&') out += found;
    else if (code == 't') out += '\t';
    else return std::nullopt;
  }
  return out;
}

}  // namespace

// create is "object", "none" or a code text, and is read by create_instance. gate is a file path
// that Open waits for. pending is the description handed out once by take_error_description.
struct WordModel {
  std::string journal;
  std::string create = "object";
  std::string gate;
  std::vector<InjectedFailure> failures;
  std::optional<std::string> pending;
  ObjectPool pool;

  // The first failure whose call matches wins, and its description replaces the pending one.
  std::optional<HResult> failure(const std::string& call) {
    for (const auto& f : failures) {
      if (f.call != call) continue;
      pending = f.description;
      return f.code;
    }
    return std::nullopt;
  }
  HResult refuse(HResult code, std::string description) {
    pending = std::move(description);
    return code;
  }
};

namespace {

class WordObject : public StandInObject {
 public:
  WordObject(ReferenceCount& count, WordModel& model) : StandInObject(count), model_(model) {}

 protected:
  HResult call(std::string_view member, InvokeKind kind, const std::vector<const Variant*>& args,
               Variant* result) override {
    // Any kind other than put or get is journalled as "call", e.g. "call Execute".
    std::string verb = kind == InvokeKind::PropertyPut ? "put " : kind == InvokeKind::PropertyGet ? "get " : "call ";
    std::string call = verb + std::string(member);
    nlohmann::ordered_json line;
    line["call"] = call;
    line["args"] = nlohmann::ordered_json::array();
    for (const auto* a : args) line["args"].push_back(argument_json(*a));
    // The journal line is written before failures are checked, so failing calls are journalled
    // too. The replace handler keeps invalid UTF-8 from throwing.
    append_line(model_.journal, line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    if (auto f = model_.failure(call)) return *f;
    return answer(call, args, result);
  }
  virtual HResult answer(const std::string& call, const std::vector<const Variant*>& args, Variant* result) = 0;

  template <class T, class... A>
  void give(Variant* result, A&&... a) {
    // When result is null no object is made, so no live reference is counted. A made object starts
    // with one reference that its receiver must release.
    if (result) *result = Variant::dispatch(model_.pool.make<T>(model_, std::forward<A>(a)...));
  }

  WordModel& model_;
};

using Story = std::shared_ptr<DocxText>;

class ReplacementObject : public WordObject {
 public:
  using WordObject::WordObject;

 protected:
  const std::vector<std::string_view>& members() const override {
    static const std::vector<std::string_view> names{"ClearFormatting"};
    return names;
  }
  HResult answer(const std::string& call, const std::vector<const Variant*>&, Variant*) override {
    return call == "call ClearFormatting" ? kOk : kMemberNotFound;
  }
};

// Document, Range and Find share one story, so replacements made through Find are what SaveAs2
// later saves.
class FindObject : public WordObject {
 public:
  FindObject(ReferenceCount& c, WordModel& m, Story story) : WordObject(c, m), story_(std::move(story)) {}

 protected:
  const std::vector<std::string_view>& members() const override {
    static const std::vector<std::string_view> names{"ClearFormatting", "Replacement", "Execute"};
    return names;
  }
  HResult answer(const std::string& call, const std::vector<const Variant*>& args, Variant* result) override {
    if (call == "call ClearFormatting") return kOk;
    if (call == "get Replacement") {
      give<ReplacementObject>(result);
      return kOk;
    }
    if (call != "call Execute") return kMemberNotFound;
    // Execute needs exactly 15 arguments: the text to find is the first and the replacement the
    // tenth.
    if (args.size() != 15) return kBadParamCount;
    const std::string find = text_of(args[0]);
    const Variant* with = args[9];
    // Counts UTF-16 code units of the replacement; a replacement that is not a BSTR counts as 0.
    size_t units = with->type() == VarType::Bstr && with->as_bstr() ? with->as_bstr()->size() : 0;
    if (units > kWordReplaceLimit) return model_.refuse(kWordCommandFailed, "Строковый параметр слишком длинный.");
    // The search text is passed as the found text, so "^&" inserts it.
    auto replacement = replacement_text(text_of(with), find);
    if (!replacement) return model_.refuse(kWordCommandFailed, "Недопустимый специальный знак в поле «Заменить на».");
    size_t replaced = story_->replace_all(find, *replacement);
    // The result is true only when at least one occurrence was replaced.
    if (result) *result = Variant::boolean(replaced > 0);
    return kOk;
  }

 private:
  Story story_;
};

class RangeObject : public WordObject {
 public:
  RangeObject(ReferenceCount& c, WordModel& m, Story story) : WordObject(c, m), story_(std::move(story)) {}

 protected:
  const std::vector<std::string_view>& members() const override {
    static const std::vector<std::string_view> names{"Find"};
    return names;
  }
  HResult answer(const std::string& call, const std::vector<const Variant*>&, Variant* result) override {
    if (call != "get Find") return kMemberNotFound;
    give<FindObject>(result, story_);
    return kOk;
  }

 private:
  Story story_;
};

class DocumentObject : public WordObject {
 public:
  DocumentObject(ReferenceCount& c, WordModel& m, Story story) : WordObject(c, m), story_(std::move(story)) {}

 protected:
  const std::vector<std::string_view>& members() const override {
    static const std::vector<std::string_view> names{"Content", "SaveAs2", "Close"};
    return names;
  }
  HResult answer(const std::string& call, const std::vector<const Variant*>& args, Variant* result) override {
    if (call == "get Content") {
      give<RangeObject>(result, story_);
      return kOk;
    }
    if (call == "call Close") return kOk;
    if (call != "call SaveAs2") return kMemberNotFound;
    if (args.empty()) return kBadParamCount;
    // The target path is the first argument; a failed save becomes a refusal carrying the save
    // error.
    auto saved = story_->save_as(std::filesystem::path(text_of(args[0])));
    if (!saved) return model_.refuse(kWordCommandFailed, "Не удалось сохранить документ: " + saved.error());
    return kOk;
  }

 private:
  Story story_;
};

class DocumentsObject : public WordObject {
 public:
  using WordObject::WordObject;

 protected:
  const std::vector<std::string_view>& members() const override {
    static const std::vector<std::string_view> names{"Open"};
    return names;
  }
  HResult answer(const std::string& call, const std::vector<const Variant*>& args, Variant* result) override {
    if (call != "call Open") return kMemberNotFound;
    if (args.empty()) return kBadParamCount;
    // Open polls every 10 ms until the gate file exists; with no gate it goes on at once.
    while (!model_.gate.empty() && !std::filesystem::exists(model_.gate))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string file = text_of(args[0]);
    auto opened = DocxText::open(file);
    if (!opened)
      return model_.refuse(kWordCommandFailed, "Не удалось открыть документ " + file + ": " + opened.error());
    // Each Open gets a story of its own, so documents opened separately do not share edits.
    give<DocumentObject>(result, std::make_shared<DocxText>(std::move(*opened)));
    return kOk;
  }
};

class ApplicationObject : public WordObject {
 public:
  using WordObject::WordObject;

 protected:
  const std::vector<std::string_view>& members() const override {
    static const std::vector<std::string_view> names{"Visible", "DisplayAlerts", "Documents", "Quit"};
    return names;
  }
  HResult answer(const std::string& call, const std::vector<const Variant*>&, Variant* result) override {
    // Visible, DisplayAlerts and Quit succeed and are only journalled.
    if (call == "put Visible" || call == "put DisplayAlerts" || call == "call Quit") return kOk;
    if (call != "get Documents") return kMemberNotFound;
    give<DocumentsObject>(result);
    return kOk;
  }
};

}  // namespace

WordStandIn::WordStandIn(std::unique_ptr<WordModel> model) : model_(std::move(model)) {}
WordStandIn::~WordStandIn() = default;

common::Result<std::unique_ptr<WordStandIn>> WordStandIn::from_json(std::string_view config) {
  auto model = std::make_unique<WordModel>();
  try {
    auto j = nlohmann::json::parse(config);
    // A missing key keeps its default: no journal, create "object", no gate.
    model->journal = j.value("journal", "");
    model->create = j.value("create", "object");
    model->gate = j.value("gate", "");
    for (const auto& f : j.value("failures", nlohmann::json::array())) {
      InjectedFailure failure;
      failure.call = f.at("call").get<std::string>();
      auto code = parse_hresult(f.at("code").get<std::string>());
      // One bad code text fails the whole configuration.
      if (!code) return common::fail("Word stand-in: not a failure code: " + f.at("code").get<std::string>());
      failure.code = *code;
      if (f.contains("description")) failure.description = f["description"].get<std::string>();
      model->failures.push_back(std::move(failure));
    }
  } catch (const std::exception& e) {
    return common::fail(std::string("Word stand-in: ") + e.what());
  }
  return std::unique_ptr<WordStandIn>(new WordStandIn(std::move(model)));
}

common::Result<std::unique_ptr<WordStandIn>> WordStandIn::from_environment() {
  const char* path = std::getenv("ZT_PICKER_WORD");
  // With no variable set, the empty configuration applies: no journal, no gate, no failures, and
  // an application object on create.
  if (!path || !*path) return from_json("{}");
  auto text = common::fs::current().read_file(path);
  if (!text) return common::fail(std::string("Word stand-in ") + path + ": " + text.error());
  return from_json(*text);
}

HResult WordStandIn::initialize_apartment() {
  ++entries_;
  return kOk;
}

void WordStandIn::uninitialize() { ++exits_; }

HResult WordStandIn::create_instance(std::string_view clsid, Dispatch** out) {
  *out = nullptr;
  // The class id is journalled before it is checked, so requests for other classes show up too.
  nlohmann::ordered_json line{{"call", "create"}, {"args", {std::string(clsid)}}};
  append_line(model_->journal, line.dump());
  if (clsid != kWordClsid) return kClassNotRegistered;
  // "none" answers success with no object. Any other text is parsed as a code, and an unparseable
  // one gives kFail.
  if (model_->create == "none") return kOk;
  if (model_->create != "object") {
    auto code = parse_hresult(model_->create);
    return code ? *code : kFail;
  }
  *out = model_->pool.make<ApplicationObject>(*model_);
  return kOk;
}

std::optional<std::string> WordStandIn::take_error_description() {
  // The value is moved out and then reset, since a moved-from optional stays engaged; each
  // description is thus handed out once.
  auto d = std::move(model_->pending);
  model_->pending.reset();
  return d;
}

std::string WordStandIn::system_message(HResult code) {
  // The texts end in CR LF; any code not listed gets an empty string.
  switch (uint32_t(code)) {
    case 0: return "The operation completed successfully.\r\n";
    case 0x80040154: return "Class not registered\r\n";
    case 0x80020003: return "Member not found.\r\n";
    case 0x80020009: return "Exception occurred.\r\n";
    case 0x80004005: return "Unspecified error\r\n";
    default: return {};
  }
}

std::optional<std::u16string> WordStandIn::variant_text(const Variant& value) {
  // A null BSTR reads as empty text; any other type gives none.
  if (value.type() == VarType::Bstr) return value.as_bstr() ? *value.as_bstr() : std::u16string();
  return std::nullopt;
}

const ReferenceCount& WordStandIn::references() const { return model_->pool.count(); }

}  // namespace platform::office
