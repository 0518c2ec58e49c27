#pragma once
// The collected document while a run builds it. Its page tree node is object 1; every other
// object is appended in ascending number and its text goes at once to a spool file in the run's
// temporary folder, so a folder of hundreds of scans never sits in memory. Saving writes the
// header, the page tree node, the spool, the catalog and a cross-reference stream into a
// temporary file beside the target and renames it over the target.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/collector/error_chain.hpp"
#include "core/collector/pdf_text.hpp"

namespace collector {

// What an import or an image page added: pages linked and the size of the last one, in points.
struct AddedPages {
  uint64_t page_count = 0;
  float last_width = 0;
  float last_height = 0;
};

inline constexpr float kA4Width = 595.2756f;
inline constexpr float kA4Height = 841.8898f;

class CollectedPdf {
 public:
  // An empty document (header version "1.5") with its page tree node; its objects spool into
  // `spool_file`, which the document creates and removes.
  static Outcome<CollectedPdf> create(const std::filesystem::path& spool_file);
  ~CollectedPdf();
  CollectedPdf(CollectedPdf&&) noexcept;
  CollectedPdf& operator=(CollectedPdf&&) noexcept;

  ObjectRef page_tree() const { return {1, 0}; }
  uint32_t highest() const;
  uint64_t page_count() const;

  // Appending an object: begin, write its value's text, end. Numbers must ascend.
  Outcome<void> begin_object(ObjectRef ref);
  Outcome<void> write(std::string_view bytes);
  Outcome<void> end_object();
  // A whole object in one call; its number is one above the highest.
  Outcome<ObjectRef> add_object(std::string_view value);
  // A stream: `dict_entries` are the dictionary's entries before "Length", which follows them.
  Outcome<ObjectRef> add_stream(std::string_view dict_entries, std::string_view data);
  // Numbers handed out by an import: the highest becomes `highest`.
  void raise_highest(uint32_t highest);
  // Links a page (its "Parent" already the page tree node) at the end of the tree.
  void link_page(ObjectRef page);
  // Adds a page dictionary whose entries are given before "Parent", and links it.
  Outcome<ObjectRef> append_page(std::string_view page_entries);

  // Everything appended after a mark can be taken back, so a failed file adds nothing.
  struct Mark {
    uint64_t spool_size;
    size_t objects;
    uint32_t highest;
    size_t kids;
  };
  Mark mark() const;
  void rollback(const Mark& mark);

  // One empty page of the given size, in points.
  Outcome<void> add_blank_page(float width, float height);

  // Adds the catalog, then writes the document to `path` through a temporary file beside it and
  // a rename, so an earlier file at `path` stays whole until the new one is complete. A failure
  // is the system's file error alone.
  Outcome<void> save(const std::filesystem::path& path);

  struct Impl;

 private:
  explicit CollectedPdf(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The data of a cross-reference stream with fields of 1, `offset_width` and 2 bytes, for the
// objects at `offsets` (number, generation, offset; ascending), plus the free head entry 0.
// `index` receives the runs of numbers that have entries, as pairs of first number and count.
struct XrefEntry {
  uint32_t number;
  uint16_t generation;
  uint64_t offset;
};
std::string xref_stream_data(const std::vector<XrefEntry>& entries, int offset_width, std::vector<uint32_t>& index);

// Temporary files of an interrupted save are named after the target with this infix, so a
// listing can leave them out.
inline constexpr std::string_view kPartialSaveInfix = ".part-";

}  // namespace collector
