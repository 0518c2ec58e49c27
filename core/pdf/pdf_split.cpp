/*
 * Splits a PDF into one file per page, first rebuilding page content streams the library loaded
 * without their data. broken_content_objects collects the indirect content objects of every page
 * that are absent from the object table or are not streams. restore_stream re-reads each one from
 * the raw bytes at its table offset, and install swaps the rebuilt stream into the broken object's
 * number. Every broken object is restored before any is installed, so one that cannot be read
 * stops the split before any is installed. One PageIsolator then isolates, writes and releases
 * each page in turn, and all the writes reuse one scratch buffer.
 */
#include "core/pdf/pdf_split.hpp"

#include <fmt/format.h>

#include <set>
#include <string_view>
#include <system_error>

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include "common/fs.hpp"
#include "core/pdf/pdf_document.hpp"
#include "core/pdf/pdf_repair.hpp"
#include "core/pdf/qpdf_handle.hpp"

namespace pdf {

namespace {

// A page content stream the library could not read, re-read from the file's bytes.
struct RestoredStream {
  QPDFObjGen id;
  std::string dictionary;  // the dictionary's text, "<<" … ">>"
  std::string data;        // the raw (still encoded) stream data
};

using ObjectTable = std::map<QPDFObjGen, QPDFXRefEntry>;

// Adds, in list order, the ids whose object is missing from the table or is not a stream.
void add_non_stream_object_ids(const std::vector<QPDFObjGen>& ids, QPDF& q, const ObjectTable& table,
                               std::set<QPDFObjGen>& broken) {
  for (const auto& id : ids) {
    // The set collapses duplicates, so a content stream shared by several pages is restored once.
    if (!table.count(id) || !q.getObject(id).isStream()) broken.insert(id);
  }
}

std::set<QPDFObjGen> broken_content_objects(QPDF& q) {
  std::set<QPDFObjGen> broken;
  ObjectTable table = q.getXRefTable();
  for (QPDFObjectHandle page : q.getAllPages()) {
    std::vector<QPDFObjGen> ids;
    QPDFObjectHandle contents = page.getKey("/Contents");
    // Direct items of a /Contents array are not collected; only indirect ones have an object
    // number to restore.
    if (contents.isIndirect() && !contents.isArray()) {
      ids.push_back(contents.getObjGen());
    } else if (contents.isArray()) {
      for (auto& item : contents.aitems()) {
        if (item.isIndirect()) ids.push_back(item.getObjGen());
      }
    }
    add_non_stream_object_ids(ids, q, table, broken);
  }
  return broken;
}

size_t skip_space(std::string_view b, size_t i) {
  while (i < b.size() && is_pdf_space(static_cast<unsigned char>(b[i]))) ++i;
  return i;
}

// One end of line: CR LF, LF or CR; 0 when there is none.
size_t end_of_line(std::string_view b, size_t i) {
  // CR LF is checked first so it counts as one two-byte end of line, not as a lone CR.
  if (b.substr(i, 2) == "\r\n") return 2;
  if (i < b.size() && (b[i] == '\n' || b[i] == '\r')) return 1;
  return 0;
}

std::optional<RestoredStream> restore_stream(QPDF& q, const ObjectTable& table, QPDFObjGen id, std::string_view b) {
  auto entry = table.find(id);
  // Only entry type 1, an object stored at a byte offset, can be re-read; objects kept inside
  // object streams have no offset of their own in the file.
  if (entry == table.end() || entry->second.getType() != 1) return std::nullopt;
  QPDFObjectHandle object = q.getObject(id);
  // A stream whose data could not be read resolves to null (or is a bare dictionary).
  if (!object.isNull() && !object.isDictionary()) return std::nullopt;
  qpdf_offset_t offset = entry->second.getOffset();
  if (offset < 0 || static_cast<uint64_t>(offset) > b.size()) return std::nullopt;
  size_t i = static_cast<size_t>(offset);
  std::string header = fmt::format("{} {} obj", id.getObj(), id.getGen());
  // The header must match exactly, with single spaces: "7 0 obj" for object 7, generation 0.
  if (b.substr(i, header.size()) != header) return std::nullopt;
  i = skip_space(b, i + header.size());
  if (b.size() - i < 2) return std::nullopt;
  // The dictionary is taken up to the first ">>" in the next 4096 bytes, and it must then parse as
  // a dictionary.
  size_t close = b.substr(i, 4096).find(">>");
  if (close == std::string_view::npos) return std::nullopt;
  RestoredStream out{id, std::string(b.substr(i, close + 2)), {}};
  i += close + 2;

  QPDFObjectHandle dict;
  try {
    dict = QPDFObjectHandle::parse(&q, out.dictionary);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!dict.isDictionary()) return std::nullopt;
  QPDFObjectHandle length = dict.getKey("/Length");
  // Only a direct, non-negative integer /Length is used.
  if (length.isIndirect() || !length.isInteger() || length.getIntValue() < 0) return std::nullopt;
  auto size = static_cast<uint64_t>(length.getIntValue());

  i = skip_space(b, i);
  if (i >= b.size() || b.substr(i, 6) != "stream") return std::nullopt;
  i += 6;
  size_t eol = end_of_line(b, i);
  // The "stream" keyword must be followed by an end of line before the data starts.
  if (eol == 0) return std::nullopt;
  i += eol;
  // The declared length must fit in the bytes that remain after the keyword's line end.
  if (size > b.size() - i) return std::nullopt;
  out.data = std::string(b.substr(i, size));
  i += size;
  i += end_of_line(b, i);
  size_t blanks = i;
  while (i < b.size() && (b[i] == ' ' || b[i] == '\t')) ++i;
  if (i == blanks || b.substr(i, 9) != "endstream") return std::nullopt;
  i = skip_space(b, i + 9);
  // The object must close with "endobj", after optional white space.
  if (i >= b.size() || b.substr(i, 6) != "endobj") return std::nullopt;
  return out;
}

void install(QPDF& q, const RestoredStream& r) {
  QPDFObjectHandle dict = QPDFObjectHandle::parse(&q, r.dictionary);
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(&q);
  stream.replaceDict(dict);
  // The data is as it stood in the file: still encoded by the dictionary's own filters.
  stream.replaceStreamData(r.data, dict.getKey("/Filter"), dict.getKey("/DecodeParms"));
  // A new stream is always indirect: it takes the broken object's place by swapping numbers, and
  // its own (now unreferenced) number is not written.
  q.swapObjects(r.id, stream.getObjGen());
}

// The message names only the object number, not its generation.
std::string unreadable(QPDFObjGen id) {
  return fmt::format("Не удалось прочитать содержимое страницы PDF (объект {}).", id.getObj());
}

}  // namespace

common::Result<std::vector<PageFile>> split_pdf_pages(const std::filesystem::path& source,
                                                      const std::filesystem::path& folder, const PageFileName& name,
                                                      std::optional<size_t> expected_pages) {
  auto loaded = load_pdf_repairing(source);
  if (!loaded) return common::fail(loaded.error());
  // Non-null only when the loader read the file into memory; those bytes are reused here.
  std::shared_ptr<const std::string> image = loaded->byte_image;
  QPDF& q = *loaded->document.impl().qpdf;

  std::vector<RestoredStream> restored;
  size_t count = 0;
  try {
    std::set<QPDFObjGen> broken = broken_content_objects(q);
    if (!broken.empty()) {
      std::shared_ptr<const std::string> bytes = image;
      if (!bytes) {
        // Otherwise the file is read from disk, and only when some stream needs restoring.
        auto read = common::fs::current().read_file(source);
        if (!read) return common::fail(read.error());
        bytes = std::make_shared<const std::string>(std::move(*read));
      }
      ObjectTable table = q.getXRefTable();
      // Restores run in the set's order, which is ascending by object number and then generation.
      for (const auto& id : broken) {
        auto r = restore_stream(q, table, id, *bytes);
        if (!r) return common::fail(unreadable(id));
        restored.push_back(std::move(*r));
      }
      for (const auto& r : restored) {
        try {
          install(q, r);
        } catch (const std::exception&) {
          return common::fail(unreadable(r.id));
        }
      }
    }
    // The page count is taken after the repairs.
    count = q.getAllPages().size();
  } catch (const std::exception& e) {
    return common::fail(fmt::format("PDF load error ({}): {}", source.filename().string(), e.what()));
  }

  // A document without pages returns before the folder is created.
  if (count == 0) return std::vector<PageFile>{};
  // The mismatch fails before create_dirs, so nothing is created on disk.
  if (expected_pages && *expected_pages != count) {
    return common::fail(fmt::format("PDF split page count mismatch: expected {}, got {}", *expected_pages, count));
  }
  if (auto made = common::fs::current().create_dirs(folder); !made) return common::fail(made.error());

  std::vector<PageFile> files;
  files.reserve(count);
  std::optional<PageIsolator> pages;
  std::string scratch;
  try {
    // Building the isolator goes through the library and may throw, so it is built inside a try
    // block.
    pages.emplace(q);
  } catch (const std::exception& e) {
    return common::fail(fmt::format("PDF save error: {}", e.what()));
  }
  // One document serves every page: each page in turn is isolated, written and taken out again.
  for (size_t k = 1; k <= count; ++k) {
    try {
      // The isolator counts pages from 0, while file names count from 1: k = 3 isolates index 2
      // and writes name(3).
      pages->isolate(k - 1);
    } catch (const std::exception& e) {
      return common::fail(fmt::format("PDF save error: {}", e.what()));
    }
    std::filesystem::path target = folder / name(static_cast<int>(k));
    // A failed write returns at once, and the files written before it stay in the folder.
    if (auto saved = write_document(q, target, scratch); !saved) return common::fail(saved.error());
    std::error_code ec;
    uint64_t size = std::filesystem::file_size(target, ec);
    // When the size cannot be read back, the entry records 0.
    files.push_back(PageFile{target, ec ? 0 : size});
    try {
      // Each page must be released before the next one is isolated.
      pages->release(k - 1);
    } catch (const std::exception& e) {
      return common::fail(fmt::format("PDF save error: {}", e.what()));
    }
  }
  return files;
}

}  // namespace pdf
