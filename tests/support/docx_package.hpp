/*
 * Builds minimal WordprocessingML packages in memory and writes or reads them as zip archives
 * through libzip. docx_body wraps body XML in a w:document root, and docx_parts pairs it with
 * content types, the package relationship and a header part as a name-to-bytes map. write_docx
 * stores such a map as a file, and read_docx returns every entry of a file as the same kind of
 * map, so tests can write a package, run code on it and compare parts.
 */
#pragma once
// Small .docx packages written by the tests, and their parts read back. Include by path
// "tests/support/docx_package.hpp".
#include <zip.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

namespace testsupport {

// The body is spliced in unescaped, so it must already be well-formed XML in the w namespace.
inline std::string docx_body(const std::string& body) {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" +
         body + "</w:body></w:document>";
}

// Only document.xml varies between calls; the header part always carries the same braced
// placeholder text.
inline std::map<std::string, std::string> docx_parts(const std::string& document_xml) {
  return {
      {"[Content_Types].xml",
       R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
       R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
       R"(<Default Extension="xml" ContentType="application/xml"/>)"
       R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
       R"(</Types>)"},
      {"_rels/.rels",
       R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
       R"(</Relationships>)"},
      {"word/document.xml", document_xml},
      {"word/header1.xml",
       "<w:hdr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">{Номер акта}</w:hdr>"},
  };
}

// ZIP_TRUNCATE replaces any archive already at the path. The buffers are given with freep 0, so
// libzip reads them only at zip_close, which runs while `parts` is still alive.
inline void write_docx(const std::filesystem::path& file, const std::map<std::string, std::string>& parts) {
  std::filesystem::create_directories(file.parent_path());
  int code = 0;
  zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!za) throw std::runtime_error("cannot create " + file.string());
  for (const auto& [name, bytes] : parts) {
    zip_source_t* src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
    zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  }
  if (zip_close(za) != 0) throw std::runtime_error("cannot write " + file.string());
}

// Each entry is read whole by its stat size and keyed by its name. zip_discard closes the archive
// without writing anything back.
inline std::map<std::string, std::string> read_docx(const std::filesystem::path& file) {
  int code = 0;
  zip_t* za = zip_open(file.c_str(), ZIP_RDONLY, &code);
  if (!za) throw std::runtime_error("cannot open " + file.string());
  std::map<std::string, std::string> parts;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, zip_uint64_t(i), 0, &st);
    std::string bytes(size_t(st.size), '\0');
    zip_file_t* f = zip_fopen_index(za, zip_uint64_t(i), 0);
    zip_fread(f, bytes.data(), st.size);
    zip_fclose(f);
    parts[st.name] = bytes;
  }
  zip_discard(za);
  return parts;
}

}  // namespace testsupport
