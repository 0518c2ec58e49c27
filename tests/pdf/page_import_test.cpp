// Copying a PDF's objects and pages into a document being written, as the target sees them.
#include "core/pdf/page_import.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/pdf_builder.hpp"

namespace {

struct Written {
  std::uint32_t number;
  std::string text;
  bool stream;
};

// Keeps what it is given; refuses from object `refuse_at` on (0: never).
struct RecordingTarget final : pdf::ImportTarget {
  std::vector<Written> written;
  std::size_t refuse_at = 0;

  bool object(std::uint32_t number, std::uint16_t, std::string_view text) override {
    return take({number, std::string(text), false});
  }
  bool stream(std::uint32_t number, std::uint16_t, std::string_view dictionary, std::string_view data) override {
    return take({number, std::string(dictionary) + "|" + std::string(data), true});
  }
  bool take(Written w) {
    if (refuse_at && written.size() + 1 >= refuse_at) return false;
    written.push_back(std::move(w));
    return true;
  }
};

std::string three_pages() {
  testpdf::Builder b;
  testpdf::colour_pages(b, 3);
  return b.build().bytes;
}

TEST(PageImport, RenumbersAfterTheTargetAndNamesItsPageTree) {
  RecordingTarget target;
  auto imported = pdf::import_pages(three_pages(), "a.pdf", 40, "1 0 R", target);
  ASSERT_TRUE(imported) << imported.error().detail;
  EXPECT_EQ(imported->page_count, 3u);
  EXPECT_EQ(imported->last_width, 595.0f);  // the page's own box is missing: inherited ones do not count
  EXPECT_EQ(imported->last_height, 842.0f);
  // Catalogue, page tree and three pages with their contents at least (the inherited box may come
  // down as an object of its own): numbers from 41 on, in order, no gaps.
  EXPECT_GE(imported->numbers_used, 8u);
  ASSERT_EQ(target.written.size(), imported->numbers_used);
  for (std::size_t i = 0; i < target.written.size(); ++i) EXPECT_EQ(target.written[i].number, 41 + i);
  ASSERT_EQ(imported->pages.size(), 3u);
  for (const auto& page : imported->pages) {
    const Written& w = target.written[page.number - 41];
    EXPECT_FALSE(w.stream);
    EXPECT_NE(w.text.find("/Parent 1 0 R"), std::string::npos) << w.text;
    // The inherited size came down to the page.
    EXPECT_NE(w.text.find("/MediaBox"), std::string::npos) << w.text;
  }
  std::size_t streams = 0;
  for (const auto& w : target.written) streams += w.stream;
  EXPECT_EQ(streams, 3u);
}

TEST(PageImport, FailuresSayWhoseTheyAre) {
  RecordingTarget unread;
  auto garbage = pdf::import_pages("not a pdf at all", "b.pdf", 0, "1 0 R", unread);
  ASSERT_FALSE(garbage);
  EXPECT_FALSE(garbage.error().by_target);
  EXPECT_FALSE(garbage.error().detail.empty());
  EXPECT_TRUE(unread.written.empty());

  RecordingTarget refusing;
  refusing.refuse_at = 3;
  auto refused = pdf::import_pages(three_pages(), "c.pdf", 0, "1 0 R", refusing);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().by_target);
  EXPECT_EQ(refusing.written.size(), 2u);  // nothing after the refusal
}

}  // namespace
