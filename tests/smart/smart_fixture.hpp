#pragma once
// The project fixture with helpers that put smart-import rows straight into the tables.
#include <string>

#include "tests/support/project_fixture.hpp"

namespace smarttest {

class SmartFixture : public testsupport::ProjectFixture {
 protected:
  void batch(const std::string& id, const std::string& status = "prepared",
             const std::string& created = "2024-05-01 09:00:00", const std::string& updated = "2024-05-01 09:00:00",
             const std::string& section = "3_Материалы") {
    sql("INSERT INTO smart_batches (id, section_id, status, created_at, updated_at) VALUES ('" + id + "', '" + section +
        "', '" + status + "', '" + created + "', '" + updated + "')");
  }
  // A candidate with the given file index and page; other columns as a preparation writes them.
  void candidate(const std::string& id, const std::string& batch_id, int file_index, int page,
                 const std::string& stored_path = "3_Материалы/_Входящие/_smart/x.pdf", bool is_pdf = true,
                 const std::string& extra_columns = "", const std::string& extra_values = "") {
    // clang-format off
    sql("INSERT INTO smart_page_candidates (id, batch_id, source_file_name, source_file_index, source_page_num, "
        "stored_path, is_pdf, file_size, created_at" + extra_columns + ") VALUES ('" + id + "', '" + batch_id +
        "', 'scan.pdf', " + std::to_string(file_index) + ", " + std::to_string(page) + ", '" + stored_path + "', " +
        (is_pdf ? "1" : "0") + ", 100, '2024-05-01 09:00:00'" + extra_values + ")");
    // clang-format on
  }
};

}  // namespace smarttest
