#include <gtest/gtest.h>

#include "core/catalogue/document_search.hpp"

#include <unicode/utf8.h>

#include "common/text.hpp"
#include "core/catalogue/search_text.hpp"
#include "documents_fixture.hpp"

namespace {

using docs_test::make_doc;
using Ids = std::vector<std::string>;

class DocumentSearch : public docs_test::StoreTest {
 protected:
  Ids search(std::string_view text) {
    auto found = catalogue::list_all_documents_with_group(conn(), text);
    EXPECT_TRUE(found) << found.error();
    Ids ids;
    if (found)
      for (const auto& d : *found) ids.push_back(d.id);
    return ids;
  }
};

TEST_F(DocumentSearch, MatchesTrimmedCaseFoldedTextInEachSearchedField) {
  add_group("M-000001", "Поставка бетона Б-25");
  auto add = [&](const std::string& id, auto set) {
    records::Document d = make_doc(id);
    set(d);
    store(d);
    clock.advance(std::chrono::seconds(1));
  };
  add("DOC-000001", [](auto& d) { d.doc_type = "Декларация соответствия"; });
  add("DOC-000002", [](auto& d) { d.doc_number = "СЕРТ-№77"; });
  add("DOC-000003", [](auto& d) { d.manufacturer = "İZMIR ÇIMENTO"; });
  add("DOC-000004", [](auto& d) { d.original_name = "Скан Ёлки.PDF"; });
  add("DOC-000005", [](auto& d) { d.material_name = "Арматура А500С"; });
  add("DOC-000006", [](auto& d) { d.organization = "ООО «СтройКонтроль»"; });
  add("DOC-000007", [](auto& d) { d.batch_number = "Партия 15/2"; });
  add("DOC-000008", [](auto& d) { d.gost_tu = "ГОСТ 5781-82"; });
  add("DOC-000009", [](auto& d) { d.sheet_number = "ЛИСТ 4"; });
  add("DOC-000010", [](auto& d) { d.revision_number = "ИЗМ. 3"; });
  add("DOC-000011", [](auto& d) {
    d.group_id = "M-000001";
    d.doc_type = "Паспорт";
  });
  add("DOC-000012", [](auto& d) {
    d.doc_date_from = "12.03.2025";
    d.doc_date_to = "13.03.2025";
    d.ocr_raw = "секретный текст";
    d.status = "verified";
  });

  struct Case {
    const char* text;
    Ids expected;
  } cases[] = {
      {"  ДЕКЛАРАЦИЯ \t", {"DOC-000001"}},
      {"серт-№77", {"DOC-000002"}},
      {"i\u0307zmir", {"DOC-000003"}},  // İ lower-cases to i and a combining dot
      {"ёлки.pdf", {"DOC-000004"}},
      {"елки", {}},  // ё and е stay different
      {"а500с", {"DOC-000005"}},
      {"«стройконтроль»", {"DOC-000006"}},
      {"ПАРТИЯ 15", {"DOC-000007"}},
      {"партия  15", {}},  // inner spaces must match as typed
      {"гост 5781", {"DOC-000008"}},
      {"лист 4", {"DOC-000009"}},
      {"изм. 3", {"DOC-000010"}},
      {"бетона б-25", {"DOC-000011"}},
      {"doc-00001", {"DOC-000012", "DOC-000011", "DOC-000010"}},
      {"12.03.2025", {}},
      {"секретный", {}},
      {"verified", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(search(c.text), c.expected) << c.text;
}

TEST_F(DocumentSearch, GroupNameFindsEveryDocumentOfTheSupplyNewestFirst) {
  add_group("M-000001", "Щебень ГРАНИТНЫЙ");
  add_group("M-000002", "Песок");
  for (int i = 1; i <= 4; ++i) {
    store(make_doc(catalogue::format_document_id(i), i % 2 ? "M-000001" : "M-000002"));
    clock.advance(std::chrono::seconds(1));
  }
  EXPECT_EQ(search("гранитный"), (Ids{"DOC-000003", "DOC-000001"}));
  sql("DELETE FROM groups WHERE id = 'M-000001'");  // its documents stay, without group
  EXPECT_EQ(search("гранитный"), Ids{});
  EXPECT_EQ(search("doc-000003"), Ids{"DOC-000003"});
}

TEST_F(DocumentSearch, ReturnsTheFiftyNewestMatches) {
  for (int i = 1; i <= 70; ++i) {
    records::Document d = make_doc(catalogue::format_document_id(i));
    d.doc_type = "Паспорт";
    store(d);
    clock.advance(std::chrono::seconds(1));
  }
  auto found = search("паспорт");
  ASSERT_EQ(found.size(), 50u);
  EXPECT_EQ(found.front(), "DOC-000070");
  EXPECT_EQ(found.back(), "DOC-000021");
}

TEST_F(DocumentSearch, BlankTextDoesNotReadTheDatabase) {
  sql("DROP TABLE document_pages");
  sql("DROP TABLE documents");
  for (const char* blank : {"", "   ", "\u00a0\t\u3000"}) {
    auto found = catalogue::list_all_documents_with_group(conn(), blank);
    ASSERT_TRUE(found) << found.error();
    EXPECT_TRUE(found->empty());
  }
  auto missing = catalogue::list_all_documents_with_group(conn(), "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no such table: documents");
}

TEST_F(DocumentSearch, UnreadableRowEndsTheSearchWithItsError) {
  add_group("M-000001", "Песок");
  records::Document d = make_doc("DOC-000001", "M-000001");
  d.doc_type = "Паспорт";
  store(d);
  clock.advance(std::chrono::seconds(1));
  store(make_doc("DOC-000002"));

  sql("UPDATE documents SET page_count = 'много' WHERE id = 'DOC-000002'");
  EXPECT_FALSE(catalogue::list_all_documents_with_group(conn(), "паспорт"));
  sql("UPDATE documents SET page_count = 0 WHERE id = 'DOC-000002'");
  EXPECT_EQ(search("паспорт"), Ids{"DOC-000001"});

  // Text that is not UTF-8, in a field tried before the match, after it, or never searched.
  for (const char* column : {"doc_number", "revision_number", "ocr_raw", "status"}) {
    sql(std::string("UPDATE documents SET ") + column + " = CAST(x'd0c0ff' AS TEXT) WHERE id = 'DOC-000001'");
    EXPECT_FALSE(catalogue::list_all_documents_with_group(conn(), "паспорт")) << column;
    sql(std::string("UPDATE documents SET ") + column + " = 'ok' WHERE id = 'DOC-000001'");
  }
  EXPECT_EQ(search("паспорт"), Ids{"DOC-000001"});

  sql("UPDATE groups SET name = x'ff' WHERE id = 'M-000001'");
  EXPECT_FALSE(catalogue::list_all_documents_with_group(conn(), "паспорт"));
}

// Like the time-ordered walk, the search stops at the 50th match: an older damaged row is not met.
TEST_F(DocumentSearch, DamagedRowOlderThanTheFiftiethMatchIsNotMet) {
  store(make_doc("DOC-000001"));
  sql("UPDATE documents SET status = CAST(x'ff' AS TEXT) WHERE id = 'DOC-000001'");
  for (int i = 2; i <= 52; ++i) {
    clock.advance(std::chrono::seconds(1));
    store(make_doc(catalogue::format_document_id(i)));
  }
  auto found = search("doc-");
  ASSERT_EQ(found.size(), 50u);
  EXPECT_EQ(found.front(), "DOC-000052");
  EXPECT_EQ(found.back(), "DOC-000003");
  clock.advance(std::chrono::seconds(1));
  sql("UPDATE documents SET created_at = '2099-01-01 00:00:00' WHERE id = 'DOC-000001'");
  EXPECT_FALSE(catalogue::list_all_documents_with_group(conn(), "doc-"));
}

}  // namespace

namespace {

// The search's own case folding must give exactly the full Unicode lower-case mapping.
TEST(SearchFolding, AgreesWithFullLowerCaseForEveryCodePoint) {
  std::string text, folded;
  for (UChar32 c = 1; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    text.clear();
    char buf[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buf, n, c);
    // Alone and between letters, so context-dependent mappings (final sigma) are exercised too.
    for (const std::string& sample :
         {std::string(buf, n), "A" + std::string(buf, n) + "b", "Ab" + std::string(buf, n)}) {
      catalogue::fold_case_into(sample, folded);
      ASSERT_EQ(folded, common::to_lower_full(sample)) << "U+" << std::hex << c;
    }
  }
  for (const char* sample :
       {"ОДΟΣ", "ΣΑΣ", "İSTANBUL", "ÅNGSTRÖM K", "ẞ", "Ёлка ЁЛКА", "mixed ТЕКСТ \xF0\x90\x90\x80"}) {
    catalogue::fold_case_into(sample, folded);
    EXPECT_EQ(folded, common::to_lower_full(sample)) << sample;
  }
}

}  // namespace

namespace {

// A row's texts decide whether the fast scan may take it; bytes that are not UTF-8 anywhere in a
// row (cut short, overlong, surrogates, beyond U+10FFFF) must end the search like any damaged row.
TEST_F(DocumentSearch, EveryKindOfBrokenUtf8IsADamagedRow) {
  store(make_doc("DOC-000001"));
  const char* broken[] = {"e0a0", "c0af", "eda080", "f4908080", "f0808080",
                          "ff",   "80",   "d0",     "e282",     "41424344454647c3"};
  const char* fine[] = {"e282ac", "f09f9882", "d0b0", "4142434445464748", "efbfbd"};
  for (const char* hex : broken) {
    sql(std::string("UPDATE documents SET ocr_raw = CAST(x'") + hex + "' AS TEXT), doc_type = 'x' || CAST(x'" + hex +
        "' AS TEXT)");
    EXPECT_FALSE(catalogue::list_all_documents_with_group(conn(), "doc")) << hex;
  }
  for (const char* hex : fine) {
    sql(std::string("UPDATE documents SET ocr_raw = CAST(x'") + hex + "' AS TEXT), doc_type = 'x' || CAST(x'" + hex +
        "' AS TEXT)");
    EXPECT_EQ(search("doc"), Ids{"DOC-000001"}) << hex;
  }
}

}  // namespace

namespace {

TEST(SearchUtf8Check, AgreesWithTheStrictReader) {
  std::string scratch;
  // Folding checks the searched texts on its own, so it must draw the same line.
  auto agree = [&](const std::string& s) {
    const bool valid = common::is_valid_utf8(s);
    ASSERT_EQ(catalogue::is_utf8_text(s), valid) << ::testing::PrintToString(s);
    ASSERT_EQ(catalogue::folded_contains(s, "x", scratch).has_value(), valid) << ::testing::PrintToString(s);
  };
  std::string s;
  for (int a = 0; a < 256; ++a) {
    agree(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 256; ++b) {
      s = {static_cast<char>(a), static_cast<char>(b)};
      agree(s);
      if (a < 0xE0 || a > 0xF4) continue;
      for (int c = 0; c < 256; ++c) {
        s = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
        agree(s);
        // Four-byte sequences with a last byte at the edges of the continuation range.
        if (a >= 0xF0)
          for (int d : {0x00, 0x7F, 0x80, 0xBF, 0xC0, 0xFF}) agree(s + static_cast<char>(d));
      }
    }
  }
  // Past the eight-byte ASCII stride, and a broken byte right after it.
  agree("abcdefgh\xD0\x96ijklmnop");
  agree("abcdefgh\xD0");
  agree("abcdefghijklmno\x80");
}

}  // namespace

namespace {

// The check takes long texts sixteen bytes at a time: a sequence, good or broken, must be judged the
// same wherever it falls against those blocks, and whatever text surrounds it.
TEST(SearchUtf8Check, AgreesWithTheStrictReaderAtEveryPlaceInALongText) {
  // clang-format off
  const std::string samples[] = {"\xD0\x96", "\xE2\x82\xAC", "\xF0\x9F\x98\x82", "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBD",
                                 "\x80", "\xC0\xAF", "\xC1\xBF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF0\x8F\xBF\xBF",
                                 "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xD0", "\xE2\x82", "\xF0\x9F\x98",
                                 "\xD0\x96\x80", "\xE2\x82\xAC\xAC"};
  // clang-format on
  const std::string fillers[] = {"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ", "ПаспортКачестваБетонаПартияНомер",
                                 "Ж1Ж2Ж3Ж4Ж5Ж6Ж7Ж8Ж9Ж0ЖЖЖЖ"};
  std::string scratch;
  for (const auto& filler : fillers)
    for (const auto& sample : samples)
      for (size_t at = 0; at <= 40 && at <= filler.size(); ++at) {
        if (!common::is_valid_utf8(filler.substr(0, at))) continue;  // only between whole characters
        for (size_t tail : {size_t{0}, size_t{1}, size_t{7}, filler.size() - at}) {
          std::string rest = filler.substr(at, tail);
          if (!common::is_valid_utf8(rest)) continue;
          const std::string s = filler.substr(0, at) + sample + rest;
          const bool valid = common::is_valid_utf8(s);
          ASSERT_EQ(catalogue::is_utf8_text(s), valid) << ::testing::PrintToString(s);
          ASSERT_EQ(catalogue::folded_contains(s, "x", scratch).has_value(), valid) << ::testing::PrintToString(s);
        }
      }
}

}  // namespace

namespace {

// The search registers a row function on the connection; SQL of the file itself (a view) or a call
// without the search's own state must get an error, never reach into memory.
TEST_F(DocumentSearch, RowFunctionServesOnlyTheSearch) {
  store(make_doc("DOC-000001"));
  ASSERT_EQ(search("doc-000001"), Ids{"DOC-000001"});
  std::string args = "NULL";
  for (int i = 0; i < 22; ++i) args += ", 'x'";
  auto direct = conn().exec("SELECT quobel_search_scan(" + args + ")");
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error(), "quobel_search_scan is only for the document search");
  auto wanted = conn().exec("SELECT quobel_search_wanted(NULL, '2025-01-01 00:00:00')");
  ASSERT_FALSE(wanted);
  EXPECT_EQ(wanted.error(), "quobel_search_wanted is only for the document search");
  sql("CREATE VIEW sneaky AS SELECT quobel_search_scan(" + args + ") AS x");
  auto through_view = conn().exec("SELECT * FROM sneaky");
  ASSERT_FALSE(through_view);
  EXPECT_NE(through_view.error().find("unsafe use of quobel_search_scan"), std::string::npos) << through_view.error();
  EXPECT_EQ(search("doc-000001"), Ids{"DOC-000001"});
}

}  // namespace
