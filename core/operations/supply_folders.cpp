/*
 * Names supply folders as the section letter plus a zero-padded number, and finds the next free
 * name. parse_supply_folder_number is the exact inverse of format_supply_folder_name, so only
 * names this code could produce raise the running maximum. next_supply_folder_name takes the
 * maximum over the section's stored folder_path values and the real directories under its section
 * folder. It then steps upward past any name already taken on disk.
 */
#include "core/operations/supply_folders.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "common/fs.hpp"
#include "common/io_error.hpp"
#include "common/text.hpp"
#include "core/catalogue/group_ids.hpp"
#include "core/project/project_paths.hpp"

namespace operations {

using common::fail;
using common::Result;

// {:03} pads to at least three digits: ('M', 7) gives "M007" and ('M', 1000) gives "M1000".
std::string format_supply_folder_name(char letter, int64_t number) { return fmt::format("{}{:03}", letter, number); }

std::optional<int64_t> parse_supply_folder_number(std::string_view section_id, std::string_view text) {
  // Only the last component counts, so "materials/M042" reads as "M042".
  if (auto slash = text.rfind('/'); slash != std::string_view::npos) text.remove_prefix(slash + 1);
  const std::string part = common::trim_unicode(text);
  // A name needs the letter plus at least three digits, so "M42" is rejected because the formatter
  // would have written "M042".
  if (part.size() < 4 || part[0] != catalogue::section_letter(section_id)) return std::nullopt;
  std::string_view digits = std::string_view(part).substr(1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  // Past three digits only the canonical form counts (M1000, not M0050).
  if (digits.size() > 3 && digits[0] == '0') return std::nullopt;
  // Eighteen digits stay below the int64 maximum of about 9.2e18, so the loop below cannot
  // overflow.
  if (digits.size() > 18) return std::nullopt;  // beyond any name this program makes
  int64_t n = 0;
  // For example, "M042" leaves the digits "042", which accumulate to 42.
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

Result<std::string> next_supply_folder_name(common::sql::Connection& conn, const std::filesystem::path& root,
                                            std::string_view section_id) {
  int64_t highest = 0;
  auto raise = [&](std::string_view text) {
    if (auto n = parse_supply_folder_number(section_id, text); n && *n > highest) highest = *n;
  };

  auto st = common::sql::Statement::prepare(
      conn, "SELECT folder_path FROM groups WHERE section_id = ?1 AND folder_path IS NOT NULL");
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, section_id); !b) return fail(b.error());
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    // A value that cannot be read as text is passed over rather than failing the call.
    if (auto value = st->text(0)) raise(*value);
  }

  const std::filesystem::path section_folder = root / project::section_folder_name(section_id);
  // A missing section folder leaves only the stored paths to count.
  if (common::fs::is_dir(section_folder)) {
    std::error_code ec;
    std::filesystem::directory_iterator it(section_folder, ec);
    if (ec) return fail(common::io_error_text(ec));
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      std::error_code type_ec;
      // A link to a folder is not a supply folder of ours.
      const bool is_folder = it->symlink_status(type_ec).type() == std::filesystem::file_type::directory;
      if (type_ec) return fail(common::io_error_text(type_ec));
      const std::string name = it->path().filename().native();
      // Names that are not valid UTF-8 are skipped before parsing.
      if (is_folder && common::is_valid_utf8(name)) raise(name);
    }
    if (ec) return fail(common::io_error_text(ec));
  }

  const char letter = catalogue::section_letter(section_id);
  // Counting starts above the highest number: with 42 highest, M043 is tried first, then M044 if
  // that path is taken.
  for (int64_t n = highest + 1;; ++n) {
    std::string name = format_supply_folder_name(letter, n);
    if (!common::fs::is_taken(section_folder / name)) return name;
  }
}

}  // namespace operations
