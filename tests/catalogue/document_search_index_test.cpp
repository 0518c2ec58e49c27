// The search through its index against the plain scan of every documents row: the same hits in the
// same order (or the same error) on random catalogues, whatever state the index is in.
#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <random>

#include "core/catalogue/document_search.hpp"
#include "core/catalogue/migrations.hpp"
#include "documents_fixture.hpp"

namespace {

using docs_test::make_doc;
using Ids = std::vector<std::string>;
using namespace std::string_literals;

// Ids in order, or the error text.
std::string outcome(const common::Result<std::vector<records::Document>>& found) {
  if (!found) return "error: " + found.error();
  std::string ids;
  for (const auto& d : *found) ids += d.id + " ";
  return ids;
}

// Letters of both alphabets in both cases, with the ones whose lower case is special.
const std::vector<UChar32> kLetters = {U'а', U'б', U'е', U'ё', U'к', U'о', U'п', U'с', U'т', U'я', U'А',
                                       U'Б', U'Е', U'Ё', U'К', U'О', U'П', U'С', U'Т', U'Я', U'a', U'b',
                                       U'c', U'k', U'o', U'x', U'A', U'B', U'C', U'K', U'O', U'X', U'1',
                                       U'2', U'-', U' ', U'№', U'Σ', U'σ', U'ς', U'İ', U'ß', U'ǅ'};

class SearchIndex : public docs_test::StoreTest {
 protected:
  std::mt19937 rng;

  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
  bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }

  std::string random_text(size_t max_letters) {
    std::string s;
    const size_t n = pick(max_letters + 1);
    for (size_t i = 0; i < n; ++i) {
      char buf[4];
      int32_t len = 0;
      U8_APPEND_UNSAFE(buf, len, kLetters[pick(kLetters.size())]);
      s.append(buf, static_cast<size_t>(len));
    }
    return s;
  }
  std::optional<std::string> maybe_text() {
    if (chance(25)) return std::nullopt;
    return random_text(8);
  }

  // A run of letters from a random stored text, its case changed at random, sometimes padded.
  std::string needle_from(const std::string& text) {
    std::vector<UChar32> cps;
    for (int32_t i = 0; i < static_cast<int32_t>(text.size());) {
      UChar32 c;
      U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
      cps.push_back(c);
    }
    if (cps.empty()) return random_text(3);
    const size_t from = pick(cps.size());
    const size_t len = 1 + pick(std::min<size_t>(4, cps.size() - from));
    std::string s = chance(20) ? "  " : "";
    for (size_t i = from; i < from + len; ++i) {
      UChar32 c = cps[i];
      if (chance(50)) c = u_toupper(c);
      else if (chance(50)) c = u_tolower(c);
      char buf[4];
      int32_t n = 0;
      U8_APPEND_UNSAFE(buf, n, c);
      s.append(buf, static_cast<size_t>(n));
    }
    return s;
  }

  records::Document random_doc(int number, const std::vector<std::string>& groups) {
    records::Document d = make_doc(catalogue::format_document_id(number));
    if (!groups.empty() && chance(80)) d.group_id = groups[pick(groups.size())];
    for (auto* field : {&d.doc_type, &d.doc_number, &d.manufacturer, &d.material_name, &d.organization, &d.batch_number,
                        &d.gost_tu, &d.sheet_number, &d.revision_number, &d.original_name})
      *field = maybe_text();
    d.ocr_raw = chance(50) ? std::optional<std::string>(std::string(300, 'x')) : std::nullopt;
    return d;
  }

  // Every needle searched both ways; a difference names the needle.
  void expect_same_answers(const std::vector<std::string>& needles, const std::string& when) {
    for (const auto& needle : needles) {
      const auto indexed = outcome(catalogue::list_all_documents_with_group(conn(), needle));
      const auto scanned = outcome(catalogue::scan_all_documents_with_group(conn(), needle));
      EXPECT_EQ(indexed, scanned) << when << ", needle '" << needle << "'";
    }
  }

  std::vector<std::string> texts_of_catalogue() {
    std::vector<std::string> texts;
    auto st = common::sql::Statement::prepare(
        conn(),
        "SELECT doc_type, doc_number, manufacturer, original_name, batch_number, id FROM documents "
        "UNION ALL SELECT name, id, id, id, id, id FROM groups");
    EXPECT_TRUE(st);
    while (st && *st->step())
      for (int c = 0; c < 6; ++c)
        if (auto t = st->text(c)) texts.push_back(*t);
    return texts;
  }

  std::vector<std::string> needles() {
    auto texts = texts_of_catalogue();
    std::vector<std::string> out;
    for (int i = 0; i < 12 && !texts.empty(); ++i) out.push_back(needle_from(texts[pick(texts.size())]));
    out.push_back(random_text(3) + "x");
    out.push_back("doc-");
    return out;
  }
};

// Catalogues written through the store, changed behind its back by plain SQL (as another program
// would), damaged, and indexed in part: at every state the index gives the scan's answer.
TEST_F(SearchIndex, RandomCataloguesGiveTheScansHitsInItsOrder) {
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    rng.seed(seed);
    sql("DELETE FROM document_pages; DELETE FROM documents; DELETE FROM groups;");
    std::vector<std::string> groups;
    for (int g = 1; g <= 4; ++g) {
      groups.push_back("M-00000" + std::to_string(g));
      add_group(groups.back(), "Поставка " + random_text(6));
    }
    // Enough rows that the limit of 50 cuts and several chunks of 128 rows fill, times that tie.
    const int documents = 150 + static_cast<int>(pick(250));
    for (int i = 1; i <= documents; ++i) {
      store(random_doc(i, groups));
      if (chance(60)) clock.advance(std::chrono::seconds(1));
    }
    expect_same_answers(needles(), "after the store's inserts, listed");
    ASSERT_TRUE(catalogue::build_document_search(conn()));
    expect_same_answers(needles(), "after the store's inserts, folded");

    // Changes by plain SQL, as another program makes them: rows read from the documents until folded.
    for (int k = 0; k < 15; ++k) {
      const std::string id = catalogue::format_document_id(1 + static_cast<int>(pick(static_cast<size_t>(documents))));
      switch (pick(6)) {
        case 0:
          ASSERT_TRUE(
              common::sql::execute(conn(), "UPDATE documents SET doc_number = ?1 WHERE id = ?2", random_text(6), id));
          break;
        case 1: ASSERT_TRUE(common::sql::execute(conn(), "DELETE FROM documents WHERE id = ?1", id)); break;
        case 2:
          ASSERT_TRUE(common::sql::execute(conn(), "UPDATE documents SET created_at = ?1 WHERE id = ?2",
                                           "2030-01-0" + std::to_string(1 + pick(3)) + " 00:00:00", id));
          break;
        case 3:
          ASSERT_TRUE(common::sql::execute(conn(), "UPDATE groups SET name = ?1 WHERE id = ?2", random_text(5),
                                           groups[pick(groups.size())]));
          break;
        case 4:  // its documents lose their group through the foreign key
          ASSERT_TRUE(common::sql::execute(conn(), "DELETE FROM groups WHERE id = ?1", groups[pick(groups.size())]));
          break;
        default:  // replaced whole: the old row goes without its delete trigger
          ASSERT_TRUE(common::sql::execute(
              conn(), "INSERT OR REPLACE INTO documents (id, doc_type, created_at, updated_at) VALUES (?1, ?2, ?3, ?3)",
              id, random_text(5), clock.text()));
      }
    }
    expect_same_answers(needles(), "after changes by plain SQL");
    ASSERT_TRUE(catalogue::build_document_search(conn()));
    EXPECT_EQ(count("SELECT count(*) FROM document_search_stale"), 0);
    expect_same_answers(needles(), "after folding the changes");

    // A damaged row, met in the documents and then in the index.
    sql("UPDATE documents SET status = CAST(x'ff' AS TEXT) WHERE rowid = (SELECT max(rowid) FROM documents)");
    expect_same_answers(needles(), "with a damaged row not yet folded");
    ASSERT_TRUE(catalogue::build_document_search(conn()));
    expect_same_answers(needles(), "with a damaged row in the index");
    sql("UPDATE documents SET status = 'pending'");

    // The catalogue as an older version left it: indexed step by step in the background.
    sql("DELETE FROM document_search; "
        "UPDATE document_search_state SET covered_from = (SELECT max(rowid) + 1 FROM documents)");
    for (int step = 0;; ++step) {
      expect_same_answers(needles(), "indexing, step " + std::to_string(step));
      auto done = catalogue::build_document_search_step(conn(), 1 + static_cast<int>(pick(200)));
      ASSERT_TRUE(done) << done.error();
      if (*done) break;
    }
    expect_same_answers(needles(), "indexed");
  }
}

// Every change lists its rows in its own transaction (rolled back with it); the build folds them
// again, carrying the chunk's other entries over.
TEST_F(SearchIndex, ChangesAreListedInTheirTransactionAndFoldedByTheBuild) {
  add_group("M-000001", "Песок");
  records::Document d = make_doc("DOC-000001", "M-000001");
  d.doc_type = "Паспорт КАЧЕСТВА";
  store(d);
  records::Document other = make_doc("DOC-000002", "M-000001");
  other.doc_type = "Акт";
  store(other);
  EXPECT_EQ(count("SELECT count(DISTINCT doc) FROM document_search_stale"), 2);
  ASSERT_TRUE(catalogue::build_document_search(conn()));
  EXPECT_EQ(count("SELECT count(*) FROM document_search_stale"), 0);
  EXPECT_EQ(text_of("SELECT texts FROM document_search"), "doc-000001\0паспорт качества\0doc-000002\0акт\0"s);

  ASSERT_TRUE(common::sql::execute(conn(), "UPDATE documents SET manufacturer = 'АО Завод' WHERE id = 'DOC-000001'"));
  EXPECT_EQ(count("SELECT count(DISTINCT doc) FROM document_search_stale"), 1);
  EXPECT_EQ(catalogue::list_all_documents_with_group(conn(), "завод")->size(), 1u);
  ASSERT_TRUE(catalogue::build_document_search(conn()));
  EXPECT_EQ(text_of("SELECT texts FROM document_search"), "doc-000002\0акт\0doc-000001\0паспорт качества\0ао завод\0"s);
  EXPECT_EQ(catalogue::list_all_documents_with_group(conn(), "завод")->size(), 1u);

  ASSERT_TRUE(common::sql::execute(conn(), "DELETE FROM documents"));
  ASSERT_TRUE(catalogue::build_document_search(conn()));
  EXPECT_EQ(count("SELECT count(*) FROM document_search"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM document_search_stale"), 0);

  // A transaction that fails takes its listing back with it.
  auto failed = common::sql::with_write_transaction(conn(), [&]() -> common::Status {
    if (auto st = common::sql::execute(conn(), "INSERT INTO documents (id) VALUES ('DOC-000003')"); !st) return st;
    return common::fail("stop");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(count("SELECT count(*) FROM document_search_stale"), 0);

  // Many chunks at once: 700 rows, 128 a chunk.
  ASSERT_TRUE(common::sql::with_write_transaction(conn(), [&]() -> common::Status {
    for (int i = 1; i <= 700; ++i)
      if (auto st = common::sql::execute(conn(), "INSERT INTO documents (id, doc_type) VALUES (?1, 'Акт')",
                                         catalogue::format_document_id(i));
          !st)
        return st;
    return {};
  }));
  EXPECT_EQ(count("SELECT count(*) FROM document_search_stale"), 700);
  EXPECT_EQ(catalogue::list_all_documents_with_group(conn(), "акт")->size(), 50u);
  ASSERT_TRUE(catalogue::build_document_search(conn()));
  EXPECT_EQ(count("SELECT count(*) FROM document_search_stale"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM document_search"), 6);
  EXPECT_EQ(catalogue::list_all_documents_with_group(conn(), "акт")->size(), 50u);
}

// Opening a catalogue that predates the index covers none of its rows; the search answers from the
// documents until the background build, in steps, has covered them all.
TEST_F(SearchIndex, ExistingCatalogueIsIndexedAfterOpening) {
  for (int i = 1; i <= 300; ++i) {
    records::Document d = make_doc(catalogue::format_document_id(i));
    d.doc_type = i % 3 ? "Паспорт" : "Акт";
    store(d);
    if (i % 7 == 0) clock.advance(std::chrono::seconds(1));
  }
  sql("DROP TABLE document_search; DROP TABLE document_search_stale; DROP TABLE document_search_state;");
  sql("DROP TRIGGER document_search_inserted; DROP TRIGGER document_search_updated; "
      "DROP TRIGGER document_search_deleted;");
  auto scanned = [&] {
    Ids ids;
    auto found = catalogue::scan_all_documents_with_group(conn(), "паспорт");
    EXPECT_TRUE(found) << found.error();
    if (found)
      for (const auto& d : *found) ids.push_back(d.id);
    return ids;
  };
  Ids before = scanned();
  ASSERT_EQ(before.size(), 50u);

  ASSERT_TRUE(catalogue::run_migrations(conn()));
  EXPECT_EQ(count("SELECT covered_from FROM document_search_state"), 301);
  EXPECT_EQ(count("SELECT count(*) FROM document_search"), 0);
  auto ids = [&] {
    Ids out;
    auto found = catalogue::list_all_documents_with_group(conn(), "ПАСПОРТ");
    EXPECT_TRUE(found) << found.error();
    if (found)
      for (const auto& d : *found) out.push_back(d.id);
    return out;
  };
  EXPECT_EQ(ids(), before);
  int steps = 0;
  for (;;) {
    auto done = catalogue::build_document_search_step(conn(), 100);
    ASSERT_TRUE(done) << done.error();
    if (*done) break;
    ++steps;
    EXPECT_EQ(ids(), before) << "after step " << steps;
    if (steps == 1) {
      // A document stored while the build runs is listed, and found first.
      records::Document late = make_doc("DOC-000301");
      late.doc_type = "ПАСПОРТ";
      clock.advance(std::chrono::seconds(1));
      store(late);
      EXPECT_EQ(count("SELECT count(*) FROM document_search_stale"), 1);
      before = scanned();
      ASSERT_EQ(before.front(), "DOC-000301");
      EXPECT_EQ(ids(), before);
    }
  }
  EXPECT_EQ(steps, 2);  // rows 256..300 and 128..255, then 1..127: whole chunks, at least 100 rows a step
  EXPECT_EQ(count("SELECT count(*) FROM document_search"), 3);
  EXPECT_EQ(count("SELECT covered_from FROM document_search_state"), 0);
  ASSERT_TRUE(catalogue::build_document_search(conn()));
  EXPECT_EQ(count("SELECT count(*) FROM document_search_stale"), 0);
  EXPECT_EQ(ids(), before);
}

}  // namespace
