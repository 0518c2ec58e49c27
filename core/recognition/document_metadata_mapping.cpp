/*
 * Turns recognized page metadata into catalogue document fields. merge_document_metadata folds
 * pages together, keeping the first value found for each field. split_document_date cuts a single
 * date text into a from/to pair. apply_recognized_metadata writes the merged result onto the
 * document, picking manufacturer or organization by section.
 */
#include "core/recognition/document_metadata_mapping.hpp"

#include <tuple>
#include <vector>

#include "common/text.hpp"
#include "core/smart/smart_normalization.hpp"

namespace recognition {

namespace {

// Only an empty field is filled, so the earliest page carrying a value wins.
void take_first(records::OptText& into, const records::OptText& from) {
  if (!into) into = from;
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  // The search resumes after the inserted text, so a replacement that contains what cannot loop
  // forever.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

void remove_all(std::string& text, std::string_view what) { replace_all(text, what, ""); }

}  // namespace

records::DocumentMetadata merge_document_metadata(const std::optional<records::DocumentMetadata>& accumulated,
                                                  const records::DocumentMetadata& next) {
  // The first page's metadata is taken whole.
  if (!accumulated) return next;
  records::DocumentMetadata m = *accumulated;
  take_first(m.document_type, next.document_type);
  take_first(m.document_number, next.document_number);
  take_first(m.document_date, next.document_date);
  take_first(m.document_date_from, next.document_date_from);
  take_first(m.document_date_to, next.document_date_to);
  take_first(m.material_name, next.material_name);
  take_first(m.issuer_organization, next.issuer_organization);
  take_first(m.customer, next.customer);
  take_first(m.sheet_number, next.sheet_number);
  take_first(m.revision_number, next.revision_number);
  return m;
}

std::pair<records::OptText, records::OptText> split_document_date(std::string_view date) {
  std::string text(date);
  // Example: "01.02.2020 — 05.03.2021 г." becomes "01.02.2020 - 05.03.2021", and its two dotted
  // runs give from 01.02.2020 and to 05.03.2021.
  replace_all(text, "\u2014", "-");
  replace_all(text, "\u2013", "-");
  remove_all(text, " \u0433.");
  remove_all(text, "\u0433");

  std::vector<std::string> kept;
  std::size_t i = 0;
  while (i < text.size()) {
    auto in_run = [&](char c) { return (c >= '0' && c <= '9') || c == '.'; };
    if (!in_run(text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && in_run(text[i])) ++i;
    std::string run = text.substr(start, i - start);
    std::size_t dots = 0;
    for (char c : run) dots += c == '.';
    // A run counts as a date only when it has more than 7 bytes and exactly two dots: "1.2.2020"
    // passes, while "2020" and "01.02.2020." (three dots) do not.
    if (run.size() > 7 && dots == 2) {
      std::size_t b = run.find_first_not_of('.');
      std::size_t e = run.find_last_not_of('.');
      kept.push_back(b == std::string::npos ? std::string() : run.substr(b, e - b + 1));
    }
  }
  // Any dates after the second are ignored.
  if (kept.size() >= 2) return {kept[0], kept[1]};
  if (kept.size() == 1) return {kept[0], std::nullopt};
  // The fallback trims the original text, not the dash-normalized one; whitespace alone gives no
  // dates.
  std::string trimmed = common::trim_unicode(date);
  if (trimmed.empty()) return {std::nullopt, std::nullopt};
  return {trimmed, std::nullopt};
}

void apply_recognized_metadata(records::Document& d, std::string_view section_id, const records::DocumentMetadata& m) {
  d.doc_type = smart::canonical_document_type(m.document_type);
  d.doc_number = m.document_number;
  // Explicit from/to win over the single date even when only one is present, and the other is then
  // cleared.
  if (m.document_date_from || m.document_date_to) {
    d.doc_date_from = m.document_date_from;
    d.doc_date_to = m.document_date_to;
  } else if (m.document_date) {
    std::tie(d.doc_date_from, d.doc_date_to) = split_document_date(*m.document_date);
  } else {
    d.doc_date_from.reset();
    d.doc_date_to.reset();
  }
  d.material_name = m.material_name;
  d.sheet_number = m.sheet_number;
  d.revision_number = m.revision_number;
  // For materials the issuer becomes the manufacturer and organization is left untouched;
  // elsewhere manufacturer is cleared and organization falls back to the customer.
  if (section_id == kMaterialsSection) {
    d.manufacturer = m.issuer_organization;
  } else {
    d.manufacturer.reset();
    d.organization = m.issuer_organization ? m.issuer_organization : m.customer;
  }
}

}  // namespace recognition
