// The request body, byte for byte, and the request keys.
#include <gtest/gtest.h>

#include "core/recognition/proxy_request.hpp"

using namespace recognition;

// Moving "abc" from the section to the payload changes the hash, so the boundary between the two
// inputs is part of what is hashed.
TEST(RequestFingerprint, KeepsTheSplitBetweenSectionAndPayload) {
  EXPECT_EQ(fingerprint_hex(request_fingerprint("abc", "")), "650c2f2d77a26d79");
  EXPECT_EQ(fingerprint_hex(request_fingerprint("", "abc")), "5092fcc9f3927c4f");
  // The same page under two sections gives two keys.
  EXPECT_NE(request_fingerprint("3_Материалы", "data:image/png;base64,AA=="),
            request_fingerprint("2_Протоколы", "data:image/png;base64,AA=="));
}

// The page number is padded to two digits and widens past 99; the hash is always 16 lowercase hex
// digits, keeping leading zeros.
TEST(RequestKey, Forms) {
  const uint64_t h = 0x00000000000000abULL;
  EXPECT_EQ(document_page_request_key("DOC-000001", 1, h), "doc-DOC-000001-p01-00000000000000ab");
  EXPECT_EQ(document_page_request_key("DOC-000001", 9, h), "doc-DOC-000001-p09-00000000000000ab");
  EXPECT_EQ(document_page_request_key("DOC-000001", 10, h), "doc-DOC-000001-p10-00000000000000ab");
  EXPECT_EQ(document_page_request_key("DOC-000001", 100, h), "doc-DOC-000001-p100-00000000000000ab");
  EXPECT_EQ(candidate_request_key("SB-000001-pc0001", h), "candidate-SB-000001-pc0001-00000000000000ab");
  EXPECT_EQ(preflight_request_key("SB-000001-pc0001", h), "pdf-preflight-SB-000001-pc0001-00000000000000ab");
}

// Fields that are not set are left out, except model, which is written as null. Keys come in a
// fixed order, the quote is escaped, and the slash and Cyrillic text are written as they are.
TEST(RequestBody, PageImageLeavesOutAbsentFieldsAndWritesModelAsNull) {
  ProxyRequest r =
      page_image_request("3_Материалы", "data:image/png;base64,iVBO\"/+", "doc-DOC-000001-p01-0", std::nullopt);
  EXPECT_EQ(
      serialize_proxy_request(r),
      R"({"protocol_version":2,"input_kind":"page_image","image_b64":"data:image/png;base64,iVBO\"/+",)"
      R"("section_id":"3_Материалы","model":null,"client_request_id":"doc-DOC-000001-p01-0","client_version":"1.0.18"})");
  // The workplace code is appended after client_version. An unset client_request_id is written as
  // null, not dropped like the other optional fields.
  r.workplace_code = "9001-5098-3CD2-4FB0";
  r.client_request_id.reset();
  EXPECT_EQ(serialize_proxy_request(r),
            R"({"protocol_version":2,"input_kind":"page_image","image_b64":"data:image/png;base64,iVBO\"/+",)"
            R"("section_id":"3_Материалы","model":null,"client_request_id":null,"client_version":"1.0.18",)"
            R"("workplace_code":"9001-5098-3CD2-4FB0"})");
}

TEST(RequestBody, PreflightCarriesFileNameAndPageCount) {
  ProxyRequest r;
  r.input_kind = std::string(kInputPdfPreflight);
  r.file_b64 = "data:application/pdf;base64,JVBE";
  r.section_id = "1_Схемы";
  r.client_request_id = "pdf-preflight-x";
  r.client_version = "1.0.18";
  // The newline must come out as the two-character escape \n.
  r.file_name = "пакет\n.pdf";
  // 4294967295 is the uint32 maximum, written out in full.
  r.source_page_count = 4294967295u;
  EXPECT_EQ(
      serialize_proxy_request(r),
      R"({"protocol_version":2,"input_kind":"document_pdf_preflight","file_b64":"data:application/pdf;base64,JVBE",)"
      R"("section_id":"1_Схемы","model":null,"client_request_id":"pdf-preflight-x","client_version":"1.0.18",)"
      R"("file_name":"пакет\n.pdf","source_page_count":4294967295})");
}

// A body built around the data URL in its own buffer reads exactly as the plain one.
TEST(RequestBody, BuiltAroundTheDataUrlReadsTheSame) {
  // Serializing a moved-from copy must give the same text as the copy kept. The cases cover a
  // quote and newline in the URL, both file and image set, and long URLs.
  recognition::ProxyRequest preflight;
  preflight.input_kind = std::string(recognition::kInputPdfPreflight);
  preflight.file_b64 = "data:application/pdf;base64,JVBERi0xLjU=";
  preflight.section_id = "3_Материалы";
  preflight.client_request_id = "pdf-preflight-SB-000001-pc0001-00000000000000ff";
  preflight.client_version = "1.0.18";
  preflight.file_name = "пакет \"№1\".pdf";
  preflight.source_page_count = 2;
  auto page =
      recognition::page_image_request("2_Протоколы", "data:image/png;base64,iVBORw0KGgo=", "candidate-x-1", "AAAA");
  auto quoted = page;
  quoted.image_b64 = "not \"a\" data URL\n";
  auto both = page;
  both.file_b64 = "data:x;base64,AA==";
  // Long enough to be checked block by block, with what needs escaping far into it.
  auto long_page = page;
  long_page.image_b64 = "data:image/png;base64," + std::string(300, 'A');
  // The URL is 22 prefix characters plus 300, so 322 in all; index 200 falls inside the run of
  // A's, and index 321 is its last character.
  auto long_quoted = long_page;
  (*long_quoted.image_b64)[200] = '"';
  auto long_control = long_page;
  (*long_control.image_b64)[321] = '\x01';
  for (const auto& request : {preflight, page, quoted, both, long_page, long_quoted, long_control}) {
    const std::string expected = recognition::serialize_proxy_request(request);
    auto moved = request;
    EXPECT_EQ(recognition::serialize_proxy_request(std::move(moved)), expected);
  }
}

// The body is built once. Each call to with_workplace_code must return the whole request with that
// code, including a code that needs escaping. The repeated first code shows that no call's text
// leaks into the next. The "ignored" code is replaced each time.
TEST(RequestBody, MadeAheadTakesEachAttemptsWorkplaceCode) {
  auto page = recognition::page_image_request("2_Протоколы", "data:image/png;base64,iVBORw0KGgo=", "candidate-x-1",
                                              std::string("ignored"));
  auto quoted = page;
  quoted.image_b64 = "not \"a\" data URL\n";
  auto no_version = page;
  no_version.client_version.clear();
  for (const auto& request : {page, quoted, no_version}) {
    // key() returns the request's client_request_id.
    recognition::RequestBody body{recognition::ProxyRequest(request)};
    EXPECT_EQ(body.key(), "candidate-x-1");
    // Attempt after attempt, the code read anew: each text is the whole request's own.
    for (std::optional<std::string> code :
         {std::optional<std::string>("9001-5098-3CD2-4FB0"), std::optional<std::string>(),
          std::optional<std::string>("\"q\"\\"), std::optional<std::string>("9001-5098-3CD2-4FB0")}) {
      auto expected = request;
      expected.workplace_code = code;
      EXPECT_EQ(body.with_workplace_code(code), recognition::serialize_proxy_request(expected)) << code.value_or("-");
    }
  }
}
