// Splitting a batch's PDF into page files and moving its candidates onto them.
#include "core/smart/smart_split.hpp"

#include <gtest/gtest.h>

#include "core/smart/smart_store.hpp"
#include "tests/smart/smart_fixture.hpp"
#include "tests/support/pdf_builder.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using smarttest::SmartFixture;

const std::string kBatch = "SB-000007";
const std::string kSection = "3_Материалы";
// Must match the project-relative form of smart_batch_folder(root(), kSection, kBatch), because
// stored paths are compared as text.
const std::string kPrefix = "3_Материалы/_Входящие/_smart/SB-000007/";

class SmartSplit : public SmartFixture {
 protected:
  // Creates the batch row and its working folder on disk, so each test can place source files
  // where the split looks for them.
  void SetUp() override {
    batch(kBatch);
    folder_ = smart::smart_batch_folder(root(), kSection, kBatch);
    fs::create_directories(folder_);
  }
  // Each page is filled with the colour from testpdf::kPageColours at its index, so a page file
  // can later be matched to its source page by its centre colour.
  static std::string pdf_with_pages(int pages) {
    testpdf::Builder b;
    testpdf::colour_pages(b, pages);
    return b.build().bytes;
  }
  // A three-page working copy of file 2 with one candidate per page, and an image as file 1.
  void prepared_batch(int candidates_of_pdf = 3) {
    // Working copies are named batch, 1-based file number, then source. File index 1 is therefore
    // file number 2, and its page files are named SB-000007_2_pNN.pdf.
    testpdf::write_file(folder_ / "SB-000007_2_source.pdf", pdf_with_pages(3));
    testpdf::write_file(folder_ / "SB-000007_1_p01.jpg", "\xFF\xD8\xFF jpeg");
    candidate("SB-000007-pc0001", kBatch, 0, 1, kPrefix + "SB-000007_1_p01.jpg", false);
    // Candidate ids run pc0002 to pc0004 for the PDF's pages. Passing fewer than 3 makes the
    // candidate count disagree with the three pages in the PDF.
    for (int p = 1; p <= candidates_of_pdf; ++p) {
      candidate("SB-000007-pc000" + std::to_string(p + 1), kBatch, 1, p, kPrefix + "SB-000007_2_source.pdf");
    }
  }
  fs::path folder_;
};

TEST_F(SmartSplit, ADeferredSplitMovesEachCandidateOntoItsPageFileAndDropsTheWorkingCopy) {
  prepared_batch();
  // Splitting file index 1 returns that file's candidates in page order, each rewritten to point
  // at its own page file.
  auto split = smart::split_batch_pdf_pages(conn(), root(), kSection, kBatch, 1);
  ASSERT_TRUE(split) << split.error();
  ASSERT_EQ(split->size(), 3u);
  for (int p = 1; p <= 3; ++p) {
    const auto& c = (*split)[static_cast<size_t>(p - 1)];
    std::string name = "SB-000007_2_p0" + std::to_string(p) + ".pdf";
    EXPECT_EQ(c.id, "SB-000007-pc000" + std::to_string(p + 1));
    EXPECT_EQ(c.source_page_num, p);
    EXPECT_EQ(c.stored_path, kPrefix + name);
    // source_file_name keeps the working copy's name, while stored_path and file_size describe the
    // new page file.
    EXPECT_EQ(c.source_file_name, "SB-000007_2_source.pdf");
    ASSERT_TRUE(fs::exists(folder_ / name));
    EXPECT_EQ(c.file_size, static_cast<int64_t>(fs::file_size(folder_ / name)));
    auto colour = testpdf::centre_colour(folder_ / name);
    ASSERT_TRUE(colour);
    // Only the red channel is compared, within 40 levels, which is enough to tell the three page
    // colours apart after rendering.
    EXPECT_NEAR((*colour)[0], testpdf::kPageColours[static_cast<size_t>(p - 1)][0], 40);
  }
  // The working copy is deleted only once every candidate has moved onto its page file.
  EXPECT_FALSE(fs::exists(folder_ / "SB-000007_2_source.pdf"));
  // The image's candidate is untouched.
  auto all = smart::list_batch_candidates(conn(), kBatch);
  EXPECT_EQ(all->front().stored_path, kPrefix + "SB-000007_1_p01.jpg");
}

TEST_F(SmartSplit, CandidatesOfAnImageOrOfNoFileComeBackUnchanged) {
  prepared_batch();
  // File index 0 holds the image, whose candidate is returned as it is. Index 5 has no candidates
  // and gives an empty list.
  auto image = smart::split_batch_pdf_pages(conn(), root(), kSection, kBatch, 0);
  ASSERT_TRUE(image) << image.error();
  ASSERT_EQ(image->size(), 1u);
  EXPECT_EQ(image->front().stored_path, kPrefix + "SB-000007_1_p01.jpg");
  auto none = smart::split_batch_pdf_pages(conn(), root(), kSection, kBatch, 5);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // Only the two prepared files remain, so neither call wrote a page file or removed anything.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
}

TEST_F(SmartSplit, APageCountMismatchChangesNothingAndKeepsTheSource) {
  prepared_batch(2);
  auto before = smart::list_batch_candidates(conn(), kBatch);
  auto split = smart::split_batch_pdf_pages(conn(), root(), kSection, kBatch, 1);
  ASSERT_FALSE(split);
  // The count check comes before any page file is written or any row is updated, and its message
  // names the expected count first.
  EXPECT_EQ(split.error(), "PDF split page count mismatch: expected 2, got 3");
  EXPECT_EQ(smart::list_batch_candidates(conn(), kBatch), before);
  EXPECT_TRUE(fs::exists(folder_ / "SB-000007_2_source.pdf"));
  EXPECT_FALSE(fs::exists(folder_ / "SB-000007_2_p01.pdf"));
}

TEST_F(SmartSplit, AFailedUpdateMovesNoCandidateOfTheFileAndKeepsTheSource) {
  prepared_batch();
  // The second page's update fails after the first page's went through.
  sql("CREATE TRIGGER boom BEFORE UPDATE ON smart_page_candidates WHEN NEW.id = 'SB-000007-pc0003' "
      "BEGIN SELECT RAISE(ABORT, 'boom'); END");
  auto split = smart::split_batch_pdf_pages(conn(), root(), kSection, kBatch, 1);
  ASSERT_FALSE(split);
  EXPECT_EQ(split.error(), "boom");
  auto all = smart::list_batch_candidates(conn(), kBatch);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 4u);
  // All three PDF candidates still name the source and every stored path still exists. The updates
  // for one file therefore commit together or not at all, and the source is kept on failure.
  for (size_t k = 1; k < all->size(); ++k) EXPECT_EQ((*all)[k].stored_path, kPrefix + "SB-000007_2_source.pdf");
  for (const auto& c : *all) EXPECT_TRUE(fs::exists(root() / c.stored_path)) << c.stored_path;
}

// remove_split_leftovers deletes only a file in the batch folder that is named like this batch's
// numbered working copy and that no candidate names. It follows no symbolic link.
TEST_F(SmartSplit, OnlyTheBatchsOwnCopiesNoCandidateNamesAreLeftoversOfASplit) {
  prepared_batch();
  // A split killed after its commit: the candidates are on their page files, the copy is still there.
  ASSERT_TRUE(smart::split_batch_pdf_pages(conn(), root(), kSection, kBatch, 1));
  // Recreating the copy after a successful split gives the state of a split that stopped between
  // its commit and the deletion.
  testpdf::write_file(folder_ / "SB-000007_2_source.pdf", pdf_with_pages(3));
  // Kept: a copy a candidate still names, a file of another kind or batch, a link.
  testpdf::write_file(folder_ / "SB-000007_3_source.pdf", pdf_with_pages(2));
  candidate("SB-000007-pc0009", kBatch, 2, 1, kPrefix + "SB-000007_3_source.pdf");
  candidate("SB-000007-pc0010", kBatch, 2, 2, kPrefix + "SB-000007_3_source.pdf");
  // The kept files are, in order: a copy candidates still name, another batch's copy, a copy with
  // no numeric file number, a page file, and an unrelated file.
  const std::vector<std::string> kept = {"SB-000007_3_source.pdf", "SB-000008_1_source.pdf", "SB-000007_x_source.pdf",
                                         "SB-000007_4_p01.pdf", "notes.txt"};
  for (const auto& name : kept)
    if (!fs::exists(folder_ / name)) testpdf::write_file(folder_ / name, "x");
  testpdf::write_file(root() / "elsewhere.pdf", "theirs");
  // The link has a leftover's name, yet the link stays and its target's contents are untouched.
  fs::create_symlink(root() / "elsewhere.pdf", folder_ / "SB-000007_5_source.pdf");

  ASSERT_TRUE(smart::remove_split_leftovers(conn(), root(), kSection, kBatch));
  EXPECT_FALSE(fs::exists(folder_ / "SB-000007_2_source.pdf"));
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder_ / name)) << name;
  EXPECT_TRUE(fs::is_symlink(folder_ / "SB-000007_5_source.pdf"));
  EXPECT_EQ(testpdf::read_file(root() / "elsewhere.pdf"), "theirs");
  const auto after = smart::list_batch_candidates(conn(), kBatch);
  ASSERT_TRUE(after);
  // After the cleanup, every candidate still points at a file that exists.
  for (const auto& c : *after) EXPECT_TRUE(fs::exists(root() / c.stored_path)) << c.stored_path;

  // A working folder that is a link is not looked into.
  testsupport::TempDir elsewhere;
  const fs::path outside = elsewhere.path();
  testpdf::write_file(outside / "SB-000007_2_source.pdf", "outside");
  fs::remove_all(folder_);
  // Replacing the working folder with a link to an outside folder checks that the cleanup does not
  // descend into it, even where it holds a leftover-named file.
  fs::create_directory_symlink(outside, folder_);
  ASSERT_TRUE(smart::remove_split_leftovers(conn(), root(), kSection, kBatch));
  EXPECT_TRUE(fs::exists(outside / "SB-000007_2_source.pdf"));
}

TEST_F(SmartSplit, AFileTheUserPickedIsNeverDeleted) {
  // A source that lies in an incoming folder of the project but is not this batch's working copy.
  fs::path picked = root() / "3_Материалы" / "_Входящие" / "scan.pdf";
  testpdf::write_file(picked, pdf_with_pages(2));
  candidate("SB-000007-pc0001", kBatch, 0, 1, "3_Материалы/_Входящие/scan.pdf");
  candidate("SB-000007-pc0002", kBatch, 0, 2, "3_Материалы/_Входящие/scan.pdf");
  // The source is a file in the section's incoming folder rather than a copy in the batch folder,
  // so the split moves its candidates but keeps the original.
  auto split = smart::split_batch_pdf_pages(conn(), root(), kSection, kBatch, 0);
  ASSERT_TRUE(split) << split.error();
  EXPECT_EQ(split->front().source_file_name, "scan.pdf");
  EXPECT_TRUE(fs::exists(picked));

  // Nor a one-page PDF split at preparation, nor another batch's or file's working copy.
  testpdf::write_file(root() / "1_Схемы" / "_Входящие" / "one.pdf", pdf_with_pages(1));
  // With file index 0 the page file gets file number 1 and goes into the batch folder of the
  // section passed in, here 1_Схемы. Even a one-page PDF keeps its source.
  auto files =
      smart::split_pdf_into_page_files(root(), "1_Схемы", root() / "1_Схемы" / "_Входящие" / "one.pdf", kBatch, 0);
  ASSERT_TRUE(files) << files.error();
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ(files->front().stored_path, "1_Схемы/_Входящие/_smart/SB-000007/SB-000007_1_p01.pdf");
  EXPECT_EQ(files->front().source_file_name, "one.pdf");
  EXPECT_TRUE(fs::exists(root() / "1_Схемы" / "_Входящие" / "one.pdf"));

  testpdf::write_file(folder_ / "SB-000007_3_source.pdf", pdf_with_pages(2));
  // These candidates are on file index 1 but name the copy for file number 3. That copy is not
  // file 1's own working copy, so the split keeps it.
  candidate("SB-000007-pc0009", kBatch, 1, 1, kPrefix + "SB-000007_3_source.pdf");
  candidate("SB-000007-pc0010", kBatch, 1, 2, kPrefix + "SB-000007_3_source.pdf");
  ASSERT_TRUE(smart::split_batch_pdf_pages(conn(), root(), kSection, kBatch, 1));
  EXPECT_TRUE(fs::exists(folder_ / "SB-000007_3_source.pdf"));
}

TEST_F(SmartSplit, SplittingAPdfWithoutPagesWritesNothing) {
  testpdf::Builder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [] /Count 0 >>");
  fs::path source = root() / "empty.pdf";
  testpdf::write_file(source, b.build().bytes);
  // A PDF whose page tree has no kids gives an empty list, and not even the batch folder is
  // created.
  auto files = smart::split_pdf_into_page_files(root(), "2_Протоколы", source, "SB-000008", 0);
  ASSERT_TRUE(files) << files.error();
  EXPECT_TRUE(files->empty());
  EXPECT_FALSE(fs::exists(smart::smart_batch_folder(root(), "2_Протоколы", "SB-000008")));
}

}  // namespace
