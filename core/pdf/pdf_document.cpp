/*
 * Loads a PDF file through QPDF with recovery off and, when that load fails on cross-reference
 * data, retries from the file's bytes after one of two targeted repairs. Every load also runs
 * settle_page_tree and keep_filtered_streams; a throw from any of these discards the QPDF and is
 * sorted into a Fault that decides whether a repair is tried. A loaded Document holds the QPDF
 * together with the bytes that a memory load read. PageIsolator narrows a document to one page at
 * a time, and write_document serialises a QPDF into a string before writing the file.
 */
#include "core/pdf/pdf_document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <vector>

#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "core/pdf/page_tree.hpp"
#include "core/pdf/pdf_repair.hpp"
#include "core/pdf/qpdf_handle.hpp"

namespace pdf {

// The destructor and moves are defaulted here, where Impl is complete.
Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

// Recovery is off, so a broken cross-reference throws instead of being rebuilt by the library,
// leaving load_pdf_repairing to choose its own repair.
std::unique_ptr<QPDF> new_qpdf() {
  auto q = std::make_unique<QPDF>();
  q->setAttemptRecovery(false);
  q->setSuppressWarnings(true);
  return q;
}

namespace {

// StartXref means the file's own startxref is missing, out of range or points at no
// cross-reference; PrevXref means an xref failure anywhere else; Other means any other failure,
// for which no repair is tried.
enum class Fault { None, StartXref, PrevXref, Other };

// qpdf is set only when the load and both settling steps succeeded; otherwise fault and error say
// why.
struct Attempt {
  std::unique_ptr<QPDF> qpdf;
  Fault fault = Fault::None;
  std::string error;
};

// The name shown in load errors: the file name, else the whole path.
std::string display_name(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  // An empty file name, as for a path ending in a separator, or a name that is not valid UTF-8
  // shows the whole path instead.
  if (name.empty() || !common::is_valid_utf8(name)) return common::fs::path_text(path);
  return name;
}

// The cross-reference start that QPDF itself reads: the number after the last "startxref" in
// the file's last 1054 bytes.
std::optional<int64_t> start_value(std::string_view tail) {
  size_t s = tail.rfind("startxref");
  if (s == std::string_view::npos) return std::nullopt;
  if (auto x = parse_startxref_offset(tail, s)) return static_cast<int64_t>(*x);
  return std::nullopt;
}

// Returns up to the last 1054 bytes and stores the file's size; when the file cannot be opened it
// returns empty and leaves *size untouched. A 5000-byte file is read from offset 3946, and a
// 500-byte file is read whole.
std::string file_tail(const std::filesystem::path& path, uint64_t* size) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  auto end = static_cast<int64_t>(in.tellg());
  *size = static_cast<uint64_t>(std::max<int64_t>(end, 0));
  int64_t from = std::max<int64_t>(0, end - 1054);
  in.seekg(from);
  std::string tail(static_cast<size_t>(end - from), '\0');
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  // Shrinks the buffer to what was actually read.
  tail.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return tail;
}

// Which of the two cross-reference faults (if either) made QPDF give up.
Fault classify(const QPDFExc& e, std::string_view tail, uint64_t size) {
  const std::string& detail = e.getMessageDetail();
  if (detail == "can't find startxref") return Fault::StartXref;
  bool xref_fault = detail == "xref not found" || detail.starts_with("error reading xref");
  if (!xref_fault) return Fault::Other;
  auto start = start_value(tail);
  // A start that is missing from the tail, negative, or at or beyond the file's end means the
  // pointer itself is bad: in a 5000-byte file, startxref 6000 gives StartXref.
  if (!start || *start < 0 || static_cast<uint64_t>(*start) >= size) return Fault::StartXref;
  // "xref not found" at exactly the start offset means the newest section is missing, which is
  // also StartXref. At any other offset, or for any "error reading xref" with a usable start, the
  // fault is PrevXref. With start 4000, a failure at 4000 is StartXref and one at 1200 is
  // PrevXref.
  if (detail == "xref not found" && e.getFilePosition() == *start) return Fault::StartXref;
  return Fault::PrevXref;
}

// Each attempt gets a fresh QPDF. A throw from the settling steps is classified the same way as
// one from the load itself, and QPDFExc is caught first because it is also a std::exception.
template <class Load>
Attempt attempt(Load&& load, std::string_view tail, uint64_t size) {
  Attempt a;
  a.qpdf = new_qpdf();
  try {
    load(*a.qpdf);
    settle_page_tree(*a.qpdf, size);
    keep_filtered_streams(*a.qpdf);
  } catch (const QPDFExc& e) {
    a.fault = classify(e, tail, size);
    a.error = e.what();
    a.qpdf.reset();
  } catch (const std::exception& e) {
    a.fault = Fault::Other;
    a.error = e.what();
    a.qpdf.reset();
  }
  return a;
}

Attempt load_file(const std::filesystem::path& path) {
  uint64_t size = 0;
  // The tail is read separately from QPDF's own opening of the file.
  std::string tail = file_tail(path, &size);
  return attempt([&](QPDF& q) { q.processFile(path.c_str()); }, tail, size);
}

Attempt load_bytes(const std::string& name, const std::string& bytes) {
  std::string_view all = bytes;
  // The same last 1054 bytes that file_tail reads, taken from memory.
  std::string_view tail = all.substr(all.size() > 1054 ? all.size() - 1054 : 0);
  // The lambda captures by reference, which holds because attempt calls it before returning.
  return attempt([&](QPDF& q) { q.processMemoryFile(name.c_str(), bytes.data(), bytes.size()); }, tail, bytes.size());
}

// Records each reference once, in first-seen order, without following it; direct arrays,
// dictionaries and stream dictionaries are searched, but stream data is not.
void walk(QPDFObjectHandle value, std::vector<QPDFObjGen>& refs) {
  if (value.isIndirect()) {
    QPDFObjGen og = value.getObjGen();
    if (std::find(refs.begin(), refs.end(), og) == refs.end()) refs.push_back(og);
    return;
  }
  if (value.isArray()) {
    for (auto& item : value.aitems()) walk(item, refs);
  } else if (value.isDictionary()) {
    for (auto& [key, item] : value.ditems()) walk(item, refs);
  } else if (value.isStream()) {
    walk(value.getDict(), refs);
  }
}

// Every id reachable from the trailer, in the order found; ids missing from the object table
// included.
std::vector<QPDFObjGen> collect_object_references(QPDF& q) {
  std::vector<QPDFObjGen> refs;
  auto table = q.getXRefTable();
  walk(q.getTrailer(), refs);
  // Indexed because walk appends while the loop runs: each newly found id is opened in its turn,
  // and since walk never lists an id twice, each object is opened at most once.
  for (size_t i = 0; i < refs.size(); ++i) {
    // Ids without a table entry stay listed but are not opened.
    if (!table.count(refs[i])) continue;
    QPDFObjectHandle object = q.getObject(refs[i]);
    // The object itself, not the reference to it, is walked.
    if (object.isArray()) {
      for (auto& item : object.aitems()) walk(item, refs);
    } else if (object.isDictionary()) {
      for (auto& [key, item] : object.ditems()) walk(item, refs);
    } else if (object.isStream()) {
      walk(object.getDict(), refs);
    }
  }
  return refs;
}

// A repaired document is taken only when it is complete on its own.
bool acceptable_after_repair(QPDF& q) {
  try {
    QPDFObjectHandle trailer = q.getTrailer();
    // A trailer that still chains to other sections is refused, as is a document with no pages or
    // one that reaches any id the table lacks, so blanking a Prev cannot silently lose objects.
    if (trailer.hasKey("/Prev") || trailer.hasKey("/XRefStm")) return false;
    if (q.getAllPages().empty()) return false;
    auto table = q.getXRefTable();
    for (const auto& og : collect_object_references(q)) {
      if (!table.count(og)) return false;
    }
    return true;
  } catch (const std::exception&) {
    // Any library failure while checking counts as incomplete.
    return false;
  }
}

// bytes is null for a direct file load; the same pointer is kept by the document and also
// returned.
LoadedPdf make_loaded(std::unique_ptr<QPDF> q, std::shared_ptr<const std::string> bytes) {
  auto impl = std::make_unique<Document::Impl>();
  impl->qpdf = std::move(q);
  impl->bytes = bytes;
  return LoadedPdf{Document(std::move(impl)), std::move(bytes)};
}

std::string load_error(const std::string& name, const std::string& reason) {
  return fmt::format("PDF load error ({}): {}", name, reason);
}

}  // namespace

common::Result<LoadedPdf> load_pdf_repairing(const std::filesystem::path& path) {
  const std::string name = display_name(path);
  // The library opens the file the blocking way: a FIFO would hold the caller for ever.
  std::error_code ec;
  // A status error, such as a missing file, is passed over and the load reports the problem;
  // directories also go on to the load.
  const auto type = std::filesystem::status(path, ec).type();
  if (!ec && type != std::filesystem::file_type::regular && type != std::filesystem::file_type::directory)
    return common::fail("Not a regular file: " + common::fs::path_text(path));
  Attempt first = load_file(path);
  if (first.qpdf) return make_loaded(std::move(first.qpdf), nullptr);
  // Only the two cross-reference faults are repaired; any other failure is final.
  if (first.fault != Fault::StartXref && first.fault != Fault::PrevXref)
    return common::fail(load_error(name, first.error));

  auto read = common::fs::current().read_file(path);
  if (!read) return common::fail(read.error());
  auto bytes = std::make_shared<std::string>(std::move(*read));
  // For PrevXref, the bytes reach the next load unchanged.
  if (first.fault == Fault::StartXref) {
    auto rebuilt = rebuild_startxref_tail(*bytes);
    // When the tail cannot be rebuilt, the first load's error is reported.
    if (!rebuilt) return common::fail(load_error(name, first.error));
    *bytes = std::move(*rebuilt);
  }

  Attempt second = load_bytes(name, *bytes);
  if (second.qpdf) return make_loaded(std::move(second.qpdf), std::move(bytes));
  // Only a PrevXref fault from this load leads on to blanking the Prev.
  if (second.fault != Fault::PrevXref) return common::fail(load_error(name, second.error));

  // An incremental update whose newest trailer points its Prev outside the file.
  if (!blank_dangling_prev(*bytes)) return common::fail(load_error(name, second.error));
  Attempt third = load_bytes(name, *bytes);
  // If this third load fails or its result is incomplete, the second load's error is still
  // reported.
  if (!third.qpdf || !acceptable_after_repair(*third.qpdf)) return common::fail(load_error(name, second.error));
  return make_loaded(std::move(third.qpdf), std::move(bytes));
}

common::Result<int> Document::page_count() const {
  try {
    // getAllPages may throw on a broken tree; its message becomes the error.
    return static_cast<int>(impl_->qpdf->getAllPages().size());
  } catch (const std::exception& e) {
    return common::fail(e.what());
  }
}

PageIsolator::PageIsolator(QPDF& q) : q_(q) {
  // Inherited keys are pushed down first, so each saved page stands alone once its tree is
  // replaced.
  q_.pushInheritedAttributesToPage();
  pages_ = q_.getAllPages();
  root_ = q_.getRoot().getKey("/Pages");
  std::set<QPDFObjGen> seen;
  auto note = [&](QPDFObjectHandle value) {
    // shared_resources_ is set when an indirect Resources dictionary, or an indirect entry of one,
    // is named a second time across all pages, for example when two pages name the same /Font
    // object.
    if (value.isIndirect() && !seen.insert(value.getObjGen()).second) shared_resources_ = true;
  };
  for (auto& page : pages_) {
    // Shallow copies taken before any page is nulled, so that isolate can restore a page later.
    saved_.push_back(page.shallowCopy());
    // Resources that several pages share would be written whole into every page file.
    QPDFObjectHandle resources = page.getKey("/Resources");
    note(resources);
    if (resources.isDictionary()) {
      for (auto& [key, value] : resources.ditems()) note(value);
    }
  }
}

// index must be below the page count. The first call nulls every other page. A later call restores
// only this page from its saved copy, and the page from an earlier call stays as it is until
// release nulls it.
void PageIsolator::isolate(size_t index) {
  QPDFObjectHandle page = pages_[index];
  if (!others_null_) {
    for (size_t j = 0; j < pages_.size(); ++j) {
      if (j != index) q_.replaceObject(pages_[j].getObjGen(), QPDFObjectHandle::newNull());
    }
    others_null_ = true;
  } else {
    q_.replaceObject(page.getObjGen(), saved_[index].shallowCopy());
  }
  page.replaceKey("/Parent", root_);
  // The page tree root then holds this page alone, with Count 1.
  root_.replaceKey("/Kids", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{page}));
  root_.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
  // The library's page list is rebuilt to match the new tree.
  q_.updateAllPagesCache();
  // Sorting out the used resources parses the content; a page whose content decodes to more than
  // the bound (a compression bomb) keeps every resource instead.
  if (shared_resources_ && page_content_within(page, kMaxParsedContentBytes))
    QPDFPageObjectHelper(page).removeUnreferencedResources();
}

// Nulls the page's object so it drops out of any later write; a later isolate of the same index
// restores it.
void PageIsolator::release(size_t index) { q_.replaceObject(pages_[index].getObjGen(), QPDFObjectHandle::newNull()); }

common::Status Document::keep_single_page(int page) {
  try {
    PageIsolator pages(*impl_->qpdf);
    if (pages.count() == 0) return {};
    // Pages are numbered from 1 and clamped: 0 keeps page 1, and 99 in a five-page document keeps
    // page 5. An empty document is left unchanged.
    pages.isolate(static_cast<size_t>(std::clamp(page, 1, static_cast<int>(pages.count())) - 1));
    return {};
  } catch (const std::exception& e) {
    return common::fail(e.what());
  }
}

common::Status write_document(QPDF& q, const std::filesystem::path& path, std::string& scratch) {
  scratch.clear();
  try {
    QPDFObjectHandle trailer = q.getTrailer();
    // The document itself loses these keys, so they stay gone after the write.
    trailer.removeKey("/Prev");
    trailer.removeKey("/XRefStm");
    // The whole file is built in scratch first, so a writer failure leaves the file at path
    // untouched.
    Pl_String sink("pdf output", nullptr, scratch);
    QPDFWriter writer(q);
    writer.setOutputPipeline(&sink);
    writer.write();
  } catch (const std::exception& e) {
    return common::fail(fmt::format("PDF save error: {}", e.what()));
  }
  // The file is written only after serialisation has succeeded.
  if (auto w = common::fs::current().write_file(path, scratch); !w) {
    return common::fail(fmt::format("PDF save error: {}", w.error()));
  }
  return {};
}

common::Status strip_xref_chain_keys(Document& document, const std::filesystem::path& path) {
  std::string bytes;
  // The keys are stripped as part of a full write of the document to path; bytes serves only as
  // the scratch buffer.
  return write_document(*document.impl().qpdf, path, bytes);
}

}  // namespace pdf
