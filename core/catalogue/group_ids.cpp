#include "core/catalogue/group_ids.hpp"

#include <fmt/format.h>

#include <charconv>
#include <optional>

#include "core/records/catalogue.hpp"

namespace catalogue {

namespace {

// A signed 32-bit decimal: optional "+" or "-", then digits only.
std::optional<int32_t> parse_i32(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

char section_letter(std::string_view section_id) {
  if (section_id == "1_Схемы") return 'S';
  if (section_id == "2_Протоколы") return 'P';
  if (section_id == records::kMaterialsSection) return 'M';
  if (section_id == "4_Рабочая документация") return 'R';
  return 'X';
}

std::string format_group_id(char letter, int64_t number) { return fmt::format("{}-{:06}", letter, number); }

common::Result<std::string> next_group_id(common::sql::Connection& conn, std::string_view section_id) {
  const char letter = section_letter(section_id);
  const std::string prefix = fmt::format("{}-", letter);
  // Keys past six digits (M-1000000) rank by length first, so numbering goes on past M-999999;
  // every other key keeps plain text order, as keys written by other tools have always ranked.
  auto st = common::sql::Statement::prepare(
      conn,
      "SELECT id FROM groups WHERE id LIKE ?1 ORDER BY "
      "CASE WHEN id GLOB ?2 AND substr(id, 3) NOT GLOB '*[^0-9]*' THEN length(id) ELSE 0 END DESC, "
      "id DESC LIMIT 1");
  if (!st) return common::fail(st.error());
  if (auto b = st->bind(1, prefix + "%"); !b) return common::fail(b.error());
  if (auto b = st->bind(2, prefix + "[1-9][0-9][0-9][0-9][0-9][0-9][0-9]*"); !b) return common::fail(b.error());

  auto row = st->step();
  // Numbering from 1 again after a failed read would hand out a key in use.
  if (!row) return common::fail(row.error());
  if (!*row) return format_group_id(letter, 1);
  auto key = st->text(0);
  if (!key) return format_group_id(letter, 1);

  std::string_view rest = *key;
  while (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
  auto number = parse_i32(rest);
  return format_group_id(letter, number ? static_cast<int64_t>(*number) + 1 : 1);
}

}  // namespace catalogue
