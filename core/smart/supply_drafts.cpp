/*
 * Groups a batch's document drafts into supply drafts and stores them in place of the batch's old
 * ones. Each compose entry point reads the batch and its drafts. It then builds SmartSupplyDraft
 * values by one of three rules: grouped by material key and document date, one per draft, or one
 * for the whole batch. Each supply gets JSON metadata taken from its drafts' parsed recognition.
 * The list is then written inside one savepoint that also marks the batch composed. fill_if_blank
 * is the common choice rule: the first non-blank trimmed candidate wins, so draft order decides
 * which draft's field a supply shows.
 */
#include "core/smart/supply_drafts.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/json_writer.hpp"
#include "common/text.hpp"
#include "core/records/recognition_json.hpp"
#include "core/smart/batch_guard.hpp"
#include "core/smart/smart_savepoint.hpp"
#include "core/smart/smart_store.hpp"

namespace smart {

using common::fail;
using common::Result;
using common::Status;
using common::sql::Connection;
using records::PageRecognition;
using records::SmartDocumentDraft;
using records::SmartSupplyDraft;
using OptText = std::optional<std::string>;

namespace {

// A category and the lower-case stems that select it; a name matches when its lower-cased text
// contains any stem as a substring.
struct CategoryRow {
  std::vector<std::string_view> stems;
  std::string_view category;
};

const std::vector<CategoryRow>& material_category_stems() {
  // Rows are tried top to bottom and the first match wins, so a name containing both "бетон" and
  // "сталь" gets "Бетон".
  static const std::vector<CategoryRow> rows = {
      {{"бетон", "раствор"}, "Бетон"},
      {{"арматур", "прокат", "сталь"}, "Металл"},
      {{"кабель", "провод"}, "Кабель"},
      {{"утепл", "изоляц"}, "Изоляция"},
      {{"кров"}, "Кровля"},
  };
  return rows;
}

// The fields of a draft's recognition that supplies use; all absent for a draft without one.
struct DraftFields {
  OptText material_name, document_type, document_number, date_from, date_to, issuer, manufacturer, customer;
  // Set only when the metadata JSON was present and parsed.
  bool recognised = false;

  // First non-blank of material name, document type and document number, trimmed; none when all
  // three are blank or absent.
  OptText title() const {
    OptText t;
    fill_if_blank(t, material_name);
    fill_if_blank(t, document_type);
    fill_if_blank(t, document_number);
    return t;
  }
  // Leaves a slot that already holds text alone; otherwise takes date_from, falling back to
  // date_to.
  void fill_date(OptText& slot) const {
    fill_if_blank(slot, date_from);
    fill_if_blank(slot, date_to);
  }
  // Same rule for the organization: issuer, then manufacturer, then customer.
  void fill_organization(OptText& slot) const {
    fill_if_blank(slot, issuer);
    fill_if_blank(slot, manufacturer);
    fill_if_blank(slot, customer);
  }
};

// A draft without metadata, or whose metadata fails to parse, yields empty fields, so it is
// treated like an unrecognised draft.
DraftFields fields_of(const SmartDocumentDraft& draft) {
  DraftFields f;
  if (!draft.metadata_json) return f;
  auto parsed = records::page_recognition_from_json(*draft.metadata_json);
  if (!parsed) return f;
  f.recognised = true;
  f.material_name = parsed->material_name;
  f.document_type = parsed->document_type;
  f.document_number = parsed->document_number;
  f.date_from = parsed->document_date_from;
  f.date_to = parsed->document_date_to;
  f.issuer = parsed->issuer_organization;
  f.manufacturer = parsed->manufacturer;
  f.customer = parsed->customer;
  return f;
}

// Keys in ascending byte order, as readers look them up by name.
using Metadata = std::map<std::string, OptText>;

// Every key is written, including those with no value, in map order, so equal metadata always
// gives equal text.
std::string metadata_text(const Metadata& m) {
  common::JsonWriter w;
  w.begin_object();
  for (const auto& [k, v] : m) w.field(k, v);
  w.end_object();
  return w.take();
}

// Drafts without a confidence are skipped rather than counted as zero: 0.8, none, 0.6 gives 0.7.
// None when no draft has one.
std::optional<double> mean_confidence(const std::vector<const SmartDocumentDraft*>& drafts) {
  double sum = 0;
  int n = 0;
  for (const auto* d : drafts) {
    if (!d->confidence) continue;
    sum += *d->confidence;
    ++n;
  }
  if (n == 0) return std::nullopt;
  return sum / n;
}

// Warnings in first-seen order across the drafts, with repeated texts kept once.
std::vector<std::string> union_warnings(const std::vector<const SmartDocumentDraft*>& drafts) {
  std::vector<std::string> out;
  for (const auto* d : drafts)
    for (const auto& w : d->warnings)
      if (std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
  return out;
}

// "name от date" when a date is present, else the name unchanged.
std::string with_date(const std::string& name, const OptText& date) {
  return date ? fmt::format("{} от {}", name, *date) : name;
}

// The id number is 1-based while sort_order is 0-based: position 2 gives id number 3 and
// sort_order 2.
SmartSupplyDraft supply(const std::string& batch_id, size_t position, std::vector<std::string> draft_ids,
                        const Metadata& metadata, std::optional<double> confidence, std::vector<std::string> warnings) {
  SmartSupplyDraft s;
  s.id = supply_draft_id(batch_id, static_cast<int64_t>(position) + 1);
  s.batch_id = batch_id;
  s.document_draft_ids = std::move(draft_ids);
  s.metadata_json = metadata_text(metadata);
  s.confidence = confidence;
  s.warnings = std::move(warnings);
  s.sort_order = static_cast<int32_t>(position);
  return s;
}

// The material part of the grouping key: lower-cased, cut before "(", ")", "," or ";", trimmed.
std::string material_key(const std::string& material) {
  // Example: " Бетон B25 (ГОСТ)" lowers to "бетон b25 (гост)", is cut at "(" and trimmed to "бетон
  // b25".
  std::string lower = common::to_lower_full(common::trim_unicode(material));
  const auto cut = lower.find_first_of("(),;");
  // The cut characters are ASCII, and ASCII bytes never occur inside a multi-byte UTF-8 sequence,
  // so cutting at this byte offset keeps the text valid.
  if (cut != std::string::npos) lower.resize(cut);
  return common::trim_unicode(lower);
}

// Materials grouping: drafts whose material key and date_from are equal share one supply.
std::vector<SmartSupplyDraft> by_material(const std::string& batch_id, const std::vector<SmartDocumentDraft>& drafts) {
  // Groups in the order their first draft appears, so what the user sees follows the scans.
  std::map<std::pair<std::string, std::string>, size_t> group_of_key;
  std::vector<std::vector<size_t>> groups;
  // Parsed fields are kept per draft, indexed like drafts, so the second pass does not parse the
  // metadata again.
  std::vector<DraftFields> fields;
  for (size_t i = 0; i < drafts.size(); ++i) {
    fields.push_back(fields_of(drafts[i]));
    const DraftFields& f = fields.back();
    // The default key is unique per draft id, so each draft with no usable material name forms a
    // group of its own.
    std::pair<std::string, std::string> key{"__unknown_" + drafts[i].id, ""};
    if (f.material_name) {
      std::string material = material_key(*f.material_name);
      // Only date_from counts, with absent read as "": the same material dated and undated forms
      // two supplies.
      if (!material.empty()) key = {std::move(material), f.date_from.value_or("")};
    }
    // try_emplace inserts only for a new key, storing groups.size() before the push below, which
    // is the index the new group gets.
    auto [at, fresh] = group_of_key.try_emplace(std::move(key), groups.size());
    if (fresh) groups.push_back({i});
    else groups[at->second].push_back(i);
  }
  std::vector<SmartSupplyDraft> out;
  for (size_t k = 0; k < groups.size(); ++k) {
    std::vector<const SmartDocumentDraft*> members;
    std::vector<std::string> ids;
    OptText material, date;
    for (size_t i : groups[k]) {
      members.push_back(&drafts[i]);
      ids.push_back(drafts[i].id);
      // The supply shows the first member's raw material name, not the lower-cased key, so case
      // and bracketed text are kept.
      if (!material && fields[i].material_name) material = fields[i].material_name;
      // The date is the first non-blank date_from or date_to across members in scan order.
      fields[i].fill_date(date);
    }
    const auto [category, subtype] = material_category_for(material);
    // Without a material name the supply is called "Неразобранная поставка N", where N is its
    // 1-based group position.
    const std::string name = material ? with_date(*material, date) : fmt::format("Неразобранная поставка {}", k + 1);
    // This rule writes no organization, volume or unit keys, unlike the other two.
    Metadata m{{"material_name", material},  {"material_category", category}, {"material_subtype", subtype},
               {"document_date_from", date}, {"received_date", std::nullopt}, {"supply_name", name}};
    out.push_back(supply(batch_id, k, std::move(ids), m, mean_confidence(members), union_warnings(members)));
  }
  return out;
}

// One supply per draft; `materials` names them with their date and gives them a category.
std::vector<SmartSupplyDraft> one_per_draft(const std::string& batch_id, const std::vector<SmartDocumentDraft>& drafts,
                                            bool materials) {
  std::vector<SmartSupplyDraft> out;
  // Each draft is named by its title, else "Документ N" with N its 1-based position.
  for (size_t i = 0; i < drafts.size(); ++i) {
    const DraftFields f = fields_of(drafts[i]);
    const OptText title = f.title();
    OptText date, organization;
    f.fill_date(date);
    f.fill_organization(organization);
    std::string name = title ? *title : fmt::format("Документ {}", i + 1);
    if (materials && title) name = with_date(*title, date);
    // Outside materials mode the received date repeats the document date. In materials mode it is
    // cleared, and category and grade come from the title, which may be a document type or number
    // when no material name was read.
    OptText category, subtype, received = date;
    if (materials) {
      std::tie(category, subtype) = material_category_for(title);
      received.reset();
    }
    Metadata m{{"material_name", title},     {"material_category", category}, {"material_subtype", subtype},
               {"document_date_from", date}, {"received_date", received},     {"organization", organization},
               {"volume", std::nullopt},     {"unit", std::nullopt},          {"supply_name", name}};
    // The draft's own confidence and warnings pass through unchanged.
    out.push_back(supply(batch_id, i, {drafts[i].id}, m, drafts[i].confidence, drafts[i].warnings));
  }
  return out;
}

// Every draft, in order, feeds one supply; material, organization and date are each the first
// non-blank value found across the drafts.
SmartSupplyDraft single(const std::string& batch_id, const std::vector<SmartDocumentDraft>& drafts) {
  OptText material, organization, date;
  std::vector<const SmartDocumentDraft*> members;
  std::vector<std::string> ids;
  for (const auto& d : drafts) {
    members.push_back(&d);
    ids.push_back(d.id);
    const DraftFields f = fields_of(d);
    fill_if_blank(material, f.material_name);
    f.fill_organization(organization);
    f.fill_date(date);
  }
  const std::string name = material ? with_date(*material, date) : std::string("Неразобранная поставка");
  const auto [category, subtype] = material_category_for(material);
  Metadata m{{"material_name", material},  {"material_category", category}, {"material_subtype", subtype},
             {"document_date_from", date}, {"received_date", std::nullopt}, {"organization", organization},
             {"volume", std::nullopt},     {"unit", std::nullopt},          {"supply_name", name}};
  // Position 0, so the id number is 1.
  return supply(batch_id, 0, std::move(ids), m, mean_confidence(members), union_warnings(members));
}

// Deleting every row of the batch first makes recomposing replace rather than add. Any failed step
// returns at once, leaving the rollback to the enclosing savepoint.
Status write_supply_drafts(Connection& conn, const std::string& batch_id, const std::vector<SmartSupplyDraft>& list,
                           bool constant_sort_order) {
  if (auto st = common::sql::execute(conn, "DELETE FROM smart_supply_drafts WHERE batch_id = ?1", batch_id); !st)
    return st;
  for (const auto& s : list) {
    Status st;
    // With constant_sort_order every row is stored with sort_order 0, whatever the draft holds.
    if (constant_sort_order) {
      // clang-format off
      st = common::sql::execute(conn,
                                "INSERT INTO smart_supply_drafts (id, batch_id, document_draft_ids_json, metadata_json, "
                                "confidence, warnings_json, sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0)",
                                s.id, batch_id, string_list_json(s.document_draft_ids), s.metadata_json, s.confidence,
                                string_list_json(s.warnings));
      // clang-format on
    } else {
      // clang-format off
      st = common::sql::execute(conn,
                                "INSERT INTO smart_supply_drafts (id, batch_id, document_draft_ids_json, metadata_json, "
                                "confidence, warnings_json, sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                s.id, batch_id, string_list_json(s.document_draft_ids), s.metadata_json, s.confidence,
                                string_list_json(s.warnings), static_cast<int64_t>(s.sort_order));
      // clang-format on
    }
    if (!st) return st;
  }
  // Runs only after all inserts succeeded; stamps the batch with the current time.
  return common::sql::execute(conn, "UPDATE smart_batches SET status = 'composed', updated_at = ?1 WHERE id = ?2",
                              now_timestamp(), batch_id);
}

// Deletes the batch's supply drafts, inserts the new ones and marks the batch composed, all
// committed together.
Status replace_supply_drafts(Connection& conn, const std::string& batch_id, const std::vector<SmartSupplyDraft>& list,
                             bool constant_sort_order) {
  return with_savepoint(conn, "replace_supply_drafts",
                        [&] { return write_supply_drafts(conn, batch_id, list, constant_sort_order); });
}

// The batch (refused when missing or final) and its document drafts (refused when none).
Result<std::pair<records::SmartBatch, std::vector<SmartDocumentDraft>>> batch_with_drafts(Connection& conn,
                                                                                          const std::string& batch_id) {
  // get_batch can fail (an error) or find nothing (an empty optional); the two are reported
  // separately.
  auto batch = get_batch(conn, batch_id);
  if (!batch) return fail(batch.error());
  if (!*batch) return fail("Batch not found: " + batch_id);
  if (auto open = refuse_finished_batch(**batch); !open) return fail(open.error());
  auto drafts = list_document_drafts(conn, batch_id);
  if (!drafts) return fail(drafts.error());
  if (drafts->empty()) return fail(std::string(kNoDocumentsForSupply));
  return std::make_pair(std::move(**batch), std::move(*drafts));
}

// Pieces split at ",", "/", ";", "\" and any Unicode white space; "." and "-" do not split, so
// "B25-W6" stays one piece.
bool is_separator(UChar32 c) {
  return c == ',' || c == '/' || c == ';' || c == '\\' || u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

// The grade mark: a piece that, upper-cased, starts with B, C, M, В, М or С and has a digit after.
bool is_grade_mark(const std::string& piece) {
  // Upper-casing first lets "м150" match. The size test counts bytes: a single Cyrillic letter is
  // two bytes and passes, then fails for lack of a digit.
  const std::string upper = common::to_upper_full(piece);
  if (upper.size() < 2) return false;
  int32_t i = 0;
  UChar32 first = 0;
  // Decodes the first code point and leaves i at the byte after it; an ill-formed sequence gives a
  // negative value that matches no letter.
  U8_NEXT(upper.data(), i, static_cast<int32_t>(upper.size()), first);
  if (first != 'B' && first != 'C' && first != 'M' && first != 0x0412 && first != 0x041C && first != 0x0421)
    return false;
  // The digit may come anywhere after the first character, so "сталь3" qualifies as well as "B25".
  return upper.find_first_of("0123456789", static_cast<size_t>(i)) != std::string::npos;
}

// The piece without the characters that are not letters or digits at either end.
std::string strip_to_alphanumeric(std::string_view piece) {
  // Scans code points, recording the byte offset of the first letter or digit and the end of the
  // last; ill-formed bytes count as neither. "(B25)," becomes "B25"; a piece with neither gives
  // "".
  const auto* s = reinterpret_cast<const uint8_t*>(piece.data());
  const auto length = static_cast<int32_t>(piece.size());
  int32_t first = -1, end = 0;
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c >= 0 && u_isalnum(c)) {
      if (first < 0) first = start;
      end = i;
    }
  }
  if (first < 0) return {};
  return std::string(piece.substr(static_cast<size_t>(first), static_cast<size_t>(end - first)));
}

}  // namespace

// A slot with text is kept as is, untrimmed. An absent or blank candidate leaves the slot
// unchanged, so a blank slot stays blank rather than being cleared.
void fill_if_blank(OptText& slot, const OptText& candidate) {
  if (slot && !common::trim_unicode(*slot).empty()) return;
  if (!candidate) return;
  std::string trimmed = common::trim_unicode(*candidate);
  if (trimmed.empty()) return;
  slot = std::move(trimmed);
}

std::pair<OptText, OptText> material_category_for(const OptText& material) {
  // An absent or blank name gives neither category nor grade.
  if (!material) return {};
  const std::string trimmed = common::trim_unicode(*material);
  if (trimmed.empty()) return {};
  OptText category;
  const std::string lower = common::to_lower_full(trimmed);
  for (const auto& row : material_category_stems()) {
    for (auto stem : row.stems) {
      if (lower.find(stem) != std::string::npos) {
        category = std::string(row.category);
        break;
      }
    }
    if (category) break;
  }
  OptText subtype;
  // Grade mark: the name is split at separators, each piece is stripped to its letter-and-digit
  // core, and the first piece passing is_grade_mark wins, keeping its case as written. "Бетон B25
  // W6" gives "B25".
  const auto* s = reinterpret_cast<const uint8_t*>(trimmed.data());
  const auto length = static_cast<int32_t>(trimmed.size());
  int32_t piece_start = 0;
  // The loop runs once more at i == length so the last piece, which has no separator after it, is
  // checked too.
  for (int32_t i = 0; i <= length && !subtype;) {
    const int32_t start = i;
    UChar32 c = 0;
    bool at_end = i == length;
    if (!at_end) U8_NEXT(s, i, length, c);
    if (at_end || is_separator(c)) {
      std::string piece = strip_to_alphanumeric(
          std::string_view(trimmed).substr(static_cast<size_t>(piece_start), static_cast<size_t>(start - piece_start)));
      if (is_grade_mark(piece)) subtype = std::move(piece);
      // The next piece starts after the separator; two separators in a row give an empty piece,
      // which fails the size test.
      piece_start = i;
      if (at_end) break;
    }
  }
  return {category, subtype};
}

// Returns the list it built, not a fresh read from the database.
Result<std::vector<SmartSupplyDraft>> compose_supply_drafts(Connection& conn, const std::string& batch_id) {
  auto read = batch_with_drafts(conn, batch_id);
  if (!read) return fail(read.error());
  const auto& [batch, drafts] = *read;
  auto list =
      batch.section_id == kMaterialsSection ? by_material(batch_id, drafts) : one_per_draft(batch_id, drafts, false);
  if (auto st = replace_supply_drafts(conn, batch_id, list, false); !st) return fail(st.error());
  return list;
}

Result<records::SmartBatchComposition> compose_single_supply(Connection& conn, const std::string& batch_id) {
  // Reads no batch section, since the single supply is built the same way in every section. Its
  // empty-batch message differs from the other entry points.
  if (auto open = refuse_finished_batch(conn, batch_id); !open) return fail(open.error());
  auto drafts = list_document_drafts(conn, batch_id);
  if (!drafts) return fail(drafts.error());
  if (drafts->empty()) return fail(std::string(kNoDocumentsForSingleSupply));
  // Constant sort order: the one row is stored with sort_order 0.
  if (auto st = replace_supply_drafts(conn, batch_id, {single(batch_id, *drafts)}, true); !st) return fail(st.error());
  // Returns the composition as reloaded after writing.
  return load_batch_composition(conn, batch_id);
}

Result<records::SmartBatchComposition> compose_separate_supplies(Connection& conn, const std::string& batch_id) {
  auto read = batch_with_drafts(conn, batch_id);
  if (!read) return fail(read.error());
  const auto& [batch, drafts] = *read;
  // Materials naming and categories apply only in the materials section.
  auto list = one_per_draft(batch_id, drafts, batch.section_id == kMaterialsSection);
  if (auto st = replace_supply_drafts(conn, batch_id, list, false); !st) return fail(st.error());
  return load_batch_composition(conn, batch_id);
}

}  // namespace smart
