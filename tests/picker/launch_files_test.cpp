/*
 * Tests how the picker loads its launch context from a folder of tab-separated files. ctx.tab
 * names each kind's sheet and cell and which kind opens first, catalog_<kind>.tab holds a kind's
 * rows, val_<kind>.txt its selection and acts_<kind>.tab the amounts already used. The people
 * slots come from people_ctx.tab with people_val_<n>.txt. A successful load deletes the launch
 * files of the six known kinds and of people, while any failure keeps every file. The tests
 * compare either the produced JSON or fields of the loaded context.
 */
#include "picker/launch_files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "picker_fixture.hpp"

namespace {

using picker_test::ScratchFolder;

// Returns the JSON, or the error prefixed with "error: ", so one string comparison covers both
// outcomes.
std::string load(const ScratchFolder& dir, const picker::ActTexts& texts = {}) {
  auto ctx = picker::load_launch_context(dir.path(), texts);
  return ctx ? picker::launch_context_json(*ctx) : "error: " + ctx.error();
}

// The JSON tail when no ActTexts are given and no row is flagged: materials opens first and every
// act cell is empty.
constexpr std::string_view kNoPeople =
    R"(,"initialType":"materials","actSheet":"","actCells":{"actType":"","number":"","title":"","axes":"","marks":"","dateStart":"","dateEnd":"","actDate":""})";

TEST(LaunchFiles, WorkedContext) {
  ScratchFolder dir;
  // This file has a byte-order mark and CRLF endings. Schemas is flagged, so it opens first, and
  // the people row only marks people, whose slots come from people_ctx.tab.
  dir.write("ctx.tab", "\xEF\xBB\xBFmaterials\tАкт\tD5\t\r\nschemas\tАкт\tD6\t1\r\npeople\t\t\t0\r\n");
  dir.write("catalog_materials.tab",
            "id\tname\tvolume\r\nM-1\t\"Бетон\" М300\t10\r\nM-1\tБетон\t4\r\nM-2\tщебень\t12,5\r\n");
  // Even with two byte-order marks the selection is read: M-1 at 2,5 becomes 2.5, and M-2, which
  // has no amount, becomes 0.
  dir.write("val_materials.txt", "\xEF\xBB\xBF\xEF\xBB\xBF[M-1]_(2,5)_Бетон;[M-2]_щебень;");
  // Worked remain: the used 3 and 2,5 for M-1 both come off the first M-1 catalog row, so 10 − 5.5
  // = 4.5. The second M-1 row keeps 4. The one-field M-2 row subtracts nothing, leaving 12.5.
  dir.write("acts_materials.tab", "id\tvolume\nM-1\t3\nM-1\t2,5\nM-2\n");
  dir.write("catalog_schemas.tab", "id\tname\n");
  // The flagged "чужая роль" row makes no slot. " Подрядчик " is trimmed and becomes the initial
  // role. Value files are numbered by row, so people_val_1 belongs to the skipped row.
  dir.write("people_ctx.tab", "СК Заказчика\tАкт\tB1\t\nчужая роль\tАкт\tB2\t1\n Подрядчик \tАкт\tB3\t1\n");
  dir.write("catalog_people.tab", "id\tfio\nP-1\tИванов\n");
  // The (9) is not carried over, since people selections show volume 0.
  dir.write("people_val_0.txt", "[P-1]_(9)_Иванов");
  dir.write("people_val_1.txt", "[P-9]");
  dir.write("people_val_2.txt", "\xEF\xBB\xBF[P-1]");
  picker::ActTexts texts;
  // The quote and tab in the title come out escaped in the JSON, and C3 lands in actCells.number.
  texts.work_title = "Бетонирование \"плиты\"\tнижней";
  texts.act_sheet = "Акт";
  texts.cell_number = "C3";
  EXPECT_EQ(
      load(dir, texts),
      R"({"workTitle":"Бетонирование \"плиты\"\tнижней","actType":"","finalNumber":"","actDate":"","axes":"","marks":"","dateStart":"","dateEnd":"",)"
      R"("initialType":"schemas","actSheet":"Акт","actCells":{"actType":"","number":"C3","title":"","axes":"","marks":"","dateStart":"","dateEnd":"","actDate":""},)"
      R"("tabs":{"materials":{"columns":["id","name","volume"],"items":[{"id":"M-1","name":"Бетон М300","volume":"10","remain":"4.5"},{"id":"M-1","name":"Бетон","volume":"4","remain":"4"},{"id":"M-2","name":"щебень","volume":"12,5","remain":"12.5"}],)"
      R"("selected":[{"id":"M-1","volume":2.5},{"id":"M-2","volume":0.0}],"cell":{"sheet":"Акт","cell":"D5"}},)"
      R"("schemas":{"columns":["id","name"],"items":[],"selected":[],"cell":{"sheet":"Акт","cell":"D6"}}},)"
      R"("people":{"columns":["id","fio"],"items":[{"id":"P-1","fio":"Иванов"}],"slots":[)"
      R"({"role":"СК Заказчика","cell":{"sheet":"Акт","cell":"B1"},"selected":[{"id":"P-1","volume":0.0}]},)"
      R"({"role":"Подрядчик","cell":{"sheet":"Акт","cell":"B3"},"selected":[{"id":"P-1","volume":0.0}]}],"initialRole":"Подрядчик"}})");
  // Every launch file is gone, also the value file of the row that made no slot.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // A second load finds no ctx.tab, because the first load removed it.
  EXPECT_EQ(
      load(dir),
      "error: ERR_NO_LAUNCH_CONTEXT: Не найден контекст запуска (ctx.tab): No such file or directory (os error 2).");
}

TEST(LaunchFiles, LfFilesReadLikeCrLfFiles) {
  ScratchFolder crlf, lf;
  crlf.write("ctx.tab", "rd\tS\tA1\r\n");
  crlf.write("catalog_rd.tab", "id\tname\r\nR-1\tчертёж\r\n");
  lf.write("ctx.tab", "\xEF\xBB\xBFrd\tS\tA1\n");
  lf.write("catalog_rd.tab", "\xEF\xBB\xBFid\tname\nR-1\tчертёж");
  // A byte-order mark, LF endings and a missing final newline give the same context as the CRLF
  // files.
  EXPECT_EQ(load(crlf), load(lf));
}

TEST(LaunchFiles, Remain) {
  // Remain is the catalog volume minus used volumes with the same id. Commas read as decimal
  // points, and an unreadable or absent volume counts as 0. The result may go negative, and empty
  // ids never match, not even each other. Used rows whose field count differs from the header are
  // passed over rather than failing the load. In the bad-row case both the two-field and the
  // four-field rows are passed over, so only the three-field row's 1 comes off: 5 − 1 = 4.
  struct Case {
    std::string catalog;
    std::string used;
    std::string remains;  // the materials rows' remain values, joined with "|"
  } cases[] = {
      {"id\tvolume\nM-1\t10\nM-1\t4\n", "id\tvolume\nM-1\t3\nM-1\t2,5\n", "4.5|4"},
      {"id\tvolume\nM-1\t12,5\n", "", "12.5"},
      {"id\tvolume\nM-1\tabc\n", "", "0"},
      {"id\tvolume\nM-1\t5\n", "id\tvolume\nM-1\t7\n", "-2"},
      {"id\tname\nM-1\tx\n", "id\tvolume\nM-1\t3\n", "-3"},                                        // no volume column
      {"id\tvolume\nM-1\t 2.5 \n", "id\tvolume\n M-1 \t 1 \n", "1.5"},                             // both trimmed
      {"id\tvolume\nM-1\t5\n", "id\tvolume\tnote\nM-1\t1\nM-1\t2\tx\tsurplus\nM-1\t1\tz\n", "4"},  // bad row skipped
      {"id\tvolume\nM-1\t5\n", "id\tvolume\nM-1\tmany\n\t9\n", "5"},  // unreadable volume, empty id
      {"id\tvolume\tremain\nM-1\t5\told\n", "", "5"},                 // remain replaced
      {"volume\n7\n", "id\tvolume\n\t2\n", "7"},                      // no id column: empty id
  };
  for (const auto& c : cases) {
    ScratchFolder dir;
    dir.write("ctx.tab", "materials\tS\tA1\n");
    dir.write("catalog_materials.tab", c.catalog);
    // acts_materials.tab is optional; without it, remain equals the catalog volume.
    if (!c.used.empty()) dir.write("acts_materials.tab", c.used);
    auto ctx = picker::load_launch_context(dir.path(), {});
    ASSERT_TRUE(ctx) << ctx.error();
    std::string remains;
    for (const auto& row : ctx->tabs.at(0).second.catalog.rows) {
      if (!remains.empty()) remains += "|";
      remains += *row.find("remain");
    }
    EXPECT_EQ(remains, c.remains) << c.catalog << c.used;
  }
}

TEST(LaunchFiles, ContextRows) {
  {
    ScratchFolder dir;  // an empty ctx.tab: no tabs, materials first
    dir.write("ctx.tab", "");
    EXPECT_EQ(
        load(dir),
        std::string(
            R"({"workTitle":"","actType":"","finalNumber":"","actDate":"","axes":"","marks":"","dateStart":"","dateEnd":"")") +
            std::string(kNoPeople) + R"(,"tabs":{},"people":null})");
  }
  {
    ScratchFolder dir;  // only a flagged people row; rows of two fields are ignored
    dir.write("ctx.tab", "people\t\t\t1\n");
    // The flagged people row sets the initial type even though people is not a tab. With no
    // people_ctx.tab there are no people.
    auto ctx = picker::load_launch_context(dir.path(), {});
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->initial_type, "people");
    EXPECT_TRUE(ctx->tabs.empty());
    EXPECT_FALSE(ctx->people);
  }
  {
    ScratchFolder dir;  // a kind twice: the second row's cell; flags: the last wins
    // The repeated schemas keeps its first position but takes B2 from its second row. Its later
    // flag 0 does not undo ntd's flag, whose surrounding spaces are trimmed.
    dir.write("ctx.tab", "schemas\tA\tB1\t1\nntd\tN\tN1\t 1 \nschemas\tA\tB2\t0\n");
    dir.write("catalog_schemas.tab", "id\n");
    dir.write("catalog_ntd.tab", "id\n");
    auto ctx = picker::load_launch_context(dir.path(), {});
    ASSERT_TRUE(ctx) << ctx.error();
    ASSERT_EQ(ctx->tabs.size(), 2u);
    EXPECT_EQ(ctx->tabs[0].first, "schemas");
    EXPECT_EQ(ctx->tabs[0].second.cell.cell, "B2");
    EXPECT_EQ(ctx->initial_type, "ntd");
  }
  {
    ScratchFolder dir;  // rows of fewer than three fields are ignored
    dir.write("ctx.tab", "materials\tS\n");
    auto ctx = picker::load_launch_context(dir.path(), {});
    ASSERT_TRUE(ctx) << ctx.error();
    EXPECT_TRUE(ctx->tabs.empty());
  }
  {
    ScratchFolder dir;  // a kind outside the six: read, but its files stay
    // The kind name is trimmed to foo. Its amount 2 is not read as a volume, and of its files only
    // ctx.tab is deleted.
    dir.write("ctx.tab", " foo \tS\tA1\n");
    dir.write("catalog_foo.tab", "id\nF-1\n");
    dir.write("val_foo.txt", "[F-1]_(2)_x");
    auto ctx = picker::load_launch_context(dir.path(), {});
    ASSERT_TRUE(ctx) << ctx.error();
    EXPECT_EQ(ctx->tabs.at(0).first, "foo");
    EXPECT_EQ(ctx->tabs.at(0).second.selected.at(0).volume, 0);
    EXPECT_TRUE(dir.has("catalog_foo.tab"));
    EXPECT_TRUE(dir.has("val_foo.txt"));
    EXPECT_FALSE(dir.has("ctx.tab"));
  }
}

TEST(LaunchFiles, FailuresKeepEveryFile) {
  // The lone people_ctx.tab case fails on the missing people catalog rather than on ctx.tab, so
  // people files are read before ctx.tab. ctx.tab, catalogs and people_ctx.tab must keep the first
  // record's field count, unlike acts files.
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::string error;  // the folder's path stands for "{dir}"
  } cases[] = {
      {{{"catalog_materials.tab", "id\n"}},
       "ERR_NO_LAUNCH_CONTEXT: Не найден контекст запуска (ctx.tab): No such file or directory (os error 2)."},
      {{{"ctx.tab", "a\xff\tb\tc\n"}},
       "ERR_NO_LAUNCH_CONTEXT: Не найден контекст запуска (ctx.tab): stream did not contain valid UTF-8."},
      {{{"people_ctx.tab", "Подрядчик\tS\tA\t1\n"}},
       "Ошибка чтения каталога {dir}/catalog_people.tab: No such file or directory (os error 2)"},
      {{{"people_ctx.tab", "\xfe"}, {"catalog_people.tab", "id\n"}, {"ctx.tab", ""}},
       "Ошибка чтения контекста людей: stream did not contain valid UTF-8"},
      {{{"people_ctx.tab", "Подрядчик\tS\tA\t1\nИное лицо\tS\tA\n"}, {"catalog_people.tab", "id\n"}, {"ctx.tab", ""}},
       "CSV error: record 1 (line: 2, byte: 25): found record with 3 fields, but the previous record has 4 fields"},
      {{{"ctx.tab", "materials\tS\tA1\n"}},
       "Ошибка чтения каталога {dir}/catalog_materials.tab: No such file or directory (os error 2)"},
      {{{"ctx.tab", "schemas\tS\tA1\nschemas\tS\tA2\n"}, {"catalog_schemas.tab", "id\n"}},
       ""},  // readable twice over: no error (checked below)
      {{{"ctx.tab", "materials\tS\tA1\nrd\tS\n"}, {"catalog_materials.tab", "id\n"}},
       "CSV error: record 1 (line: 2, byte: 15): found record with 2 fields, but the previous record has 3 fields"},
      {{{"ctx.tab", "rd\tS\tA1\n"}, {"catalog_rd.tab", "id\tname\tsheets\nR-1\tx\t1\t2\n"}},
       "CSV error: record 1 (line: 2, byte: 15): found record with 4 fields, but the previous record has 3 fields"},
      {{{"ctx.tab", "rd\tS\tA1\n"}, {"catalog_rd.tab", "id\tname\r\nR-1\r\n"}},
       "CSV error: record 1 (line: 1, byte: 8): found record with 1 fields, but the previous record has 2 fields"},
      // Two byte-order marks: the first kind starts with an invisible character.
      {{{"ctx.tab", "\xEF\xBB\xBF\xEF\xBB\xBFrd\tS\tA1\n"}, {"catalog_rd.tab", "id\n"}},
       "Ошибка чтения каталога {dir}/catalog_\xEF\xBB\xBFrd.tab: No such file or directory (os error 2)"},
      {{{"ctx.tab", "rd\tS\tA1\n"}, {"catalog_rd.tab/x", "id\n"}},
       "Ошибка чтения каталога {dir}/catalog_rd.tab: Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    ScratchFolder dir;
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
    auto ctx = picker::load_launch_context(dir.path(), {});
    // An empty expected error marks a case that must load.
    if (c.error.empty()) {
      EXPECT_TRUE(ctx);
      continue;
    }
    std::string expected = c.error;
    // Only the first {dir} is replaced with the scratch folder path.
    if (auto at = expected.find("{dir}"); at != std::string::npos) expected.replace(at, 5, dir.path().string());
    ASSERT_FALSE(ctx) << c.error;
    EXPECT_EQ(ctx.error(), expected);
    for (const auto& [name, bytes] : c.files) EXPECT_TRUE(dir.has(name)) << name;
  }
}

TEST(LaunchFiles, SkippedPeopleRowsLoseTheirValueFilesToo) {
  ScratchFolder dir;
  // Each people row takes people_val_<row>.txt by position. P-0 and P-2 fill the two slots, while
  // the Инженер row makes none.
  dir.write("ctx.tab", "people\tS\tA\t1\n");
  dir.write("catalog_people.tab", "id\tfio\n");
  dir.write("people_ctx.tab", "Генподрядчик\tS\tA1\t\nИнженер\tS\tA2\t\nИное лицо\tS\tA3\t1\n");
  for (int n = 0; n < 3; ++n) dir.write("people_val_" + std::to_string(n) + ".txt", "[P-" + std::to_string(n) + "]");
  dir.write("people_val_3.txt", "[P-3]");  // no row of this launch names it
  auto ctx = picker::load_launch_context(dir.path(), {});
  ASSERT_TRUE(ctx) << ctx.error();
  ASSERT_EQ(ctx->people->slots.size(), 2u);
  EXPECT_EQ(ctx->people->slots[0].selected.at(0).id, "P-0");
  EXPECT_EQ(ctx->people->slots[1].selected.at(0).id, "P-2");
  EXPECT_EQ(ctx->people->initial_role, "Иное лицо");
  // The value files of all three rows go, the skipped row's included, while people_val_3 has no
  // row and stays.
  for (int n = 0; n < 3; ++n) EXPECT_FALSE(dir.has("people_val_" + std::to_string(n) + ".txt")) << n;
  EXPECT_TRUE(dir.has("people_val_3.txt"));
}

TEST(LaunchFiles, DataFolderFollowsTmpdir) {
  // TMPDIR is saved here and restored at the end, so other tests see the original environment.
  const char* saved = std::getenv("TMPDIR");
  std::string keep = saved ? saved : "";
  setenv("TMPDIR", "/scratch/t", 1);
  EXPECT_EQ(picker::data_folder(), std::filesystem::path("/scratch/t/zt-picker"));
  // An empty TMPDIR counts as unset and falls back to /tmp.
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(picker::data_folder(), std::filesystem::path("/tmp/zt-picker"));
  if (saved) setenv("TMPDIR", keep.c_str(), 1);
  else unsetenv("TMPDIR");
}

}  // namespace
