// Normalising a page recognition: document types, numbers and Russian dates.
#include <gtest/gtest.h>

#include "core/smart/smart_normalization.hpp"

namespace {

using Opt = std::optional<std::string>;

// As the cases expect, canonical_document_type trims the name and folds runs of tabs, no-break and
// ideographic spaces into one space. A known name, matched regardless of case, becomes its table
// spelling. Any other name is lower-cased with only its first character upper-cased. Blank or
// absent input gives nullopt.
TEST(CanonicalDocumentType, FollowsTheTable) {
  struct Case {
    Opt input;
    Opt expected;
  };
  const Case cases[] = {
      {"  ПАСПОРТ  качества ", "Паспорт качества"},
      {"накладная м-15", "Накладная М-15"},
      {"накладная", "Накладная"},
      {"сертификат соответствия", "Сертификат соответствия"},
      {"Паспорт изделия", "Паспорт изделия"},
      {"ГОСТ", "Гост"},
      {"ДОКУМЕНТ\tО\u00A0КАЧЕСТВЕ\u3000бетонной  смеси", "Документ о качестве бетонной смеси"},
      {"сертификат", "Сертификат"},
      {"сертифика", "Сертифика"},  // no stem or prefix matching
      {"ßtraße", "SStraße"},       // full upper-case mapping of the first character
      {" \t\u00A0", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(smart::canonical_document_type(c.input), c.expected) << c.input.value_or("<none>");
  // The table of known names holds 21 entries, so adding or removing one breaks this check.
  EXPECT_EQ(smart::document_type_names().size(), 21u);
}

// When document_number is blank, a passport-type document takes its trimmed batch_number instead,
// whatever the case of the type.
TEST(DocumentNumberOrBatch, FallsBackToAPassportsBatchNumber) {
  records::PageRecognition r;
  r.document_number = "   ";
  r.document_type = "Технический паспорт";
  r.batch_number = "  П-17 ";
  EXPECT_EQ(smart::document_number_or_batch(r), "П-17");
  r.document_type = "ТЕХНИЧЕСКИЙ ПАСПОРТ";
  EXPECT_EQ(smart::document_number_or_batch(r), "П-17");
  // A type that is not a passport gets no fallback, even though a batch number is present.
  r.document_type = "Сертификат качества";
  EXPECT_EQ(smart::document_number_or_batch(r), std::nullopt);
  r.document_type = "Паспорт";
  r.batch_number = std::nullopt;
  EXPECT_EQ(smart::document_number_or_batch(r), std::nullopt);
  // A batch number of only whitespace counts as none.
  r.batch_number = " ";
  EXPECT_EQ(smart::document_number_or_batch(r), std::nullopt);
  // A real document number wins over the batch number and is trimmed, including the trailing
  // no-break space.
  r.document_number = " № 12\u00A0";
  r.batch_number = "П-17";
  EXPECT_EQ(smart::document_number_or_batch(r), "№ 12");
}

// A day, a Russian month name in any case and a four-digit year become DD.MM.YYYY with the day
// zero-padded. Of several dates in the text, the last one wins. The day must be 1 to 31 but is not
// checked against the month. Text in any other form comes back as given, and blank or absent input
// gives nullopt.
TEST(NormalizeRussianDate, FollowsTheTable) {
  struct Case {
    Opt input;
    Opt expected;
  };
  const Case cases[] = {
      {"12 марта 2024 г.", "12.03.2024"},
      {"5 мая 2023", "05.05.2023"},
      {"3 Февраля 2021 года", "03.02.2021"},
      {"с 5 по 12 марта 2024", "12.03.2024"},
      {"12 марта 24", "12 марта 24"},
      {"0 марта 2024", "0 марта 2024"},
      {"март 2024", "март 2024"},
      {"31 февраля 2024", "31.02.2024"},
      {"12.03.2024", "12.03.2024"},
      {"от 01.02.2023 до 01.02.2024", "01.02.2024"},
      {"..12.03.2024..", "12.03.2024"},
      {"1.2.24", "1.2.24"},
      {"2024-03-12", "2024-03-12"},
      {"  ", std::nullopt},
      {std::nullopt, std::nullopt},
      {"1 ЁЖИКА мая июня 2020", "01.05.2020"},  // table order decides the month
      {"  7 СЕНТЯБРЯ 2022\u00A0", "07.09.2022"},
      {"32 мая 2020", "32 мая 2020"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(smart::normalize_russian_date(c.input), c.expected) << c.input.value_or("<none>");
}

// Only the type, the number and both dates are rewritten. The batch number supplies the missing
// number but is itself stored unchanged, spaces included.
TEST(NormalizeRecognition, ChangesOnlyTypeNumberAndDates) {
  records::PageRecognition r;
  r.page_role = " title ";
  r.document_type = "паспорт";
  r.document_number = " ";
  r.batch_number = " 17 ";
  r.document_date_from = "1 января 2024";
  r.document_date_to = " ";
  r.material_name = "  бетон ";
  r.rotation = 90;
  r.confidence = 0.5;
  r.warnings = {" w "};
  records::PageRecognition n = smart::normalize_recognition(r);
  EXPECT_EQ(n.document_type, "Паспорт");
  EXPECT_EQ(n.document_number, "17");
  EXPECT_EQ(n.batch_number, " 17 ");
  EXPECT_EQ(n.document_date_from, "01.01.2024");
  EXPECT_EQ(n.document_date_to, std::nullopt);
  // Putting the four rewritten fields back from the input and comparing the whole record proves
  // that every other field, untrimmed whitespace included, passed through unchanged.
  records::PageRecognition rest = n;
  rest.document_type = r.document_type;
  rest.document_number = r.document_number;
  rest.document_date_from = r.document_date_from;
  rest.document_date_to = r.document_date_to;
  EXPECT_EQ(rest, r);
}

}  // namespace
