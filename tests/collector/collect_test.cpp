/*
 * Tests collect_pdf from end to end. It lists a folder's files and turns each into pages: PDF
 * pages are copied, images are placed on a page, and Office files are exported through a hook. It
 * can pad each file with a blank to an even page count for duplex printing, and it replaces the
 * earlier output only when everything succeeded. Recorder supplies the hooks, keeping every
 * progress event and export request and answering each export with a one-page PDF. The tests check
 * page counts, sizes and colours, the exact bytes for one image, failure messages, removal of
 * folders left by killed runs, and the single-run claim.
 */
#include "core/collector/collect.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <iterator>
#include <mutex>

#include "core/collector/single_run.hpp"
#include "tests/collector/collector_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace collectortest;
using collector::CollectHooks;
using collector::CollectProgress;
using collector::CollectRequest;
using testsupport::TempDir;
using testsupport::write_file;

// The hooks capture this, so the Recorder must outlive the collect_pdf call that uses them.
struct Recorder {
  std::vector<CollectProgress> events;
  std::vector<std::tuple<fs::path, fs::path, size_t, collector::OfficeKind>> exports;
  // The stand-in for Office: a PDF of one page per kind, or a failure for names with "fail".
  CollectHooks hooks() {
    CollectHooks h;
    h.progress = [this](const CollectProgress& p) { events.push_back(p); };
    // Each export is written into the run's temporary folder under its index, so two exports never
    // share a file; Word gives a blue page and any other kind a green one.
    h.office = [this](const fs::path& file, const fs::path& temp, size_t index,
                      collector::OfficeKind kind) -> collector::Outcome<fs::path> {
      exports.emplace_back(file, temp, index, kind);
      if (file.filename().string().find("fail") != std::string::npos) {
        // The message ends in a path inside the run's temporary folder, which differs from run to
        // run, so tests match only its prefix.
        return collector::failure("Office не создал PDF: " + (temp / "office-x.pdf").string());
      }
      fs::path pdf = temp / ("office-" + std::to_string(index) + ".pdf");
      write_file(pdf, pdf_of_colours({kind == collector::OfficeKind::Word ? kBlue : kGreen}));
      return pdf;
    };
    return h;
  }
};

// Formats an event as done/total current, for example 1/6 1.pdf.
std::string progress_line(const CollectProgress& p) {
  return std::to_string(p.done) + "/" + std::to_string(p.total) + " " + p.current;
}

TEST(Collect, AFolderInNaturalOrderWithDuplexBlanks) {
  TempDir dir;
  const fs::path f = dir / "Сборка";
  write_file(f / "10.pdf", pdf_of_colours({kRed, kGreen, kBlue}));      // 3 pages: a blank follows
  write_file(f / "2.pdf", pdf_of_colours({kGreen, kRed}));              // 2 pages: none
  write_file(f / "1.pdf", pdf_of({{kBlue, "[0 0 612 792]"}}));          // US letter: letter blank
  write_file(f / "sub" / "a.pdf", pdf_with_inherited_resources(kRed));  // size from its tree
  make_image(f / "3.png", "-size 60x40 xc:red");                        // image: A4 blank
  write_file(f / "readme.txt", "nothing to print");
  fs::path plain = dir / "plain.pdf";
  write_file(plain, pdf_of_colours({kGreen}));
  // qpdf rewrites the plain PDF with object streams, so b.pdf checks that pages stored that way
  // are read as well.
  ASSERT_EQ(run("qpdf --object-streams=generate " + quoted(plain) + " " + quoted(f / "sub" / "b.pdf")), 0);

  Recorder r;
  // Duplex on, default output name.
  auto result = collector::collect_pdf(CollectRequest{f.string(), true, std::nullopt}, r.hooks());
  ASSERT_TRUE(result) << result.error().message << " / " << result.error().cause;
  EXPECT_EQ(result->output_path, (f / "Сборка.pdf").string());
  // Six files: readme.txt has no signature and is left out.
  EXPECT_EQ(result->file_count, 6u);
  // 1+1, 2, 1+1, 3+1, 1+1, 1+1
  EXPECT_EQ(result->page_count, 14u);
  EXPECT_EQ(collector::collect_result_json(*result),
            "{\"outputPath\":\"" + (f / "Сборка.pdf").string() + "\",\"pageCount\":14,\"fileCount\":6}");

  std::vector<std::string> lines;
  for (const auto& e : r.events) lines.push_back(progress_line(e));
  // The opening event is 0/total, before any file is read; after it comes one event per file in
  // natural order, subfolder files last, each naming only the file.
  EXPECT_EQ(lines, (std::vector<std::string>{"0/6 Подготовка", "1/6 1.pdf", "2/6 2.pdf", "3/6 3.png", "4/6 10.pdf",
                                             "5/6 a.pdf", "6/6 b.pdf"}));
  EXPECT_EQ(collector::collect_progress_json(r.events[1]), "{\"done\":1,\"total\":6,\"current\":\"1.pdf\"}");

  const fs::path out = f / "Сборка.pdf";
  EXPECT_TRUE(qpdf_check(out));
  // In order: 1.pdf and its letter blank; 2.pdf's two squares; the image on A4 with an A4 blank;
  // 10.pdf's three squares and a square blank; a.pdf at 300 × 300 with its blank; b.pdf and its
  // blank.
  const std::string a4 = "595.276 x 841.89", letter = "612 x 792", square = "200 x 200", blank_fallback = "595 x 842";
  EXPECT_EQ(page_sizes(out), (std::vector<std::string>{letter, letter, square, square, a4, a4, square, square, square,
                                                       square, "300 x 300", blank_fallback, square, square}))
      << "the inherited-size page's blank is 595 × 842, since its own box is missing";
  // Blanks read as white; every other page carries its file's colours in order.
  const std::vector<Rgb> colours = {kBlue,  kWhite, kGreen, kRed, kRed,   kWhite, kRed,
                                    kGreen, kBlue,  kWhite, kRed, kWhite, kGreen, kWhite};
  ASSERT_EQ(page_sizes(out).size(), colours.size());
  for (size_t i = 0; i < colours.size(); ++i) {
    auto c = page_colour(out, static_cast<int>(i) + 1);
    EXPECT_TRUE(c) << "page " << i + 1;
    if (c) {
      EXPECT_TRUE(near(*c, colours[i])) << "page " << i + 1;
    }
  }
  // No Office file is in this folder, so the exporter is never called.
  EXPECT_TRUE(r.exports.empty());
}

// A page list may name objects that are no pages; only the pages count, also for the duplex
// blank, so the image after a one-page PDF still starts a sheet of its own.
TEST(Collect, EntriesOfThePageListThatAreNoPagesAreNotCounted) {
  struct Case {
    const char* what;
    std::string other;  // the entry beside the page (object 4) in the page list
  };
  const Case cases[] = {
      {"an integer", "7"},
      {"a stream", "5 0 R"},
      {"a missing object", "9 0 R"},
  };
  for (const auto& c : cases) {
    for (bool duplex : {false, true}) {
      const std::string what = std::string(c.what) + (duplex ? ", duplex" : "");
      TempDir dir;
      const fs::path f = dir / "f";
      testpdf::Builder b;
      b.add("<< /Type /Catalog /Pages 2 0 R >>");
      // The page list names two kids with /Count 2, but only object 4 is a page. 5 0 R is the
      // stream below, and 9 0 R names no object at all.
      b.add("<< /Type /Pages /Kids [4 0 R " + c.other + "] /Count 2 >>");
      b.add(testpdf::stream_body(fill(kGreen)));
      b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R >>");
      b.add(testpdf::stream_body("0 0 m"));
      write_file(f / "1.pdf", b.build().bytes);
      // With one page counted, 1.pdf is odd and gets a blank in duplex, so the image starts a new
      // sheet: four pages, not three.
      make_image(f / "2.png", "-size 60x40 xc:blue");

      Recorder r;
      auto result = collector::collect_pdf(CollectRequest{f.string(), duplex, std::nullopt}, r.hooks());
      ASSERT_TRUE(result) << what << ": " << result.error().message;
      const fs::path out = f / "f.pdf";
      EXPECT_TRUE(qpdf_check(out)) << what;
      const std::vector<Rgb> colours =
          duplex ? std::vector<Rgb>{kGreen, kWhite, kBlue, kWhite} : std::vector<Rgb>{kGreen, kBlue};
      EXPECT_EQ(result->page_count, colours.size()) << what;
      ASSERT_EQ(page_sizes(out).size(), colours.size()) << what;
      for (size_t i = 0; i < colours.size(); ++i) {
        auto colour = page_colour(out, static_cast<int>(i) + 1);
        EXPECT_TRUE(colour && near(*colour, colours[i])) << what << ", page " << i + 1;
      }
    }
  }
}

TEST(Collect, OfficeFilesGoThroughTheExporterWithTheirPositionInTheCollection) {
  TempDir dir;
  const fs::path f = dir / "f";
  write_file(f / "1.pdf", pdf_of_colours({kRed}));
  write_file(f / "2.docx", "word");
  write_file(f / "3.xlsx", "excel");
  make_image(f / "4.png", "-size 10x10 xc:red");
  fs::rename(f / "4.png", f / "4.docx");  // really an image: placed, never exported
  Recorder r;
  // Output name out, so the result is out.pdf inside the folder.
  auto result = collector::collect_pdf(CollectRequest{f.string(), false, std::string("out")}, r.hooks());
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(r.exports.size(), 2u);
  EXPECT_EQ(std::get<0>(r.exports[0]), f / "2.docx");
  // The index is the file's place among all collected files, counting from zero: 1.pdf is 0,
  // 2.docx 1, 3.xlsx 2.
  EXPECT_EQ(std::get<2>(r.exports[0]), 1u);
  EXPECT_EQ(std::get<3>(r.exports[0]), collector::OfficeKind::Word);
  EXPECT_EQ(std::get<2>(r.exports[1]), 2u);
  EXPECT_EQ(std::get<3>(r.exports[1]), collector::OfficeKind::Excel);
  // One page each: the red PDF, the two exports and the renamed image.
  EXPECT_EQ(result->page_count, 4u);
  // The run's temporary folder is gone afterwards.
  EXPECT_FALSE(fs::exists(std::get<1>(r.exports[0])));
  // Pages 2 and 3 are the exports: blue for Word, green for Excel.
  EXPECT_TRUE(near(*page_colour(f / "out.pdf", 2), kBlue));
  EXPECT_TRUE(near(*page_colour(f / "out.pdf", 3), kGreen));
}

TEST(Collect, OneImageGivesExactlyTheseBytes) {
  TempDir dir;
  const fs::path f = dir / "f";
  make_image(f / "photo.png", "-size 4000x3000 xc:red");
  for (bool duplex : {false, true}) {
    Recorder r;
    auto result = collector::collect_pdf(CollectRequest{f.string(), duplex, std::nullopt}, r.hooks());
    ASSERT_TRUE(result) << result.error().message;
    const std::string file = testsupport::read_file(f / "f.pdf");
    // Object 1 is the page tree, 2 the image, 3 its drawing and 4 the page; in duplex an empty
    // stream 5 and a blank page 6 follow. The catalog comes last.
    const std::string head = "%PDF-1.5\n1 0 obj\n<</Type /Pages /Kids [4 0 R" + std::string(duplex ? " 6 0 R" : "") +
                             "] /Count " + (duplex ? "2" : "1") + ">>\nendobj\n";
    ASSERT_EQ(file.substr(0, head.size()), head);
    const std::string image_head =
        "2 0 obj\n<</Type /XObject /Subtype /Image /Width 4000 /Height 3000 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Filter /DCTDecode /Length ";
    ASSERT_EQ(file.substr(head.size(), image_head.size()), image_head);
    size_t length_at = head.size() + image_head.size();
    // The JPEG bytes are taken from the output itself through the /Length found there; only their
    // start and end markers are checked.
    size_t length = std::stoul(file.substr(length_at, 12));
    const std::string data_intro = std::to_string(length) + ">>\nstream\n";
    const std::string jpeg = file.substr(length_at + data_intro.size(), length);
    EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");

    std::string expected = head;
    // offsets is indexed by object number; offsets[0] is never read, and offsets[1] = 9, the
    // length of the %PDF-1.5 line, is where object 1 starts.
    std::vector<size_t> offsets = {0, 9};
    auto object = [&](const std::string& text) {
      offsets.push_back(expected.size());
      expected += text;
    };
    object(image_head + data_intro + jpeg + "\nendstream\nendobj\n");
    // The 4000 × 3000 image is scaled into A4 with 24 pt on each side: 595.2756 − 48 = 547.2756
    // wide, 3/4 of that = 410.4567 high, and centred vertically at (841.8898 − 410.4567) / 2 =
    // 215.71654.
    const std::string drawing = "q\n547.2756 0 0 410.4567 24 215.71654 cm\n/Im2 Do\nQ\n";
    object("3 0 obj\n<</Length " + std::to_string(drawing.size()) + ">>\nstream\n" + drawing + "\nendstream\nendobj\n");
    object(
        "4 0 obj\n<</Type /Page /MediaBox [0 0 595.2756 841.8898] /Contents 3 0 R /Resources <</XObject <</Im2 2 "
        "0 R>>>> /Parent 1 0 R>>\nendobj\n");
    uint32_t catalog = 5;
    if (duplex) {
      object("5 0 obj\n<</Length 0>>\nstream\n\nendstream\nendobj\n");
      object(
          "6 0 obj\n<</Type /Page /MediaBox [0 0 595.2756 841.8898] /Contents 5 0 R /Resources <<>> /Parent 1 0 "
          "R>>\nendobj\n");
      catalog = 7;
    }
    object(std::to_string(catalog) + " 0 obj\n<</Type /Catalog /Pages 1 0 R>>\nendobj\n");
    // The cross-reference stream is the object after the catalog; its offset, pushed next, is what
    // startxref gives.
    const uint32_t xref = catalog + 1;
    offsets.push_back(expected.size());
    std::string entries;
    // Each entry is 7 bytes to match /W [1 4 2]: type, a 4-byte big-endian offset, and a 2-byte
    // generation.
    auto entry = [&](int type, uint32_t offset, uint16_t gen) {
      entries += static_cast<char>(type);
      for (int s = 24; s >= 0; s -= 8) entries += static_cast<char>((offset >> s) & 0xFF);
      entries += static_cast<char>(gen >> 8);
      entries += static_cast<char>(gen & 0xFF);
    };
    // Entry 0 heads the free list with generation 65535, as PDF requires.
    entry(0, 0, 0xFFFF);
    for (size_t i = 1; i < offsets.size(); ++i) entry(1, static_cast<uint32_t>(offsets[i]), 0);
    expected += std::to_string(xref) + " 0 obj\n<</Root " + std::to_string(catalog) + " 0 R /Type /XRef /Size " +
                std::to_string(xref + 1) + " /W [1 4 2] /Index [0 " + std::to_string(xref + 1) + "] /Length " +
                std::to_string(entries.size()) + ">>\nstream\n" + entries + "\nendstream\nendobj\n";
    expected += "\nstartxref\n" + std::to_string(offsets.back()) + "\n%%EOF";
    EXPECT_EQ(file, expected) << "duplex " << duplex;
    EXPECT_TRUE(qpdf_check(f / "f.pdf"));
  }
}

// Every failure answers one text and leaves an earlier output as it was.
TEST(Collect, FailuresKeepTheEarlierOutput) {
  TempDir dir;
  const fs::path f = dir / "f";
  write_file(f / "1.pdf", pdf_of_colours({kRed}));
  Recorder first;
  ASSERT_TRUE(collector::collect_pdf(CollectRequest{f.string(), false, std::nullopt}, first.hooks()));
  const std::string earlier = testsupport::read_file(f / "f.pdf");

  struct Case {
    std::string name, file, bytes, message;
    size_t events;  // progress events before the failure
  };
  const std::string bad_pdf = (f / "2.pdf").string(), bad_png = (f / "2.png").string();
  // Each bad file comes after 1.pdf, so a run reports the opening event and 1.pdf's event and
  // fails before reporting the bad one. The ~$ name is an Office owner file that the Recorder's
  // exporter fails, since it contains fail.
  const Case cases[] = {
      {"unreadable PDF", "2.pdf", "not a pdf", "не удалось открыть PDF: " + bad_pdf, 2},
      {"unreadable image", "2.png", "not an image", "не удалось открыть изображение: " + bad_png, 2},
      {"text that looks like a bitmap", "2.txt", "BM but nothing more",
       "не удалось открыть изображение: " + (f / "2.txt").string(), 2},
      {"failed export of an owner file", "~$fail2.docx", "owner file", "Office не создал PDF: ", 2},
  };
  for (const auto& c : cases) {
    write_file(f / c.file, c.bytes);
    Recorder r;
    auto result = collector::collect_pdf(CollectRequest{f.string(), true, std::nullopt}, r.hooks());
    EXPECT_FALSE(result) << c.name;
    if (!result) {
      EXPECT_EQ(result.error().message.substr(0, c.message.size()), c.message) << c.name;
    }
    EXPECT_EQ(r.events.size(), c.events) << c.name;
    // Every failure leaves the earlier f.pdf byte for byte.
    EXPECT_EQ(testsupport::read_file(f / "f.pdf"), earlier) << c.name;
    fs::remove(f / c.file);
  }
  Recorder r;
  auto missing = collector::collect_pdf(CollectRequest{(dir / "нет").string(), false, std::nullopt}, r.hooks());
  // A missing path and a file given as a folder get the same message.
  EXPECT_EQ(missing.error().message, "Папка не найдена: " + (dir / "нет").string());
  auto file_as_folder = collector::collect_pdf(CollectRequest{(f / "1.pdf").string(), false, std::nullopt}, r.hooks());
  EXPECT_EQ(file_as_folder.error().message, "Папка не найдена: " + (f / "1.pdf").string());
  write_file(dir / "texts" / "a.txt", "a");
  write_file(dir / "texts" / "b.md", "b");
  auto nothing = collector::collect_pdf(CollectRequest{(dir / "texts").string(), false, std::nullopt}, r.hooks());
  EXPECT_EQ(nothing.error().message, "В папке нет поддерживаемых файлов: " + (dir / "texts").string());
  // A folder of unsupported files also fails before any progress event, so all three calls leave
  // r.events empty.
  EXPECT_TRUE(r.events.empty());

  // The encoder refuses an image too wide for JPEG: its own text, and still nothing written.
  std::string bmp = "BM";
  // Appends a 32-bit value in little-endian order, the byte order of BMP headers.
  auto le32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  for (uint32_t v : {54u + 210000u, 0u, 54u, 40u, 70000u, 1u}) le32(v);
  bmp += std::string("\1\0\x18\0", 4);
  for (uint32_t v : {0u, 210000u, 2835u, 2835u, 0u, 0u}) le32(v);
  bmp += std::string(210000, '\0');
  write_file(f / "wide.bmp", bmp);
  Recorder wide;
  auto refused = collector::collect_pdf(CollectRequest{f.string(), false, std::nullopt}, wide.hooks());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message.rfind("кодировщик JPEG", 0), 0u) << refused.error().message;
  EXPECT_EQ(testsupport::read_file(f / "f.pdf"), earlier);
  // No temporary file of the save is left beside the output.
  size_t entries = 0;
  // Only regular files count, so a leftover temporary or partial save would show up here.
  for (const auto& e : fs::directory_iterator(f)) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 3u);  // 1.pdf, wide.bmp, f.pdf
}

// Each output form gets its own folder dir/N/Акты holding a two-page PDF and an empty sub folder.
TEST(Collect, ASecondRunReplacesTheFirstInsteadOfMergingIt) {
  TempDir dir;
  int folder = 0;
  for (std::optional<std::string> output : {std::optional<std::string>(), std::optional<std::string>(" Итог.PDF "),
                                            std::optional<std::string>("sub/x"), std::optional<std::string>("abs")}) {
    const fs::path f = dir / std::to_string(++folder) / "Акты";
    write_file(f / "a.pdf", pdf_of_colours({kRed, kGreen}));
    fs::create_directories(f / "sub");
    // The abs case becomes an absolute path to abs.pdf inside the folder itself, which must still
    // be recognised as the output.
    if (output == "abs") output.emplace((f / "abs").string() + ".pdf");
    for (int run = 0; run < 2; ++run) {
      Recorder r;
      auto result = collector::collect_pdf(CollectRequest{f.string(), false, output}, r.hooks());
      ASSERT_TRUE(result) << result.error().message;
      // Two pages on the second run as well: a gathered earlier output would make four.
      EXPECT_EQ(result->page_count, 2u) << (output ? *output : "default") << " run " << run;
    }
  }
  EXPECT_TRUE(fs::exists(dir / "1" / "Акты" / "Акты.pdf"));
  EXPECT_TRUE(fs::exists(dir / "2" / "Акты" / "Итог.pdf"));
  EXPECT_TRUE(fs::exists(dir / "3" / "Акты" / "sub" / "x.pdf"));
  EXPECT_TRUE(fs::exists(dir / "4" / "Акты" / "abs.pdf"));
}

// A killed run leaves its temporary folder; the next run removes those whose process is gone
// and whose lock nobody holds, and nothing else of the shared temporary folder.
TEST(Collect, TheNextRunRemovesWhatKilledRunsLeft) {
  TempDir dir;
  const fs::path tmp = dir / "tmp";
  fs::create_directory(tmp);
  // The child exits at once and is reaped, giving a process id known to be gone.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  // Folder names follow zt-collect-<pid>-<suffix>; dead uses the reaped id, live this process's
  // own.
  const std::string dead = "zt-collect-" + std::to_string(gone) + "-";
  const std::string live = "zt-collect-" + std::to_string(getpid()) + "-";
  int held = -1;
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;  // given the entry's path
    bool stays;
    bool needs_root = false;
  };
  auto spool = [](const fs::path& p) { write_file(p / "collected.spool", "%PDF-1.5 spooled"); };
  const Case cases[] = {
      {dead + "a1b2c3", spool, false},
      {dead + "unlock",
       [&](const fs::path& p) {
         spool(p);
         write_file(p / "lock", "");
       },
       false},
      {dead + "locked",  // a run of another pid namespace, still at work
       [&](const fs::path& p) {
         spool(p);
         write_file(p / "lock", "");
         // The descriptor stays open with an exclusive lock until after the run, so the run finds
         // the lock held.
         held = ::open((p / "lock").c_str(), O_RDWR);
         ASSERT_EQ(::flock(held, LOCK_EX), 0);
       },
       true},
      {live + "a1b2c3", spool, true},
      {".tmpA1b2C3", spool, true},  // another program's
      {"zt-collect-x-a1b2c3", spool, true},
      {dead + "link",
       [&](const fs::path& p) {
         // The entry is a link to a folder outside tmp; the link must stay and the folder's file
         // must stay untouched.
         spool(dir / "victim");
         fs::create_directory_symlink(dir / "victim", p);
       },
       true},
      {dead + "others",
       [&](const fs::path& p) {
         spool(p);
         // Given to another user, the folder must be left in place.
         ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
       },
       true, true},
  };
  for (const auto& c : cases) {
    if (c.needs_root && ::geteuid() != 0) continue;  // only root can give a folder away
    c.make(tmp / c.name);
  }
  write_file(dir / "f" / "a.pdf", pdf_of_colours({kRed}));
  const char* saved = std::getenv("TMPDIR");
  const std::string saved_text = saved ? saved : "";
  // TMPDIR points at tmp only for this run and is restored afterwards, whether or not it was set.
  setenv("TMPDIR", tmp.c_str(), 1);
  // Empty hooks: a single PDF needs neither progress nor an exporter.
  auto result = collector::collect_pdf(CollectRequest{(dir / "f").string(), false, std::nullopt}, {});
  if (saved) setenv("TMPDIR", saved_text.c_str(), 1);
  else unsetenv("TMPDIR");
  ASSERT_TRUE(result) << result.error().message;
  // Released only after the run, so the lock was held for the whole run.
  if (held >= 0) ::close(held);
  size_t left = 0;
  for (const auto& c : cases) {
    if (c.needs_root && ::geteuid() != 0) continue;
    EXPECT_EQ(fs::exists(fs::symlink_status(tmp / c.name)), c.stays) << c.name;
    left += c.stays;
  }
  EXPECT_EQ(testsupport::read_file(dir / "victim" / "collected.spool"), "%PDF-1.5 spooled");
  // The run's own folder went with it.
  EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(tmp), fs::directory_iterator())), left);
}

TEST(Collect, OnlyOneRunAtATime) {
  collector::SingleRun single;
  // The claim holds the run until the object holding it is destroyed; moving it into an inner
  // scope and letting that end releases it.
  auto first = single.try_claim();
  EXPECT_TRUE(first);
  // A second claim fails while the first is alive.
  EXPECT_FALSE(single.try_claim());
  { auto moved = std::move(first); }
  EXPECT_TRUE(single.try_claim());
}

}  // namespace

namespace {

// A save that fails part way (here: the file size limit is hit while the output is written)
// leaves the earlier output whole and no partial file beside it.
TEST(Collect, ASaveThatFailsPartWayKeepsTheEarlierOutput) {
  TempDir dir;
  const fs::path f = dir / "f";
  write_file(f / "a.pdf", pdf_of_colours({kRed, kGreen, kBlue}));
  Recorder probe;
  // A first run to probe.pdf outside the folder measures the full output size.
  auto sized = collector::collect_pdf(CollectRequest{f.string(), false, (dir / "probe").string()}, probe.hooks());
  ASSERT_TRUE(sized);
  const auto full = fs::file_size(dir / "probe.pdf");
  // f.pdf is the default output name, so it is left out of the collection and only its content is
  // checked afterwards.
  write_file(f / "f.pdf", "the earlier output");

  pid_t pid = fork();
  if (pid == 0) {
    // Room for the spool, not for the whole document.
    signal(SIGXFSZ, SIG_IGN);
    // A limit 40 bytes under the full size lets the save start and fail near its end.
    rlimit limit{full - 40, full - 40};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto result = collector::collect_pdf(CollectRequest{f.string(), false, std::nullopt}, {});
    // The exit code carries the result: 0 only for the expected error text.
    _exit(!result && result.error().message == "File too large (os error 27)" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(testsupport::read_file(f / "f.pdf"), "the earlier output");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(f)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // Only the input and the untouched earlier output remain.
  EXPECT_EQ(names, (std::vector<std::string>{"a.pdf", "f.pdf"}));
}

}  // namespace
