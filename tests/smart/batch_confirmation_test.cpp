// Filing a composed batch into the catalogue (new supplies or one existing group) and discarding a
// batch: rows, page files, refusals, and failures that leave the catalogue and its files as before.
#include "core/smart/batch_confirmation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "common/fs.hpp"
#include "core/catalogue/groups.hpp"
#include "core/smart/batch_discard.hpp"
#include "core/smart/smart_split.hpp"
#include "core/smart/smart_store.hpp"
#include "tests/smart/smart_drafts_fixture.hpp"
#include "tests/support/fault_sweep.hpp"
#include "tests/support/pdf_builder.hpp"
#include "tests/support/project_snapshot.hpp"
#include "tests/support/recording_fs.hpp"

namespace {

namespace fs = std::filesystem;
using smarttest::DraftsFixture;
using smarttest::Page;
using smarttest::sql_text;
using Ids = std::vector<std::string>;

const std::string kBatch = "SB-000002";
const std::string kMaterials = "3_Материалы";
const std::string kPrefix = "3_Материалы/_Входящие/_smart/SB-000002/";

// pc, dd and sd build the ids of page candidates, document drafts and supply drafts by appending a
// tag and the number to kBatch. For example, pc(3) is "SB-000002-pc0003". Only n from 1 to 9 keeps
// four digits, because n is appended after a fixed "000".
std::string pc(int n) { return kBatch + "-pc000" + std::to_string(n); }
std::string dd(int n) { return kBatch + "-dd000" + std::to_string(n); }
std::string sd(int n) { return kBatch + "-sd000" + std::to_string(n); }

// Returns the bytes of a PDF whose pages are each filled with a colour by testpdf::colour_pages.
// The colours can later be checked against testpdf::kPageColours.
std::string pdf_with_pages(int pages) {
  testpdf::Builder b;
  testpdf::colour_pages(b, pages);
  return b.build().bytes;
}

// Counts pages by scanning the raw bytes for "/Type /Page" and skipping matches that are really
// "/Type /Pages", the page-tree node. A file with one tree node and three page objects gives 3.
int pdf_pages(const fs::path& file) {
  const std::string bytes = testpdf::read_file(file);
  int count = 0;
  // The search restarts one byte past each match, so every occurrence is visited once. The
  // 12-character compare tells a page object from the tree node that shares its prefix.
  for (size_t at = bytes.find("/Type /Page"); at != std::string::npos; at = bytes.find("/Type /Page", at + 1))
    if (bytes.compare(at, 12, "/Type /Pages") != 0) ++count;
  return count;
}

// Turns a Result<T> into a plain Status that keeps the error text. This lets confirm_batch and
// confirm_batch_into_group, which return different results, fit the same
// std::function<common::Status()>.
template <class T>
common::Status status_of(const common::Result<T>& r) {
  if (!r) return common::fail(r.error());
  return {};
}

// Each test starts with kBatch registered as composed and its working folder already on disk, so
// stored() can write into it at once.
class BatchConfirmation : public DraftsFixture {
 protected:
  void SetUp() override {
    batch(kBatch, "composed", "2024-05-01 09:00:00", "2024-05-01 09:00:00", kMaterials);
    folder_ = smart::smart_batch_folder(root(), kMaterials, kBatch);
    // stored() writes straight into folder_ and does not create it.
    fs::create_directories(folder_);
  }
  // A stored file of the working folder.
  std::string stored(const std::string& name, const std::string& bytes) {
    // The bytes go into folder_, and the returned path is kPrefix plus the name. That path is what
    // the candidate rows carry.
    testpdf::write_file(folder_ / name, bytes);
    return kPrefix + name;
  }
  // Inserts one document draft holding the given page candidate ids as a JSON list. Its metadata
  // is the serialized recognition of meta, or SQL NULL when meta is absent.
  void draft(int n, const Ids& pages, int sort_order, const std::optional<Page>& meta = std::nullopt) {
    // clang-format off
    sql("INSERT INTO smart_document_drafts (id, batch_id, page_candidate_ids_json, metadata_json, sort_order) VALUES "
        "('" + dd(n) + "', '" + kBatch + "', '" + smart::string_list_json(pages) + "', " +
        (meta ? sql_text(records::serialize_page_recognition(smarttest::recognition(*meta))) : "NULL") + ", " +
        std::to_string(sort_order) + ")");
    // clang-format on
  }
  // metadata is pasted into the SQL as it stands. Callers pass either sql_text(...) for a quoted
  // JSON literal or the default "NULL".
  void supply(int n, const Ids& drafts, int sort_order, const std::string& metadata = "NULL") {
    sql("INSERT INTO smart_supply_drafts (id, batch_id, document_draft_ids_json, metadata_json, sort_order) VALUES ('" +
        sd(n) + "', '" + kBatch + "', '" + smart::string_list_json(drafts) + "', " + metadata + ", " +
        std::to_string(sort_order) + ")");
  }
  // Returns -1 when the count cannot be read. The EXPECT marks the test failed, but execution goes
  // on.
  int64_t count(const std::string& table) {
    auto st = common::sql::Statement::prepare(conn(), "SELECT COUNT(*) FROM " + table);
    EXPECT_TRUE(st && st->step().value_or(false));
    return st->i64(0).value_or(-1);
  }
  std::string text_of(const std::string& sql_query) {
    auto st = common::sql::Statement::prepare(conn(), sql_query);
    EXPECT_TRUE(st) << st.error();
    if (!st || !st->step().value_or(false)) return "<none>";
    auto v = st->opt_text(0);
    return v && *v ? **v : "<null>";
  }
  // Every file under the project but the database, as relative paths.
  std::set<std::string> files_on_disk() {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root())) {
      const std::string rel = fs::relative(e.path(), root()).generic_string();
      // A starts-with test: any entry whose relative path begins with "database" is skipped.
      if (rel.rfind("database", 0) == 0) continue;
      out.insert(rel + (e.is_directory() ? "/" : ""));
    }
    return out;
  }
  // Three materials supply folders already taken, so new ones are M004 and M005.
  void taken_supply_folders() {
    for (const char* f : {"M001", "M002", "M003"}) fs::create_directories(root() / kMaterials / f);
  }
  fs::path folder_;
};

TEST_F(BatchConfirmation, SuppliesBecomeGroupsWithTheirDocumentsInDraftOrder) {
  taken_supply_folders();
  const std::string three = stored("SB-000002_1_source.pdf", pdf_with_pages(3));
  const std::string png = stored("SB-000002_2_p01.png", "\x89PNG\r\n\x1a\n image");
  // Three working files: a three-page PDF, a PNG given only by its signature bytes plus text, and
  // a one-page PDF.
  const std::string one = stored("SB-000002_3_p01.pdf", pdf_with_pages(1));
  // clang-format off
  page(kBatch, 1, Page{"title", "паспорт", std::nullopt, "Бетон", "01.02.2024", 0.8, {}, std::nullopt, " П-17 ",
                       std::nullopt, "Завод"},
       three, true, 0, 1);
  page(kBatch, 2, Page{"continuation"}, three, true, 0, 2);
  // The recognition's last field, 90, is the rotation that page 3 carries into document_pages
  // below. Pages 1 and 2 keep '-' (NULL).
  page(kBatch, 3, Page{"continuation", {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, 90}, three, true, 0, 3);
  page(kBatch, 4, std::nullopt, png, false, 1, 1);
  page(kBatch, 5, std::nullopt, one, true, 2, 1);
  // This metadata yields DOC-000001's row: "паспорт" becomes "Паспорт", " П-17 " is trimmed to
  // "П-17", and "Завод" lands in manufacturer.
  draft(1, {pc(1), pc(2), pc(3)}, 0,
        Page{"title", "паспорт", std::nullopt, "Бетон", "01.02.2024", 0.8, {}, std::nullopt, " П-17 ", std::nullopt,
             "Завод"});
  // clang-format on
  draft(2, {pc(4)}, 1);
  // Draft 3, the one-page PDF, sits in supply 1 after draft 1. It becomes DOC-000002 in M004, even
  // though its sort_order is 2.
  draft(3, {pc(5)}, 2);
  draft(4, {pc(4)}, 3);  // in no supply: not filed
  // Supply 1's material name is trimmed to "Бетон В25", and its numeric volume 12 and unit "м3"
  // reach the group.
  supply(1, {dd(1), dd(3)}, 0,
         sql_text("{\"material_name\":\"  Бетон В25 \",\"supply_name\":\"x\",\"volume\":12,\"unit\":\"м3\"}"));
  // A blank material name falls back to supply_name "Вторая". The volume given as the string "12"
  // leaves the group with no volume, as checked below.
  supply(2, {dd(2)}, 1, sql_text("{\"material_name\":\" \",\"supply_name\":\"Вторая\",\"volume\":\"12\"}"));

  auto filed = smart::confirm_batch(conn(), root(), kBatch);
  ASSERT_TRUE(filed) << filed.error();
  ASSERT_EQ(filed->confirmed_group_ids.size(), 2u);
  // Documents are numbered in supply order, then draft order within a supply: draft 1 and draft 3
  // of supply 1, then draft 2 of supply 2. Hence dd(3) is documents[1]. Draft 4 belongs to no
  // supply and gets no id.
  ASSERT_EQ(filed->confirmed_document_ids, (Ids{"DOC-000001", "DOC-000002", "DOC-000003"}));
  EXPECT_EQ(filed->supplies.size(), 2u);
  ASSERT_EQ(filed->documents.size(), 3u);
  EXPECT_EQ(filed->documents[1].id, dd(3));
  // All five candidates of the batch are reported, including pc(4), which two drafts share.
  EXPECT_EQ(filed->candidates.size(), 5u);

  auto a = catalogue::get_group(conn(), filed->confirmed_group_ids[0]);
  ASSERT_TRUE(a && *a);
  EXPECT_EQ((*a)->name, "Бетон В25");
  EXPECT_EQ((*a)->folder_path, "3_Материалы/M004");
  EXPECT_EQ((*a)->volume, 12.0);
  EXPECT_EQ((*a)->unit, "м3");
  EXPECT_FALSE((*a)->is_incoming);
  auto b = catalogue::get_group(conn(), filed->confirmed_group_ids[1]);
  EXPECT_EQ((*b)->name, "Вторая");
  EXPECT_EQ((*b)->folder_path, "3_Материалы/M005");
  EXPECT_FALSE((*b)->volume);

  // The passport without a number takes its batch number; the materials section keeps the manufacturer.
  EXPECT_EQ(text_of("SELECT doc_type || '|' || doc_number || '|' || manufacturer || '|' || status || '|' || "
                    "page_count || '|' || sort_order FROM documents WHERE id = 'DOC-000001'"),
            "Паспорт|П-17|Завод|verified|3|0");
  // Through text_of, NULL shows as "<null>". So organization stays unset, and the manufacturer is
  // not copied into it.
  EXPECT_EQ(text_of("SELECT organization FROM documents WHERE id = 'DOC-000001'"), "<null>");
  // DOC-000003 is the image, alone in M005. Its sort_order 1 equals draft 2's sort_order, not its
  // position 0 in the new group. doc_type is NULL because draft 2 had no metadata.
  EXPECT_EQ(text_of("SELECT status || '|' || page_count || '|' || sort_order || '|' || COALESCE(doc_type, '-') FROM "
                    "documents WHERE id = 'DOC-000003'"),
            "verified|1|1|-");

  // Pages 1..3 of one three-page PDF share one file, as does the one page of a one-page PDF; the
  // image gets a file of its own, named by its detected kind.
  EXPECT_EQ(text_of("SELECT group_concat(stored_path || '#' || page_num || '#' || is_pdf || '#' || "
                    "COALESCE(rotation, '-'), ' ') FROM (SELECT * FROM document_pages ORDER BY id)"),
            "3_Материалы/M004/DOC-000001_source.pdf#1#1#- 3_Материалы/M004/DOC-000001_source.pdf#2#1#- "
            "3_Материалы/M004/DOC-000001_source.pdf#3#1#90 3_Материалы/M004/DOC-000002_source.pdf#1#1#- "
            "3_Материалы/M005/DOC-000003_page_01.png#1#0#-");
  // The filed source still holds all three pages, so the whole-file case keeps the file intact.
  EXPECT_EQ(pdf_pages(root() / "3_Материалы/M004/DOC-000001_source.pdf"), 3);
  // Once filed, the batch's working folder is gone from disk.
  EXPECT_FALSE(fs::exists(folder_));
  EXPECT_EQ((*smart::get_batch(conn(), kBatch))->status, "confirmed");

  // A confirmed batch can be neither confirmed again nor discarded.
  EXPECT_EQ(smart::confirm_batch(conn(), root(), kBatch).error(), "Batch already confirmed");
  EXPECT_EQ(smart::discard_batch(conn(), root(), kBatch).error(), "Cannot discard confirmed batch");
}

TEST_F(BatchConfirmation, SomePagesOfAnUnsplitPdfAreFiledAsThoseVeryPages) {
  const std::string source = stored("SB-000002_1_source.pdf", pdf_with_pages(3));
  page(kBatch, 1, std::nullopt, source, true, 0, 1);
  page(kBatch, 2, std::nullopt, source, true, 0, 2);
  page(kBatch, 3, std::nullopt, source, true, 0, 3);
  // The expected files below show pages cut out in draft order: page_01 holds source page 3
  // (colour 2) and page_02 holds page 2 (colour 1). With no supply folders taken, the group lands
  // in M001.
  draft(1, {pc(3), pc(2)}, 0);  // out of order
  draft(2, {pc(1)}, 1);         // page 1 of 3 only
  supply(1, {dd(1), dd(2)}, 0);
  auto filed = smart::confirm_batch(conn(), root(), kBatch);
  ASSERT_TRUE(filed) << filed.error();
  // file is relative to the materials section; colour indexes kPageColours by the source page the
  // file should show.
  struct Expected {
    std::string file;
    size_t colour;
  };
  for (const auto& e : std::vector<Expected>{{"M001/DOC-000001_page_01.pdf", 2},
                                             {"M001/DOC-000001_page_02.pdf", 1},
                                             {"M001/DOC-000002_page_01.pdf", 0}}) {
    SCOPED_TRACE(e.file);
    const fs::path file = root() / kMaterials / e.file;
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(pdf_pages(file), 1);
    auto colour = testpdf::centre_colour(file);
    ASSERT_TRUE(colour);
    // Only the second and third channels of the centre colour are compared, each within 40.
    EXPECT_NEAR((*colour)[1], testpdf::kPageColours[e.colour][1], 40);
    EXPECT_NEAR((*colour)[2], testpdf::kPageColours[e.colour][2], 40);
  }
}

TEST_F(BatchConfirmation, RefusalsBeforeAnythingIsWritten) {
  struct Case {
    std::string status;
    bool candidates, documents, supplies;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"recognized", true, true, true, "Batch must be composed first, current status: recognized"},
      {"composed", false, true, true, std::string(smart::kNoPreparedPages)},
      {"composed", true, false, true, std::string(smart::kNoComposedDocuments)},
      {"composed", true, true, false, std::string(smart::kNoComposedSupplies)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Rows are wiped and rebuilt each round, so one case's candidates, drafts or supplies never
    // leak into the next.
    sql("DELETE FROM smart_page_candidates; DELETE FROM smart_document_drafts; DELETE FROM smart_supply_drafts;");
    sql("UPDATE smart_batches SET status = '" + c.status + "'");
    if (c.candidates) page(kBatch, 1, std::nullopt, stored("a.png", "\x89PNG\r\n\x1a\n"), false);
    if (c.documents) draft(1, {pc(1)}, 0);
    if (c.supplies) supply(1, {dd(1)}, 0);
    // The snapshot is taken after the case is set up, so the comparison checks only that the
    // refusal itself wrote nothing.
    const auto before = files_on_disk();
    EXPECT_EQ(smart::confirm_batch(conn(), root(), kBatch).error(), c.error);
    EXPECT_EQ(files_on_disk(), before);
    EXPECT_EQ(count("groups"), 0);
  }
  // An unknown batch id is refused with the id in the message.
  EXPECT_EQ(smart::confirm_batch(conn(), root(), "SB-404").error(), "Batch not found: SB-404");
}

TEST_F(BatchConfirmation, AFailurePartWayLeavesRowsAndFilesAsBefore) {
  taken_supply_folders();
  const std::string png = stored("SB-000002_1_p01.png", "\x89PNG\r\n\x1a\n image");
  page(kBatch, 1, std::nullopt, png, false);
  page(kBatch, 2, std::nullopt, png, false);
  draft(1, {pc(1)}, 0);
  draft(2, {pc(2)}, 1);
  // Draft 3 has no pages and belongs to no supply until the "a draft without pages" case names it
  // in supply 3.
  draft(3, {}, 2);
  supply(1, {dd(1)}, 0);
  supply(2, {dd(2)}, 1);
  const auto before = files_on_disk();

  struct Case {
    std::string name;
    std::function<void(common::fs::FaultyFileSystem&)> arrange;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"second copy fails", [&](auto& faulty) { faulty.fail_nth(common::fs::Op::Copy, 2); }, "File copy error: "},
      {"the status update fails",
       [&](auto&) { sql("CREATE TRIGGER boom BEFORE UPDATE ON smart_batches BEGIN SELECT RAISE(ABORT, 'boom'); END"); },
       "boom"},
      {"a supply names a missing draft", [&](auto&) { supply(3, {"nope"}, 2); }, "Document draft not found: nope"},
      {"a draft without pages", [&](auto&) { supply(3, {dd(3)}, 2); }, "Document draft has no pages: " + dd(3)},
      {"a supply without drafts", [&](auto&) { supply(3, {}, 2); }, std::string(smart::kSupplyWithoutDocuments)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh FaultyFileSystem per case restarts the fail_nth count. The scope ends before the
    // disk and row checks.
    common::fs::FaultyFileSystem faulty;
    c.arrange(faulty);
    {
      common::fs::ScopedFileSystem scoped(faulty);
      auto filed = smart::confirm_batch(conn(), root(), kBatch);
      ASSERT_FALSE(filed);
      EXPECT_EQ(filed.error().substr(0, c.error.size()), c.error);
    }
    EXPECT_EQ(files_on_disk(), before);
    EXPECT_EQ(count("groups"), 0);
    EXPECT_EQ(count("documents"), 0);
    EXPECT_EQ(count("document_pages"), 0);
    EXPECT_EQ((*smart::get_batch(conn(), kBatch))->status, "composed");
    // Each round drops the trigger and the extra supply sd(3), so the next case starts from the
    // same two supplies.
    sql("DROP TRIGGER IF EXISTS boom; DELETE FROM smart_supply_drafts WHERE id = '" + sd(3) + "'");
  }
  // Still composed and whole: it files now.
  auto filed = smart::confirm_batch(conn(), root(), kBatch);
  ASSERT_TRUE(filed) << filed.error();
  EXPECT_EQ(count("documents"), 2);
}

TEST_F(BatchConfirmation, AnyFailingFileCallOrRowWriteLeavesRowsAndFilesAsBefore) {
  const std::string kGroupFolder = "3_Материалы/M009";
  // A composed batch: a three-page PDF filed whole, an image, and one page of another PDF cut
  // out; two supplies. Also a confirmed group to file into.
  auto lay_out = [&] {
    for (const char* table : {"document_pages", "documents", "groups", "smart_supply_drafts", "smart_document_drafts",
                              "smart_page_candidates"})
      sql(std::string("DELETE FROM ") + table);
    sql("UPDATE smart_batches SET status = 'composed'");
    for (const auto& e : fs::directory_iterator(root()))
      if (e.path().filename() != "database") fs::remove_all(e.path());
    fs::create_directories(folder_);
    // clang-format off
    sql("INSERT INTO groups (id, section_id, name, is_incoming, folder_path, created_at, updated_at) VALUES "
        "('M-000009', '3_Материалы', 'Цель', 0, '" + kGroupFolder + "', 'x', 'x')");
    // clang-format on
    fs::create_directories(root() / kGroupFolder);
    const std::string three = stored("SB-000002_1_source.pdf", pdf_with_pages(3));
    const std::string png = stored("SB-000002_2_p01.png", "\x89PNG\r\n\x1a\n image");
    // A second three-page PDF from which only page 2 is filed, through draft 3, so that case cuts
    // out a page instead of copying the file.
    const std::string big = stored("SB-000002_3_source.pdf", pdf_with_pages(3));
    for (int n = 1; n <= 3; ++n) page(kBatch, n, std::nullopt, three, true, 0, n);
    page(kBatch, 4, std::nullopt, png, false, 1, 1);
    page(kBatch, 5, std::nullopt, big, true, 2, 2);
    draft(1, {pc(1), pc(2), pc(3)}, 0);
    draft(2, {pc(4)}, 1);
    draft(3, {pc(5)}, 2);
    supply(1, {dd(1), dd(3)}, 0);
    supply(2, {dd(2)}, 1);
  };
  // Rows, files with their bytes, and the batch's status; folders left out, as an empty folder
  // loses the user nothing.
  auto contents = [&] {
    auto s = testsupport::snapshot_of(root(), conn());
    std::erase_if(s.files, [](const auto& entry) { return entry.first.ends_with('/'); });
    s.rows["smart_batches"] = {text_of("SELECT status FROM smart_batches WHERE id = '" + kBatch + "'")};
    return s;
  };
  struct Case {
    const char* name;
    std::function<common::Status()> confirm;
  };
  const Case cases[] = {
      {"into new supplies", [&] { return status_of(smart::confirm_batch(conn(), root(), kBatch)); }},
      {"into a group", [&] { return status_of(smart::confirm_batch_into_group(conn(), root(), kBatch, "M-000009")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sweeps are handed the same lay_out, contents and call, so each run starts from the same
    // batch and is judged against the same snapshot, once with file faults and once with row
    // faults.
    testsupport::sweep_file_faults<testsupport::ProjectSnapshot>(lay_out, contents, c.confirm);
    SCOPED_TRACE("row faults");
    testsupport::sweep_row_faults<testsupport::ProjectSnapshot>(conn(), lay_out, contents, c.confirm);
  }
}

// A power cut just after the answer must not leave rows naming an empty or cut-short page file:
// every file the filed rows name, and its folder, are flushed before the rows commit.
TEST_F(BatchConfirmation, TheFiledRowsCommitOnlyAfterTheFilesTheyNameAreFlushed) {
  struct Case {
    const char* name;
    std::function<common::Status()> confirm;
  };
  const Case cases[] = {
      {"into new supplies", [&] { return status_of(smart::confirm_batch(conn(), root(), kBatch)); }},
      {"into a group", [&] { return status_of(smart::confirm_batch_into_group(conn(), root(), kBatch, "M-000009")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The tables are emptied per case because the first case's filing leaves rows behind that
    // would clash with the second.
    for (const char* table : {"document_pages", "documents", "groups", "smart_supply_drafts", "smart_document_drafts",
                              "smart_page_candidates"})
      sql(std::string("DELETE FROM ") + table);
    sql("UPDATE smart_batches SET status = 'composed'");
    fs::create_directories(folder_);
    sql("INSERT INTO groups (id, section_id, name, is_incoming, folder_path, created_at, updated_at) VALUES "
        "('M-000009', '3_Материалы', 'Цель', 0, '3_Материалы/M009', 'x', 'x')");
    const std::string png = stored("SB-000002_1_p01.png", "\x89PNG\r\n\x1a\n image");
    const std::string big = stored("SB-000002_2_source.pdf", pdf_with_pages(3));
    page(kBatch, 1, std::nullopt, png, false, 0, 1);
    // Page 2 of a three-page PDF, so this document's file is a cut-out page rather than a copy.
    page(kBatch, 2, std::nullopt, big, true, 1, 2);
    draft(1, {pc(1)}, 0);
    draft(2, {pc(2)}, 1);
    supply(1, {dd(1), dd(2)}, 0);

    // The recording file system and CommitsLogged write into one log, so file syncs and database
    // commits can be ordered against each other.
    testsupport::RecordingFileSystem recording;
    {
      testsupport::CommitsLogged commits(conn(), recording);
      common::fs::ScopedFileSystem scoped(recording);
      auto done = c.confirm();
      ASSERT_TRUE(done) << done.error();
    }
    auto st = common::sql::Statement::prepare(conn(), "SELECT DISTINCT stored_path FROM document_pages");
    ASSERT_TRUE(st);
    int files = 0;
    for (; st->step().value_or(false); ++files) {
      const fs::path file = root() / st->text(0).value_or("");
      // The filing's one commit is its last.
      EXPECT_TRUE(recording.before_next_commit(0, "sync " + file.native())) << file << " not flushed";
      EXPECT_TRUE(recording.before_next_commit(0, "sync " + file.parent_path().native()))
          << file.parent_path() << " not flushed";
    }
    // Two distinct files are named: the image's copy and the cut-out page.
    EXPECT_EQ(files, 2);
    // Exactly one commit is logged for the filing.
    EXPECT_EQ(std::count(recording.entries.begin(), recording.entries.end(), "commit"), 1);
  }
}

TEST_F(BatchConfirmation, AFolderThatAppearsUnderTheChosenNameIsNeverRemoved) {
  const std::string png = stored("SB-000002_1_p01.png", "\x89PNG\r\n\x1a\n image");
  page(kBatch, 1, std::nullopt, png, false);
  draft(1, {pc(1)}, 0);
  supply(1, {dd(1)}, 0);
  // A group row names M001 while its folder is missing: the name comes after it, and a folder
  // made by someone else meanwhile at M002 is kept with its file.
  sql("INSERT INTO groups (id, section_id, name, is_incoming, folder_path, created_at, updated_at) VALUES "
      "('M-000009', '3_Материалы', 'old', 0, '3_Материалы/M001', 'x', 'x')");
  fs::create_directories(root() / kMaterials / "M002");
  testpdf::write_file(root() / kMaterials / "M002" / "keep.txt", "keep");
  auto filed = smart::confirm_batch(conn(), root(), kBatch);
  ASSERT_TRUE(filed) << filed.error();
  EXPECT_EQ(testpdf::read_file(root() / kMaterials / "M002" / "keep.txt"), "keep");
  // M001 is named by a group row and M002 exists on disk, so the new group takes M003.
  EXPECT_EQ((*catalogue::get_group(conn(), filed->confirmed_group_ids[0]))->folder_path, "3_Материалы/M003");
}

TEST_F(BatchConfirmation, IntoAnExistingGroupAfterItsLastDocument) {
  const std::string png = stored("SB-000002_1_p01.png", "\x89PNG\r\n\x1a\n image");
  page(kBatch, 1, std::nullopt, png, false);
  page(kBatch, 2, std::nullopt, png, false);
  // The last field, "Лаборатория", is checked below in the manufacturer column. No supply drafts
  // are made, since filing into a group uses the document drafts directly.
  draft(1, {pc(1)}, 0, Page{"title", "Протокол", "5", {}, {}, 0.5, {}, {}, {}, {}, "Лаборатория"});
  draft(2, {pc(2)}, 1);
  auto group = catalogue::insert_group(conn(), kMaterials, "Цель");
  ASSERT_TRUE(group);
  // Five documents, DOC-000100 to DOC-000104, at sort_order 0 to 4. The filed drafts take the next
  // ids, DOC-000105 and DOC-000106, and the positions after them, 5 and 6.
  for (int i = 0; i < 5; ++i)
    sql("INSERT INTO documents (id, group_id, status, sort_order) VALUES ('DOC-00010" + std::to_string(i) + "', '" +
        group->id + "', 'verified', " + std::to_string(i) + ")");
  auto filed = smart::confirm_batch_into_group(conn(), root(), kBatch, group->id);
  ASSERT_TRUE(filed) << filed.error();
  EXPECT_EQ(filed->confirmed_group_ids, Ids{group->id});
  EXPECT_EQ(filed->confirmed_document_ids, (Ids{"DOC-000105", "DOC-000106"}));
  EXPECT_TRUE(filed->supplies.empty());
  EXPECT_EQ(text_of("SELECT group_concat(sort_order, ',') FROM (SELECT sort_order FROM documents WHERE id IN "
                    "('DOC-000105', 'DOC-000106') ORDER BY id)"),
            "5,6");
  // A group without folder gets the next supply folder.
  EXPECT_EQ((*catalogue::get_group(conn(), group->id))->folder_path, "3_Материалы/M001");
  // The image is filed as page_01 under the folder just given to the group.
  EXPECT_TRUE(fs::exists(root() / "3_Материалы/M001/DOC-000105_page_01.png"));
  // In the materials section the manufacturer stays a manufacturer.
  EXPECT_EQ(
      text_of("SELECT COALESCE(organization, '-') || '|' || COALESCE(manufacturer, '-') FROM documents WHERE id = "
              "'DOC-000105'"),
      "-|Лаборатория");
}

// Positions past the range are refused, as the catalogue refuses them, never wrapped round to
// the front of the group.
TEST_F(BatchConfirmation, IntoAGroupWhosePositionsAreUsedUpIsRefused) {
  const std::string png = stored("SB-000002_1_p01.png", "\x89PNG\r\n\x1a\n image");
  page(kBatch, 1, std::nullopt, png, false);
  page(kBatch, 2, std::nullopt, png, false);
  draft(1, {pc(1)}, 0);
  draft(2, {pc(2)}, 1);
  auto group = catalogue::insert_group(conn(), kMaterials, "Цель");
  ASSERT_TRUE(group);
  // The next position is the last there is: the first draft takes it, the second has none.
  sql("INSERT INTO documents (id, group_id, status, sort_order) VALUES ('DOC-000100', '" + group->id +
      "', 'verified', 2147483646)");
  const auto before = testsupport::snapshot_of(root(), conn());
  auto filed = smart::confirm_batch_into_group(conn(), root(), kBatch, group->id);
  ASSERT_FALSE(filed);
  EXPECT_EQ(filed.error(), "Document position out of range in group " + group->id);
  // The refusal comes before any row or file changes, so the whole project snapshot is unchanged.
  EXPECT_EQ(testsupport::snapshot_of(root(), conn()), before);
}

TEST_F(BatchConfirmation, IntoGroupRefusals) {
  page(kBatch, 1, std::nullopt, stored("a.png", "\x89PNG\r\n\x1a\n"), false);
  draft(1, {pc(1)}, 0);
  // P-000001 is in another section and M-000001 is an incoming group in the materials section,
  // which gives one refusal each. Neither row has a folder_path.
  sql("INSERT INTO groups (id, section_id, name, is_incoming, created_at, updated_at) VALUES "
      "('P-000001', '2_Протоколы', 'p', 1, 'x', 'x'), ('M-000001', '3_Материалы', 'm', 1, 'x', 'x')");
  EXPECT_EQ(smart::confirm_batch_into_group(conn(), root(), kBatch, "P-000001").error(), smart::kDifferentSections);
  EXPECT_EQ(smart::confirm_batch_into_group(conn(), root(), kBatch, "M-000001").error(), smart::kIncomingTarget);
  EXPECT_EQ(smart::confirm_batch_into_group(conn(), root(), kBatch, "G").error(), "Group not found: G");
  EXPECT_EQ(count("documents"), 0);
}

TEST_F(BatchConfirmation, DiscardRemovesTheBatchsFilesAndRowsAndIsIdempotent) {
  const std::string png = stored("SB-000002_1_p01.png", "\x89PNG\r\n\x1a\n");
  page(kBatch, 1, std::nullopt, png, false);
  // A row that names a file outside the working folder: not ours to delete.
  const fs::path outside = root() / "keep.png";
  testpdf::write_file(outside, "keep");
  // The second candidate's path is absolute and outside the working folder.
  page(kBatch, 2, std::nullopt, outside.string(), false);
  draft(1, {pc(1)}, 0);
  supply(1, {dd(1)}, 0);
  ASSERT_TRUE(smart::discard_batch(conn(), root(), kBatch));
  EXPECT_FALSE(fs::exists(folder_));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_EQ(count("smart_page_candidates"), 0);
  EXPECT_EQ(count("smart_document_drafts"), 0);
  EXPECT_EQ(count("smart_supply_drafts"), 0);
  EXPECT_EQ((*smart::get_batch(conn(), kBatch))->status, "discarded");
  // A second discard of an already discarded batch succeeds again; only an unknown id is an error.
  ASSERT_TRUE(smart::discard_batch(conn(), root(), kBatch));
  EXPECT_EQ(smart::discard_batch(conn(), root(), "SB-404").error(), "Batch not found: SB-404");
}

}  // namespace
