// A project laid out on disk for tests that run the programs on it: its database made and migrated
// by the program's own code, its files listed, its database file damaged on purpose.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/catalogue/migrations.hpp"
#include "core/project/project_paths.hpp"
#include "tests/support/pdf_builder.hpp"

namespace testsupport {

// Makes the project's folders and its migrated database, then hands `fill` a statement runner that
// throws with the statement on failure; the database is closed (and checkpointed) on return.
inline void lay_out_project(const std::filesystem::path& root,
                            const std::function<void(const std::function<void(const std::string&)>&)>& fill) {
  if (auto st = project::ensure_project_folders(root); !st) throw std::runtime_error(st.error());
  auto database = catalogue::open_project_database(project::database_file_path(root).string());
  if (!database) throw std::runtime_error(database.error());
  auto& conn = database->conn();
  if (auto st = catalogue::run_migrations(conn); !st) throw std::runtime_error(st.error());
  fill([&](const std::string& text) {
    if (auto st = conn.exec(text); !st) throw std::runtime_error(st.error() + " in " + text);
  });
}

// Every file under the project, its database folder left out, as root-relative text.
inline std::set<std::string> files_under(const std::filesystem::path& root) {
  std::set<std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root).generic_string();
    if (rel == "database") {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_directory()) out.insert(rel);
  }
  return out;
}

// Spoils the page type of every table leaf page of a closed database file that holds `needle`
// (never the first page); answers how many pages it spoiled.
inline int damage_table_pages_holding(const std::filesystem::path& file, std::string_view needle) {
  std::string bytes = read_file(file);
  constexpr size_t kPage = 4096;
  if (bytes.size() % kPage != 0) throw std::runtime_error("not a whole number of 4096-byte pages: " + file.string());
  int damaged = 0;
  for (size_t at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1)) {
    const size_t page = at / kPage * kPage;
    if (page == 0 || bytes[page] != 0x0D) continue;
    bytes[page] = static_cast<char>(0x7F);
    ++damaged;
  }
  write_file(file, bytes);
  return damaged;
}

}  // namespace testsupport
