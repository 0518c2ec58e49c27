// File preview and showing files through the program's command table, with a recording opener
// standing in for the desktop's file manager.
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/preview_file.hpp"
#include "app/state.hpp"
#include "common/base64.hpp"
#include "tests/app/catalogue_fixture.hpp"

namespace {

using namespace cattest;

class Files : public Catalogue {
 public:
  fs::path log = dir / "opener.log";

  void SetUp() override {
    Catalogue::SetUp();
    const fs::path script = dir / "opener.sh";
    testsupport::write_file(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + log.string() + ".tmp\"\nmv \"" +
                                        log.string() + ".tmp\" \"" + log.string() + "\"\n");
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("QUOBEL_OPENER", script.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("QUOBEL_OPENER"); }

  // What the opener was started with; the program does not wait for it, so the test does.
  std::string opened(int tries = 3000) {
    for (int i = 0; i < tries && !fs::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!fs::exists(log)) return "<not started>";
    std::string arg = testsupport::read_file(log);
    fs::remove(log);
    return arg;
  }
};

TEST_F(Files, PreviewByContentNotExtension) {
  struct Case {
    std::string name, bytes, prefix;
  };
  const std::vector<Case> cases = {
      {"really-png.pdf", kPngBytes, "data:image/png;base64,iVBORw0KGg"},
      {"photo.JPEG", "no signature", "data:image/jpeg;base64,"},
      {"scan.pdf", "%PDF-1.7\n", "data:application/pdf;base64,JVBERi0xLjcK"},
      {"notes.txt", "abc", "data:application/octet-stream;base64,YWJj"},
  };
  for (const auto& c : cases) {
    testsupport::write_file(root / "1_Схемы/_Входящие" / c.name, c.bytes);
    auto url = ok("read_file_preview", json{{"path", "1_Схемы/_Входящие/" + c.name}});
    EXPECT_EQ(url.get<std::string>().rfind(c.prefix, 0), 0u) << c.name << ": " << url;
  }
  testsupport::write_file(dir / "elsewhere.png", kPngBytes);
  EXPECT_EQ(ok("read_file_preview", json{{"path", (dir / "elsewhere.png").string()}})
                .get<std::string>()
                .rfind("data:image/png", 0),
            0u);
  EXPECT_EQ(error("read_file_preview", json{{"path", "missing.png"}}), "No such file or directory (os error 2)");
  EXPECT_EQ(error("read_file_preview", json{{"path", ""}}), "Is a directory (os error 21)");
  EXPECT_EQ(settle(), 0);
}

TEST_F(Files, ShowInFolderOpensTheHoldingFolder) {
  testsupport::write_file(root / "3_Материалы/_Входящие/a.png", kPngBytes);
  EXPECT_EQ(ok("show_in_folder", json{{"path", "3_Материалы/_Входящие/a.png"}}), nullptr);
  EXPECT_EQ(opened(), fs::canonical(root / "3_Материалы/_Входящие").string());
  EXPECT_EQ(ok("show_in_folder", json{{"path", (root / "3_Материалы").string()}}), nullptr);
  EXPECT_EQ(opened(), fs::canonical(root / "3_Материалы").string());
  EXPECT_EQ(ok("open_document_file", json{{"path", "3_Материалы/_Входящие/a.png"}}), nullptr);
  EXPECT_EQ(opened(), fs::canonical(root / "3_Материалы/_Входящие/a.png").string());
  EXPECT_EQ(settle(), 0);
}

TEST_F(Files, RefusalTexts) {
  for (const char* blank : {"", "   ", "\t\u3000"}) {
    EXPECT_EQ(error("show_in_folder", json{{"path", blank}}), "Path is empty");
    EXPECT_EQ(error("open_document_file", json{{"path", blank}}), "Path is empty");
  }
  const std::string missing = (root / "1_Схемы/нет.png").string();
  EXPECT_EQ(error("show_in_folder", json{{"path", "1_Схемы/нет.png"}}),
            "Файл не найден на диске: " + missing + ". Возможно, он был перемещён или удалён.");
  EXPECT_EQ(error("open_document_file", json{{"path", "1_Схемы/нет.png"}}), "File not found: " + missing);
  EXPECT_EQ(error("open_document_file", json{{"path", "1_Схемы"}}), "File not found: " + (root / "1_Схемы").string());
  // A leading blank is kept: the path is not absolute and is joined to the project.
  EXPECT_EQ(error("open_document_file", json{{"path", " /etc/hostname"}}),
            "File not found: " + (root / " /etc/hostname").string());
  EXPECT_EQ(opened(30), "<not started>");

  ::setenv("QUOBEL_OPENER", (dir / "no-such-opener").c_str(), 1);
  EXPECT_EQ(error("show_in_folder", json{{"path", "1_Схемы"}}), "No such file or directory (os error 2)");
  EXPECT_EQ(settle(), 0);
}

TEST_F(Files, MovedPageFileIsFoundAndItsRowsRepaired) {
  testsupport::write_file(root / "3_Материалы/M001/x.pdf", "%PDF-1.4\n");
  add_document(*this, "DOC-000001", "", {{"3_Материалы/_Входящие/x.pdf", true}});
  // The absolute form (as the page list answers it) names no row: the file is still found by its
  // name, but no row changes.
  const std::string absolute = (root / "3_Материалы/_Входящие/x.pdf").string();
  EXPECT_EQ(ok("show_in_folder", json{{"path", absolute}}), nullptr);
  EXPECT_EQ(opened(), fs::canonical(root / "3_Материалы/M001").string());
  EXPECT_EQ(scalar("SELECT stored_path FROM document_pages WHERE id = 'DOC-000001-p01'"),
            "3_Материалы/_Входящие/x.pdf");

  EXPECT_EQ(ok("open_document_file", json{{"path", "3_Материалы/_Входящие/x.pdf"}}), nullptr);
  EXPECT_EQ(opened(), fs::canonical(root / "3_Материалы/M001/x.pdf").string());
  EXPECT_EQ(scalar("SELECT stored_path FROM document_pages WHERE id = 'DOC-000001-p01'"), "3_Материалы/M001/x.pdf");
  EXPECT_EQ(settle(), 0);
}

// The whole of what a descriptor reads from its start.
std::string read_all(int fd) {
  std::string out;
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) return out;
    out.append(buffer, std::size_t(n));
    at += n;
  }
}

// The window's page takes a preview's file as its bytes: exactly the file the command would encode,
// of the type it would name; whatever the command refuses (or has no project for) is left to it, so
// the window shows its errors.
TEST_F(Files, TheWindowOpensTheFileTheCommandWouldEncode) {
  std::string large(3u << 20, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = char((i * 131 + i / 7) & 0xff);
  large.replace(0, 9, "%PDF-1.7\n");
  testsupport::write_file(root / "3_Материалы/_Входящие/scan.pdf", large);
  testsupport::write_file(root / "3_Материалы/_Входящие/photo.JPEG", "no signature");
  testsupport::write_file(dir / "elsewhere.png", kPngBytes);
  const fs::path fifo = dir / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(dir / "folder.png");
  // Larger than any preview, without taking the room.
  {
    testsupport::write_file(dir / "huge.pdf", "%PDF-1.7\n");
    fs::resize_file(dir / "huge.pdf", (std::uintmax_t{512} << 20) + 1);
  }
  struct Case {
    const char* what;
    std::string path;
    bool opened;  // else the command answers it
  };
  const std::vector<Case> cases = {
      {"a large PDF by its stored path", "3_Материалы/_Входящие/scan.pdf", true},
      {"a picture known by its extension", "3_Материалы/_Входящие/photo.JPEG", true},
      {"a file outside the project, as the command reads it", (dir / "elsewhere.png").string(), true},
      {"a missing file", "missing.png", false},
      {"the project folder", "", false},
      {"a folder", (dir / "folder.png").string(), false},
      {"a pipe, which must not hold the window", fifo.string(), false},
      {"a device", "/dev/zero", false},
      {"a file too large to preview", (dir / "huge.pdf").string(), false},
      {"a path with a NUL character", (dir / "elsewhere.png").string() + std::string(1, '\0'), false},
  };
  for (const auto& c : cases) {
    const json args = {{"path", c.path}};
    auto file = app::open_preview_file(commands.state(), args.dump());
    EXPECT_EQ(file.has_value(), c.opened) << c.what;
    if (file.has_value() != c.opened) continue;
    app::Reply reply = common::fail("none");
    commands.invoke("read_file_preview", args.dump(), [&](app::Reply r) { reply = std::move(r); });
    if (!file) {
      EXPECT_FALSE(reply) << c.what;
      continue;
    }
    ASSERT_TRUE(reply) << c.what << ": " << reply.error();
    const std::string url = json::parse(*reply).get<std::string>();
    const std::size_t comma = url.find(',');
    EXPECT_EQ(url.substr(0, comma), "data:" + file->mime() + ";base64") << c.what;
    const auto decoded = common::base64_decode(std::string_view(url).substr(comma + 1));
    ASSERT_TRUE(decoded) << c.what;
    EXPECT_EQ(file->size(), decoded->size()) << c.what;
    const int fd = file->release();
    EXPECT_TRUE(read_all(fd) == *decoded) << c.what;
    ::close(fd);
  }
  EXPECT_EQ(settle(), 0);
}

// Opening a pipe lets a writer waiting on it go on (and opening a device may set it going): what is
// no regular file is left to the command, which refuses it without opening it.
TEST_F(Files, TheWindowOpensNoPipe) {
  const fs::path fifo = dir / "scan.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
  EXPECT_FALSE(app::open_preview_file(commands.state(), json{{"path", fifo.string()}}.dump()));
  EXPECT_EQ(error("read_file_preview", json{{"path", fifo.string()}}), "Not a regular file: " + fifo.string());
  char events[4096];
  EXPECT_EQ(::read(watch, events, sizeof events), -1) << "the pipe was opened";
  ::close(watch);
}

TEST_F(Files, WithoutProject) {
  app::ExportWorker idle{[](const app::ExportJob&) {}};
  app::Commands fresh{[](const std::string&, const std::string&) {}, idle};
  for (const char* name : {"read_file_preview", "show_in_folder", "open_document_file"}) {
    app::Reply reply = common::fail("none");
    fresh.invoke(name, R"({"path":"a.png"})", [&](app::Reply r) { reply = std::move(r); });
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Project not initialized") << name;
  }
  EXPECT_FALSE(app::open_preview_file(fresh.state(), R"({"path":"a.png"})"));
}

}  // namespace
