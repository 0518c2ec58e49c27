/*
 * Cleans a page recognition's document type, number and dates into the forms the smart import
 * compares and shows. The type is matched without regard to case against a fixed list of names,
 * the number falls back to the batch number for passports, and a date with a Russian month name or
 * in dotted form is rewritten as dd.mm.yyyy or kept as found. The helpers work on UTF-8 bytes;
 * only case mapping and whitespace splitting are Unicode-aware.
 */
#include "core/smart/smart_normalization.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "common/text.hpp"

namespace smart {

namespace {

struct MonthStem {
  std::string_view stem;
  std::string_view month;
};

// Searched in this order: table order, not position in the text, decides.
// clang-format off
constexpr std::array<MonthStem, 13> kMonthStems = {{
    {"январ", "01"}, {"феврал", "02"}, {"март", "03"}, {"апрел", "04"}, {"май", "05"},
    {"мая", "05"}, {"июн", "06"}, {"июл", "07"}, {"август", "08"}, {"сентябр", "09"},
    {"октябр", "10"}, {"ноябр", "11"}, {"декабр", "12"},
}};
// clang-format on

std::string join(const std::vector<std::string>& pieces) {
  // Pieces are joined with single spaces, so after a whitespace split any run of spaces or tabs
  // collapses to one.
  std::string out;
  for (const auto& p : pieces) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

// The first character upper-cased by its full mapping (perhaps more than one character).
std::string capitalise_first(const std::string& text) {
  if (text.empty()) return text;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  int32_t i = 0;
  UChar32 c;
  // U8_NEXT moves i past the first code point's bytes, so only that prefix is upper-cased and the
  // rest is appended unchanged; e.g. "сертификат" becomes "Сертификат".
  U8_NEXT(p, i, static_cast<int32_t>(text.size()), c);
  return common::to_upper_full(std::string_view(text).substr(0, static_cast<size_t>(i))) +
         text.substr(static_cast<size_t>(i));
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that itself holds the searched
  // text is not replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Maximal runs of bytes that satisfy `keep`.
template <class Keep>
std::vector<std::string> runs(std::string_view text, Keep keep) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    // Works on bytes: UTF-8 multi-byte sequences never pass is_digit, so Cyrillic letters split
    // the digit runs.
    if (!keep(text[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < text.size() && keep(text[i])) ++i;
    out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

}  // namespace

const std::vector<std::string>& document_type_names() {
  static const std::vector<std::string> names = {
      "Акт входного контроля",
      "Декларация о соответствии",
      "Документ о качестве",
      "Документ о качестве бетонной смеси",
      "Документ о качестве растворной смеси",
      "Документ о качестве стальных строительных конструкций",
      "Информационное письмо",
      "Накладная М-15",
      "Отказное письмо",
      "Отказное письмо сертификации",
      "Паспорт",
      "Паспорт качества",
      "Письмо",
      "Протокол испытаний",
      "Реестр документов",
      "Решение",
      "Свидетельство",
      "Сертификат",
      "Сертификат качества",
      "Сертификат качества и количества",
      "Технический паспорт",
  };
  return names;
}

std::optional<std::string> canonical_document_type(const std::optional<std::string>& type) {
  if (!type) return std::nullopt;
  // Example: "  СЕРТИФИКАТ   КАЧЕСТВА " collapses to one-spaced text, lower-cases and matches
  // "Сертификат качества"; an all-whitespace type becomes absent.
  std::string joined = join(common::split_unicode_whitespace(*type));
  if (joined.empty()) return std::nullopt;
  std::string lower = common::to_lower_full(joined);
  for (const auto& name : document_type_names()) {
    if (common::to_lower_full(name) == lower) return name;
  }
  // An unknown type is kept lower-cased with only its first letter capitalised, e.g. "ПАСПОРТ
  // ИЗДЕЛИЯ" becomes "Паспорт изделия".
  return capitalise_first(lower);
}

std::optional<std::string> document_number_or_batch(const records::PageRecognition& r) {
  if (r.document_number) {
    std::string number = common::trim_unicode(*r.document_number);
    if (!number.empty()) return number;
  }
  // Reached only when the number is absent or blank: a type holding "паспорт" in any case takes
  // its trimmed batch number instead.
  if (r.document_type && common::to_lower_full(*r.document_type).find("паспорт") != std::string::npos &&
      r.batch_number) {
    std::string batch = common::trim_unicode(*r.batch_number);
    if (!batch.empty()) return batch;
  }
  return std::nullopt;
}

std::optional<std::string> normalize_russian_date(const std::optional<std::string>& date) {
  if (!date) return std::nullopt;
  std::string trimmed = common::trim_unicode(*date);
  if (trimmed.empty()) return std::nullopt;
  // Lower-casing and folding ё to е let the stems match any case and both spellings.
  std::string text = replace_all(common::to_lower_full(trimmed), "ё", "е");

  std::optional<std::string_view> month;
  // The first stem in table order that occurs anywhere wins; "май" and "мая" both give 05.
  for (const auto& m : kMonthStems) {
    if (text.find(m.stem) != std::string::npos) {
      month = m.month;
      break;
    }
  }
  std::optional<int> day;
  std::optional<std::string> year;
  for (const auto& run : runs(text, is_digit)) {
    // Each run of one or two digits between 1 and 31 replaces the day, and each four-digit run
    // replaces the year, so the last ones in the text win. Example: "«5» мая" with a four-digit
    // year gives day 5 and month 05, written as 05.05. followed by that year.
    if (run.size() <= 2) {
      int value = std::stoi(run);
      if (value >= 1 && value <= 31) day = value;
    } else if (run.size() == 4) {
      year = run;
    }
  }
  if (month && day && year) {
    char buf[3];
    // The day is padded to two digits.
    std::snprintf(buf, sizeof buf, "%02d", *day);
    return std::string(buf) + "." + std::string(*month) + "." + *year;
  }

  // No month name: the last dotted date (dd.mm.yyyy and the like) in the text, as written.
  std::optional<std::string> last;
  // Digit-and-dot runs come from the trimmed text as written, stripped of leading and trailing
  // dots; a run is kept only with at least 8 characters and exactly two dots, so "1.2.3" or a
  // four-part number is skipped.
  for (auto run : runs(trimmed, [](char c) { return is_digit(c) || c == '.'; })) {
    size_t b = run.find_first_not_of('.');
    if (b == std::string::npos) continue;
    size_t e = run.find_last_not_of('.');
    run = run.substr(b, e - b + 1);
    if (run.size() >= 8 && std::count(run.begin(), run.end(), '.') == 2) last = run;
  }
  // With neither form found, the trimmed text is returned as written.
  return last ? *last : trimmed;
}

records::PageRecognition normalize_recognition(records::PageRecognition r) {
  // The type goes first because the number step below reads the canonical type.
  r.document_type = canonical_document_type(r.document_type);
  r.document_number = document_number_or_batch(r);
  r.document_date_from = normalize_russian_date(r.document_date_from);
  r.document_date_to = normalize_russian_date(r.document_date_to);
  return r;
}

}  // namespace smart
