/*
 * Inserts page candidates whose recognition_json column is filled from a compact Page record, for
 * the draft composition and editing tests. A Page is copied field by field into a
 * records::PageRecognition, serialized, and quoted as an SQL string literal. The result goes to
 * the base fixture's candidate insert as one extra column and value. Without a Page, the candidate
 * is inserted with no recognition column at all. Candidate ids and default file indexes follow the
 * candidate number, so a test can name pages by position.
 */
#pragma once
// A batch whose pages carry recognitions given as small records, for the composition and editing tests.
#include <optional>
#include <string>
#include <vector>

#include "core/records/recognition.hpp"
#include "core/records/recognition_json.hpp"
#include "tests/smart/smart_fixture.hpp"

namespace smarttest {

// A page's recognition in a line: role, type, number, material, date, confidence.
struct Page {
  std::optional<std::string> role = std::nullopt;
  std::optional<std::string> type = std::nullopt;
  std::optional<std::string> number = std::nullopt;
  std::optional<std::string> material = std::nullopt;
  std::optional<std::string> date = std::nullopt;
  std::optional<double> confidence = std::nullopt;
  std::vector<std::string> warnings = {};
  std::optional<std::string> hint = std::nullopt;
  std::optional<std::string> batch_number = std::nullopt;
  std::optional<std::string> organization = std::nullopt;
  std::optional<std::string> manufacturer = std::nullopt;
  std::optional<int32_t> rotation = std::nullopt;
};

// Copies only the fields Page carries; every other PageRecognition field, such as
// document_date_to, customer or gost_tu, keeps the value a default-constructed record holds.
inline records::PageRecognition recognition(const Page& p) {
  records::PageRecognition r;
  r.page_role = p.role;
  r.document_type = p.type;
  r.document_number = p.number;
  r.material_name = p.material;
  r.document_date_from = p.date;
  r.confidence = p.confidence;
  r.warnings = p.warnings;
  r.page_number_hint = p.hint;
  r.batch_number = p.batch_number;
  r.issuer_organization = p.organization;
  r.manufacturer = p.manufacturer;
  r.rotation = p.rotation;
  return r;
}

// Wraps the text in single quotes and doubles each embedded quote, as SQL string literals require:
// O'K becomes 'O''K'.
inline std::string sql_text(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

class DraftsFixture : public SmartFixture {
 protected:
  // Candidate n (from 1) of the batch, file index n - 1, with the page's recognition.
  std::string page(const std::string& batch_id, int n, const std::optional<Page>& p,
                   const std::string& stored_path = "3_Материалы/_Входящие/_smart/x.pdf", bool is_pdf = true,
                   int file_index = -1, int page_num = 1) {
    // Numbers below 10 get three zeros and the rest get two: batch B with n 3 gives B-pc0003, and
    // n 12 gives B-pc0012.
    const std::string id = batch_id + "-pc" + std::string(n < 10 ? "000" : "00") + std::to_string(n);
    // A negative file_index means "use the candidate's position", so candidate 1 lands on file
    // index 0 and candidate 4 on file index 3.
    const int index = file_index < 0 ? n - 1 : file_index;
    if (p)
      candidate(id, batch_id, index, page_num, stored_path, is_pdf, ", recognition_json",
                ", " + sql_text(records::serialize_page_recognition(recognition(*p))));
    else candidate(id, batch_id, index, page_num, stored_path, is_pdf);
    return id;
  }
};

}  // namespace smarttest
