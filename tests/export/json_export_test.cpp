// export.json: layout, values and replacement of the file.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "common/fs.hpp"
#include "core/export/export_json.hpp"
#include "export_fixture.hpp"
#include "tests/support/build_paths.hpp"

namespace {

using namespace export_test;
using project_export::write_export_json;

// The golden file is read from the source tree rather than the build tree, so setting
// QUOBEL_UPDATE_GOLDEN rewrites the checked-in copy itself.
const std::filesystem::path kGolden = testsupport::source_dir() / "tests/export/data/export.golden.json";

// Fixes the export clock so that generated_at comes out the same on every run; SetUp must call the
// base SetUp before it sets the clock.
class JsonExport : public ExportDbTest {
 protected:
  // The export's time stamp in the expected files: 2025-03-07 14:05:09 UTC.
  void SetUp() override {
    ExportDbTest::SetUp();
    clock.set(std::chrono::sys_seconds{std::chrono::seconds{1741356309}});
  }
};

TEST_F(JsonExport, SampleCatalogueMatchesTheGoldenFileByteForByte) {
  fill_sample_catalogue();
  auto s = write_export_json(conn(), json_target());
  ASSERT_TRUE(s) << s.error();
  std::string written = read_file(json_target());
  // With QUOBEL_UPDATE_GOLDEN set, the golden file is overwritten with the fresh output before the
  // comparison, so the test then passes against what it just wrote.
  if (std::getenv("QUOBEL_UPDATE_GOLDEN")) write_file(kGolden, written);
  EXPECT_EQ(written, read_file(kGolden));
  // The file ends right after the closing brace, with no trailing newline.
  EXPECT_EQ(written.back(), '}');
  // After a successful write, the writer's temporary sibling export.json.tmp must no longer exist.
  EXPECT_FALSE(std::filesystem::exists(json_target().string() + ".tmp"));
}

TEST_F(JsonExport, EmptyProjectWritesEmptyListsOnTheKeysLine) {
  ASSERT_TRUE(write_export_json(conn(), json_target()));
  // Empty arrays are written as [] on the same line as their key, not spread over lines, and the
  // generated_at value comes from the fixture's fixed clock.
  EXPECT_EQ(read_file(json_target()),
            "{\n"
            "  \"format\": \"zt_quobel_export_v1\",\n"
            "  \"generated_at\": \"2025-03-07 14:05:09\",\n"
            "  \"materials\": {\n"
            "    \"supplies\": []\n"
            "  },\n"
            "  \"schemes\": {\n"
            "    \"items\": []\n"
            "  },\n"
            "  \"protocols\": {\n"
            "    \"items\": []\n"
            "  },\n"
            "  \"working_documentation\": {\n"
            "    \"items\": []\n"
            "  }\n"
            "}");
}

TEST_F(JsonExport, VolumeForms) {
  struct Case {
    std::optional<double> volume;
    const char* text;
  } cases[] = {
      // clang-format off
      {std::nullopt, "null"}, {25.0, "25.0"}, {0.5, "0.5"}, {12.5, "12.5"}, {-3.0, "-3.0"},
      {1e20, "1e+20"},        {std::numeric_limits<double>::infinity(), "null"},
      // clang-format on
  };
  // n numbers the cases from 1, so the ids run M-000001 to M-000007 and DOC-000001 to DOC-000007;
  // the seventh group's infinite volume is then replaced through SQL.
  int n = 0;
  for (const auto& c : cases) {
    ++n;
    GroupRow g{.id = "M-00000" + std::to_string(n),
               .name = "g" + std::to_string(n),
               .folder_path = "3_Материалы/M" + std::to_string(n)};
    g.volume = c.volume;
    put_group_row(g);
    put_document_row(DocumentRow{.id = "DOC-00000" + std::to_string(n), .group_id = g.id});
  }
  // SQLite keeps an infinity written as an overflowing literal.
  ASSERT_TRUE(sql::execute(conn(), "UPDATE groups SET volume = 1e999 WHERE id = 'M-000007'"));
  ASSERT_TRUE(write_export_json(conn(), json_target()));
  std::string text = read_file(json_target());
  n = 0;
  for (const auto& c : cases) {
    ++n;
    // The expected text places volume on the line after received_date, indented eight spaces and
    // followed by a comma. For example, case 2 expects "volume": 25.0, so whole numbers keep ".0",
    // and 1e20 comes out as 1e+20.
    std::string line = "\"received_date\": null,\n        \"volume\": " + std::string(c.text) + ",";
    auto at = text.find("\"quobel_supply_id\": \"M-00000" + std::to_string(n) + "\"");
    ASSERT_NE(at, std::string::npos);
    // Comparing the two positions ties the match to this group's own received_date. The expected
    // fragment must start at the first received_date after this id, not at some later group's.
    EXPECT_EQ(text.find(line, at), text.find("\"received_date\"", at)) << c.text;
  }
}

TEST_F(JsonExport, AFailedReadLeavesThePreviousFile) {
  write_file(json_target(), "previous");
  fill_sample_catalogue();
  // Dropping document_pages after the catalogue is filled makes the read fail while the target
  // still holds "previous".
  ASSERT_TRUE(conn().exec("DROP TABLE document_pages"));
  auto s = write_export_json(conn(), json_target());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "no such table: document_pages");
  EXPECT_EQ(read_file(json_target()), "previous");
  // A failed read leaves neither a changed target nor a temporary file behind.
  EXPECT_FALSE(std::filesystem::exists(json_target().string() + ".tmp"));
}

}  // namespace
