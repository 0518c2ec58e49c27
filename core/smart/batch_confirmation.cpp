#include "core/smart/batch_confirmation.hpp"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "common/fs.hpp"
#include "common/io_error.hpp"
#include "common/text.hpp"
#include "core/catalogue/document_pages.hpp"
#include "core/catalogue/document_store.hpp"
#include "core/catalogue/document_updates.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/group_ids.hpp"
#include "core/catalogue/groups.hpp"
#include "core/operations/file_transaction.hpp"
#include "core/operations/supply_folders.hpp"
#include "core/pdf/page_count.hpp"
#include "core/pdf/pdf_page_cut.hpp"
#include "core/project/containment.hpp"
#include "core/project/file_kinds.hpp"
#include "core/project/project_paths.hpp"
#include "core/records/recognition_json.hpp"
#include "core/smart/batch_guard.hpp"
#include "core/smart/smart_normalization.hpp"
#include "core/smart/smart_split.hpp"
#include "core/smart/smart_store.hpp"
#include "core/smart/supply_drafts.hpp"

namespace smart {

namespace fs = std::filesystem;
using common::fail;
using common::Result;
using common::Status;
using common::sql::Connection;
using records::PageRecognition;
using records::SmartBatchComposition;
using records::SmartDocumentDraft;
using records::SmartPageCandidate;
using records::SmartSupplyDraft;
using OptText = std::optional<std::string>;

namespace {

// The files one confirmation makes, through one file transaction: each file and folder is
// recorded before it is made (appended, flushed once before the commit), so a kill part-way is
// settled at the next open: what no row names goes, and once the filing has committed, the
// working folder goes too. A failure removes them again.
struct FilingFiles {
  explicit FilingFiles(const fs::path& root) : files(root, operations::FileTransaction::RecordFlush::BeforeCommit) {}
  operations::FileTransaction files;
  std::optional<fs::path> working_folder;   // removed once the filing has committed
  std::optional<std::string> first_stored;  // a page file the filing names, showing its commit
};

std::optional<PageRecognition> recognition_of(const OptText& text) {
  if (!text) return std::nullopt;
  auto parsed = records::page_recognition_from_json(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// The file name the page file will have: the given name, or the first free "stem (n).ext" when a
// file of that name is already there (it is not ours to replace).
struct Placed {
  fs::path target;
  std::string name;
};

// Copies (or, for one page of a larger PDF, cuts) the page file to a new file in the folder.
Status place_file(const fs::path& source, const fs::path& target, const std::string& stored,
                  std::optional<int> cut_page, operations::FileTransaction& files) {
  if (cut_page) {
    if (auto inside = files.check_copy(source, target); !inside) return fail("File copy error: " + inside.error());
    files.intent().made(target, stored);
    if (auto recorded = files.record(); !recorded) return fail("File copy error: " + recorded.error());
    files.made(target);
    auto cut = pdf::cut_out_pdf_page(source, *cut_page, target, std::nullopt);
    if (!cut) return fail("File copy error: " + cut.error());
    return {};
  }
  auto copied = files.copy_new(source, target, stored);
  if (!copied) return fail("File copy error: " + copied.error());
  // Taken since it was found free, by something other than this program: not ours to name.
  if (!*copied) return fail("File copy error: " + common::io_error_text(EEXIST));
  return {};
}

Placed free_place(const fs::path& folder, const std::string& name) {
  fs::path target = folder / name;
  if (!common::fs::is_taken(target)) return {target, name};
  target = project::unique_target_path(folder, name, {});
  return {target, target.filename().string()};
}

bool same_file_path(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

// Supply metadata as the composition wrote it: text keys trimmed (blank counts as absent), volume
// only as a JSON number.
struct SupplyFields {
  OptText material_name, supply_name, material_category, material_subtype, organization, received_date, unit;
  std::optional<double> volume;
};

SupplyFields supply_fields(const OptText& metadata) {
  SupplyFields f;
  if (!metadata) return f;
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(*metadata);
  } catch (const std::exception&) {
    return f;
  }
  if (!value.is_object()) return f;
  auto text = [&](const char* key) -> OptText {
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    std::string trimmed = common::trim_unicode(it->get<std::string>());
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
  };
  f.material_name = text("material_name");
  f.supply_name = text("supply_name");
  f.material_category = text("material_category");
  f.material_subtype = text("material_subtype");
  f.organization = text("organization");
  f.received_date = text("received_date");
  f.unit = text("unit");
  if (auto it = value.find("volume"); it != value.end() && it->is_number()) f.volume = it->get<double>();
  return f;
}

std::string section_folder_of(const std::string& section_id) { return project::section_folder_name(section_id); }

fs::path working_folder(const fs::path& root, const std::string& section_id, const std::string& batch_id) {
  return smart_batch_folder(root, section_id, batch_id);
}

// New document ids for one confirmation: the lookup of the highest id reads every id, and every id
// handed out here is saved before the next one is asked for.
class DocumentIds {
 public:
  Result<std::string> next(Connection& conn) {
    if (!number_) {
      auto first = catalogue::next_document_id(conn);
      if (!first) return first;
      number_ = std::stoll(first->substr(4));
    } else {
      ++*number_;
    }
    return catalogue::format_document_id(*number_);
  }

 private:
  std::optional<int64_t> number_;
};

// The fields a document takes from its draft's recognition: the canonical type, the number (or
// the batch number), the dates and the material's fields; the organization is the issuer, else
// (outside materials, where it stays a manufacturer) the manufacturer, else the customer.
void apply_recognition(records::Document& doc, const PageRecognition& recognition, bool materials) {
  PageRecognition typed = recognition;
  typed.document_type = canonical_document_type(recognition.document_type);
  doc.doc_type = typed.document_type;
  doc.doc_number = document_number_or_batch(typed);
  doc.doc_date_from = recognition.document_date_from;
  doc.doc_date_to = recognition.document_date_to;
  doc.material_name = recognition.material_name;
  doc.manufacturer = materials ? recognition.manufacturer : OptText{};
  doc.organization = recognition.issuer_organization            ? recognition.issuer_organization
                     : (!materials && recognition.manufacturer) ? recognition.manufacturer
                                                                : recognition.customer;
  doc.batch_number = recognition.batch_number;
  doc.gost_tu = recognition.gost_tu;
  doc.sheet_number = recognition.sheet_number;
  doc.revision_number = recognition.revision_number;
  doc.ocr_confidence = recognition.confidence;
}

// Filing document drafts into groups, shared by both confirmations.
struct Filing {
  Connection& conn;
  const fs::path& root;
  const std::string& timestamp;
  bool materials;
  const std::vector<SmartPageCandidate>& candidates;
  FilingFiles& made;
  DocumentIds ids;
  std::vector<std::string> document_ids;

  Status file(const SmartDocumentDraft& draft, const std::string& group_id, const std::string& group_folder,
              int32_t sort_order) {
    auto doc_id = ids.next(conn);
    if (!doc_id) return fail(doc_id.error());
    document_ids.push_back(*doc_id);
    if (draft.page_candidate_ids.empty()) return fail("Document draft has no pages: " + draft.id);
    records::Document doc;
    doc.id = *doc_id;
    doc.group_id = group_id;
    doc.status = "verified";
    doc.created_at = timestamp;
    doc.updated_at = timestamp;
    doc.sort_order = sort_order;
    if (const auto recognition = recognition_of(draft.metadata_json)) apply_recognition(doc, *recognition, materials);
    // Without pages until they are written: the page rows name the document.
    if (auto st = catalogue::insert_document_row(conn, doc); !st) return st;
    auto pages = store_document_pages(conn, root, group_folder, *doc_id, draft.page_candidate_ids, candidates,
                                      timestamp, made.files);
    if (!pages) return fail(pages.error());
    if (!made.first_stored) {
      auto written = catalogue::list_document_pages(conn, *doc_id);
      if (!written) return fail(written.error());
      if (!written->empty()) made.first_stored = written->front().stored_path;
    }
    return catalogue::raise_page_count(conn, *doc_id, *pages);
  }
};

struct Loaded {
  records::SmartBatch batch;
  std::vector<SmartSupplyDraft> supplies;
  std::vector<SmartDocumentDraft> documents;
  std::vector<SmartPageCandidate> candidates;
};

// The prologue of both confirmations: the batch, refused unless it is composed, then `check`ed
// (the target of a filing into a group), then its drafts (the supply drafts when `with_supplies`)
// and candidates, refused when there is nothing to file.
Result<Loaded> load_for_filing(Connection& conn, const std::string& batch_id, bool with_supplies,
                               const std::function<Status(const records::SmartBatch&)>& check) {
  auto batch = get_batch(conn, batch_id);
  if (!batch) return fail(batch.error());
  if (!*batch) return fail("Batch not found: " + batch_id);
  if ((*batch)->status == "confirmed") return fail(std::string(kBatchAlreadyConfirmed));
  if ((*batch)->status != "composed") return fail(std::string(kMustBeComposed) + (*batch)->status);
  Loaded loaded{std::move(**batch), {}, {}, {}};
  if (check)
    if (auto checked = check(loaded.batch); !checked) return fail(checked.error());
  if (with_supplies) {
    auto supplies = list_supply_drafts(conn, batch_id);
    if (!supplies) return fail(supplies.error());
    loaded.supplies = std::move(*supplies);
  }
  auto documents = list_document_drafts(conn, batch_id);
  if (!documents) return fail(documents.error());
  loaded.documents = std::move(*documents);
  auto candidates = list_batch_candidates(conn, batch_id);
  if (!candidates) return fail(candidates.error());
  loaded.candidates = std::move(*candidates);
  if (loaded.candidates.empty()) return fail(std::string(kNoPreparedPages));
  if (loaded.documents.empty()) return fail(std::string(kNoComposedDocuments));
  if (with_supplies && loaded.supplies.empty()) return fail(std::string(kNoComposedSupplies));
  return loaded;
}

// Runs the body in one store transaction; a failure rolls it back and removes what it made on disk.
// The transaction takes the write lock before its first read (the batch's status among them, so
// two programs never file one batch twice): a read transaction that later wants to write can be
// refused at once while another connection (the export's checkpoint) holds the database, whereas
// waiting for the write lock up front goes through the busy timeout. Before the commit the
// record of the files made is flushed, with the working folder to remove once committed; after
// it the working folder goes and the record with it.
template <class F>
Status filed_in_transaction(Connection& conn, FilingFiles& made, F&& body) {
  return made.files.run(conn, [&]() -> Status {
    if (auto filed = body(); !filed) return filed;
    if (made.working_folder) made.files.clear_once_committed(*made.working_folder, made.first_stored);
    return {};
  });
}

// The batch's files are read, and its working folder removed, where they really lie: in a received
// project a linked incoming folder or section would lead both to another project's files. Judged
// before any folder is made or row written.
Status check_batch_files(FilingFiles& made, const fs::path& root, const std::vector<SmartPageCandidate>& candidates) {
  if (made.working_folder)
    if (auto inside = made.files.check_folder(*made.working_folder); !inside) return inside;
  for (const auto& c : candidates)
    if (auto read = made.files.check_read(project::resolve_stored_path(root, c.stored_path)); !read) return read;
  return {};
}

// Supply folders of this call's own: the next free name, skipping any that appears meanwhile, so
// no existing folder is ever reused or removed. The catalogue and the section folder are read for
// the first name only; each later one counts on from the last made, as a fresh read would find.
class SupplyFolders {
 public:
  SupplyFolders(const fs::path& root, const std::string& section_id) : root_(root), section_id_(section_id) {}

  Result<std::string> make(Connection& conn, FilingFiles& made, std::string_view error_prefix) {
    const std::string section_folder = section_folder_of(section_id_);
    for (int attempt = 0; attempt < 1000; ++attempt) {
      auto name = next_name(conn);
      if (!name) return fail(name.error());
      const fs::path folder = root_ / section_folder / *name;
      if (common::fs::is_taken(folder)) continue;
      if (auto st = made.files.make_folders(folder); !st) return fail(std::string(error_prefix) + st.error());
      return section_folder + "/" + *name;
    }
    return fail(std::string(error_prefix) + "no free supply folder name");
  }

 private:
  Result<std::string> next_name(Connection& conn) {
    if (last_) {
      ++*last_;
      return operations::format_supply_folder_name(catalogue::section_letter(section_id_), *last_);
    }
    auto name = operations::next_supply_folder_name(conn, root_, section_id_);
    if (!name) return name;
    last_ = operations::parse_supply_folder_number(section_id_, *name);
    return name;
  }

  const fs::path& root_;
  const std::string& section_id_;
  std::optional<int64_t> last_;
};

}  // namespace

Result<int32_t> store_document_pages(Connection& conn, const fs::path& root, const std::string& group_folder,
                                     const std::string& document_id, const std::vector<std::string>& page_ids,
                                     const std::vector<SmartPageCandidate>& candidates, const std::string& timestamp,
                                     operations::FileTransaction& files) {
  std::vector<const SmartPageCandidate*> pages;
  pages.reserve(page_ids.size());
  for (const auto& id : page_ids) {
    auto it = std::find_if(candidates.begin(), candidates.end(), [&](const auto& c) { return c.id == id; });
    if (it == candidates.end()) return fail("Page candidate not found: " + id);
    pages.push_back(&*it);
  }
  const fs::path folder = project::resolve_stored_path(root, group_folder);
  auto source_of = [&](const SmartPageCandidate& c) { return project::resolve_stored_path(root, c.stored_path); };
  auto insert_row = [&](int32_t num, const SmartPageCandidate& c, const std::string& stored, bool is_pdf) {
    records::DocumentPage row;
    row.id = catalogue::make_page_id(document_id, num);
    row.document_id = document_id;
    row.page_num = num;
    row.filename = c.source_file_name;
    row.stored_path = stored;
    row.is_pdf = is_pdf;
    row.file_size = c.file_size;
    row.created_at = timestamp;
    if (auto r = recognition_of(c.recognition_json)) row.rotation = r->rotation;
    return catalogue::insert_whole_page_row(conn, row);
  };
  auto ensure_folder = [&]() -> Status {
    if (auto st = files.make_folders(folder); !st) return fail("Create supply dir error: " + st.error());
    return {};
  };

  // Pages counted per stored file, so a file is opened once however many pages name it.
  std::map<std::string, int> page_counts;
  auto pages_in = [&](const SmartPageCandidate& c) -> int {
    auto [it, fresh] = page_counts.try_emplace(c.stored_path, -1);
    if (fresh) {
      auto n = pdf::count_pdf_pages(source_of(c));
      it->second = n ? *n : -1;
    }
    return it->second;
  };

  bool shared = true;
  for (size_t j = 0; j < pages.size() && shared; ++j) {
    shared = pages[j]->is_pdf && pages[j]->stored_path == pages.front()->stored_path &&
             pages[j]->source_page_num == static_cast<int32_t>(j + 1);
  }
  if (shared) shared = pages_in(*pages.front()) == static_cast<int>(pages.size());

  if (shared) {
    if (auto st = ensure_folder(); !st) return fail(st.error());
    const fs::path source = source_of(*pages.front());
    Placed placed{folder / (document_id + "_source.pdf"), document_id + "_source.pdf"};
    if (!same_file_path(source, placed.target)) {
      placed = free_place(folder, placed.name);
      if (auto st = place_file(source, placed.target, group_folder + "/" + placed.name, std::nullopt, files); !st)
        return fail(st.error());
    }
    const std::string stored = group_folder + "/" + placed.name;
    for (size_t j = 0; j < pages.size(); ++j) {
      if (auto st = insert_row(static_cast<int32_t>(j + 1), *pages[j], stored, true); !st) return fail(st.error());
    }
    return static_cast<int32_t>(pages.size());
  }

  for (size_t j = 0; j < pages.size(); ++j) {
    const SmartPageCandidate& c = *pages[j];
    const fs::path source = source_of(c);
    std::string extension = "pdf";
    std::optional<int> cut_page;
    if (c.is_pdf) {
      // A page of an unsplit PDF is written as a PDF of that page alone.
      if (pages_in(c) != 1) cut_page = c.source_page_num;
    } else {
      // The kind is in the first bytes; the copy reads the whole file anyway.
      auto kind = project::sniff_file_head_kind(source);
      if (!kind) return fail(kind.error());
      extension = std::string(kind->extension);
    }
    if (auto st = ensure_folder(); !st) return fail(st.error());
    Placed placed{folder / fmt::format("{}_page_{:02}.{}", document_id, j + 1, extension), ""};
    placed.name = placed.target.filename().string();
    if (cut_page || !same_file_path(source, placed.target)) {
      placed = free_place(folder, placed.name);
      if (auto st = place_file(source, placed.target, group_folder + "/" + placed.name, cut_page, files); !st)
        return fail(st.error());
    }
    if (auto st = insert_row(static_cast<int32_t>(j + 1), c, group_folder + "/" + placed.name, c.is_pdf); !st)
      return fail(st.error());
  }
  return static_cast<int32_t>(pages.size());
}

Result<SmartBatchComposition> confirm_batch(Connection& conn, const fs::path& root, const std::string& batch_id) {
  FilingFiles made(root);
  SmartBatchComposition result;
  std::vector<SmartPageCandidate> candidates;
  std::vector<std::string> document_ids;
  auto done = filed_in_transaction(conn, made, [&]() -> Status {
    auto loaded = load_for_filing(conn, batch_id, true, nullptr);
    if (!loaded) return fail(loaded.error());
    candidates = std::move(loaded->candidates);
    const auto& supplies = loaded->supplies;
    const auto& documents = loaded->documents;

    const std::string& section_id = loaded->batch.section_id;
    const std::string timestamp = now_timestamp();
    made.working_folder = working_folder(root, section_id, batch_id);
    if (auto inside = check_batch_files(made, root, candidates); !inside) return inside;
    Filing filing{conn, root, timestamp, section_id == kMaterialsSection, candidates, made, {}, {}};
    result.batch_id = batch_id;
    result.section_id = section_id;
    SupplyFolders supply_folders(root, section_id);
    for (const auto& s : supplies) {
      if (s.document_draft_ids.empty()) return fail(std::string(kSupplyWithoutDocuments));
      const SupplyFields f = supply_fields(s.metadata_json);
      const std::string name = f.material_name ? *f.material_name
                               : f.supply_name ? *f.supply_name
                                               : std::string(kUnnamedSupply);
      auto group = catalogue::insert_group(conn, section_id, name);
      if (!group) return fail(group.error());
      group->material_category = f.material_category;
      group->material_subtype = f.material_subtype;
      group->organization = f.organization;
      group->received_date = f.received_date;
      group->volume = f.volume;
      group->unit = f.unit;
      auto folder = supply_folders.make(conn, made, "Create supply folder error: ");
      if (!folder) return fail(folder.error());
      group->folder_path = *folder;
      if (auto st = catalogue::update_group_record(conn, *group); !st) return st;
      result.confirmed_group_ids.push_back(group->id);
      for (const auto& draft_id : s.document_draft_ids) {
        auto draft = std::find_if(documents.begin(), documents.end(), [&](const auto& d) { return d.id == draft_id; });
        if (draft == documents.end()) return fail("Document draft not found: " + draft_id);
        if (auto st = filing.file(*draft, group->id, *folder, draft->sort_order); !st) return st;
        result.documents.push_back(*draft);
      }
      result.supplies.push_back(s);
    }
    document_ids = std::move(filing.document_ids);
    return set_batch_status(conn, batch_id, "confirmed", timestamp);
  });
  if (!done) return fail(done.error());
  result.candidates = std::move(candidates);
  result.confirmed_document_ids = std::move(document_ids);
  return result;
}

Result<SmartBatchComposition> confirm_batch_into_group(Connection& conn, const fs::path& root,
                                                       const std::string& batch_id,
                                                       const std::string& target_group_id) {
  FilingFiles made(root);
  SmartBatchComposition result;
  auto done = filed_in_transaction(conn, made, [&]() -> Status {
    std::optional<records::Group> group;
    auto loaded = load_for_filing(conn, batch_id, false, [&](const records::SmartBatch& batch) -> Status {
      auto found = catalogue::get_group(conn, target_group_id);
      if (!found) return fail(found.error());
      if (!*found) return fail("Group not found: " + target_group_id);
      if ((*found)->section_id != batch.section_id) return fail(std::string(kDifferentSections));
      if ((*found)->is_incoming) return fail(std::string(kIncomingTarget));
      group = std::move(**found);
      return {};
    });
    if (!loaded) return fail(loaded.error());
    auto& documents = loaded->documents;
    auto& candidates = loaded->candidates;

    const std::string& section_id = loaded->batch.section_id;
    made.working_folder = working_folder(root, section_id, batch_id);
    if (auto inside = check_batch_files(made, root, candidates); !inside) return inside;
    const bool new_folder_path = !group->folder_path;
    std::string folder_path;
    if (group->folder_path) {
      folder_path = *group->folder_path;
      // The group's folder is written into: it must lie inside the project.
      if (!project::is_inside_project(root, project::resolve_stored_path(root, folder_path)))
        return fail("Path is outside project root: " + folder_path);
      if (auto st = made.files.make_folders(project::resolve_stored_path(root, folder_path)); !st)
        return fail("Create supply dir error: " + st.error());
    } else {
      auto folder = SupplyFolders(root, section_id).make(conn, made, "Create supply dir error: ");
      if (!folder) return fail(folder.error());
      folder_path = *folder;
    }

    const std::string timestamp = now_timestamp();
    Filing filing{conn, root, timestamp, section_id == kMaterialsSection, candidates, made, {}, {}};
    if (new_folder_path) {
      if (auto st = catalogue::set_group_folder_path(conn, target_group_id, folder_path, timestamp); !st) return st;
    }
    // After the group's last document, by the catalogue's rule: a position past the range is
    // refused, never wrapped round to the front.
    auto base = catalogue::next_document_sort_order(conn, target_group_id);
    if (!base) return fail(base.error());
    for (const auto& d : documents) {
      const int64_t sort_order = static_cast<int64_t>(*base) + d.sort_order;
      if (sort_order > std::numeric_limits<int32_t>::max() || sort_order < std::numeric_limits<int32_t>::min())
        return fail("Document position out of range in group " + target_group_id);
      if (auto st = filing.file(d, target_group_id, folder_path, static_cast<int32_t>(sort_order)); !st) return st;
    }
    result.batch_id = batch_id;
    result.section_id = section_id;
    result.documents = std::move(documents);
    result.candidates = std::move(candidates);
    result.confirmed_group_ids = {target_group_id};
    result.confirmed_document_ids = std::move(filing.document_ids);
    return set_batch_status(conn, batch_id, "confirmed", timestamp);
  });
  if (!done) return fail(done.error());
  return result;
}

}  // namespace smart
