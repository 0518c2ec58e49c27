// What an import leaves in the store beyond its documents: positions that count on from the
// group's last document across imports and intents, and the connection's own flushing settings
// back in force after the import, whether it succeeded or failed.
#include <string>
#include <vector>

#include "app/state.hpp"
#include "common/fs.hpp"
#include "tests/app/catalogue_fixture.hpp"

namespace {

using namespace cattest;

using ImportStore = Catalogue;

TEST_F(ImportStore, PositionsCountOnFromTheGroupsLastDocument) {
  std::vector<fs::path> first, second;
  for (int i = 0; i < 3; ++i) first.push_back(source("a" + std::to_string(i) + ".png", kPngBytes));
  for (int i = 0; i < 4; ++i) second.push_back(source("b" + std::to_string(i) + ".png", kPngBytes));
  auto one = import("2_Протоколы", first, "inbox");
  auto two = import("2_Протоколы", second, "inbox");
  ASSERT_EQ(one.size(), 3u);
  ASSERT_EQ(two.size(), 4u);
  std::vector<int> positions;
  for (const auto& d : one) positions.push_back(d["sort_order"]);
  for (const auto& d : two) positions.push_back(d["sort_order"]);
  EXPECT_EQ(positions, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(scalar("SELECT group_concat(sort_order, ',') FROM (SELECT sort_order FROM documents ORDER BY id)"),
            "0,1,2,3,4,5,6");

  // A document moved to the far end of the group is counted on from.
  exec("UPDATE documents SET sort_order = 40 WHERE id = '" + two[1]["id"].get<std::string>() + "'");
  auto three = import("2_Протоколы", {first[0], first[1]}, "inbox");
  ASSERT_EQ(three.size(), 2u);
  EXPECT_EQ(three[0]["sort_order"], 41);
  EXPECT_EQ(three[1]["sort_order"], 42);

  // Each file's own group starts at 0; one group for all counts 0, 1, 2.
  for (const auto& d : import("1_Схемы", first, "each_file")) EXPECT_EQ(d["sort_order"], 0);
  auto together = import("1_Схемы", first, "one_group");
  ASSERT_EQ(together.size(), 3u);
  for (size_t i = 0; i < together.size(); ++i) EXPECT_EQ(together[i]["sort_order"], static_cast<int>(i));
}

TEST_F(ImportStore, FlushingSettingsReturnAfterSuccessAndFailure) {
  auto settings = [&] {
    auto lock = commands.state().db.lock();
    EXPECT_TRUE(lock);
    std::vector<int64_t> values;
    for (const char* pragma : {"PRAGMA synchronous", "PRAGMA wal_autocheckpoint"}) {
      auto st = common::sql::Statement::prepare((**lock)->conn(), pragma);
      EXPECT_TRUE(st && *st->step());
      values.push_back(*st->i64(0));
    }
    return values;
  };
  const auto before = settings();
  EXPECT_EQ(before, (std::vector<int64_t>{2, 1000}));

  import("3_Материалы", {source("a.png", kPngBytes), source("b.png", kPngBytes)});
  EXPECT_EQ(settings(), before);

  common::fs::FaultyFileSystem faulty;
  faulty.fail_nth(common::fs::Op::Copy, 2);
  {
    common::fs::ScopedFileSystem scoped(faulty);
    json paths = {source("c.png", kPngBytes).string(), source("d.png", kPngBytes).string()};
    auto text = error("import_files", json{{"sectionId", "3_Материалы"}, {"filePaths", paths}, {"intent", "inbox"}});
    EXPECT_NE(text.find("(os error 5)"), std::string::npos) << text;
  }
  EXPECT_EQ(settings(), before);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents"), "3");
}

}  // namespace
