#pragma once
// The main story of a .docx (word/document.xml: body paragraphs and table cells, not headers,
// footers or text boxes) as Word's Find and Replace sees it: a text found even when Word split it
// over several runs, replaced by a new text in the run where the found text begins.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace platform::office {

class DocxText {
 public:
  // Reads the package and its main story; the package's other parts are not looked at.
  static common::Result<DocxText> open(const std::filesystem::path& file);
  DocxText(DocxText&&) noexcept;
  DocxText& operator=(DocxText&&) noexcept;
  ~DocxText();

  // Replaces every occurrence, paragraph by paragraph, going on after each inserted text;
  // answers how many were replaced.
  size_t replace_all(std::string_view find, std::string_view replacement);
  // The story's text, paragraphs ending in "\n" (for tests and the journal).
  std::string text() const;
  // Writes a new package at `output` (never over an existing file): every part as the opened
  // file holds it, the main story as it now stands.
  common::Status save_as(const std::filesystem::path& output) const;

 private:
  struct Impl;
  explicit DocxText(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::office
