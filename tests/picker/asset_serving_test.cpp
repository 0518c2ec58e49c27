/*
 * Tests lookup and serving of brotli-packed web assets. PackedTable compresses content with the
 * brotli encoder, or stores raw bytes, and keeps paths and bytes in lists so the views held by
 * each Asset stay valid as entries are added. look_up_asset unpacks one exact path. serve_asset
 * turns a request into bytes and a MIME type, falling back to the index page.
 */
#include "picker/assets/asset_serving.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <list>

namespace {

// A table of packed files, the way the build embeds them.
class PackedTable {
 public:
  void add(std::string path, std::string_view content) {
    // The buffer is the encoder's worst-case size plus slack; on success BrotliEncoderCompress
    // writes the real length into size, which then trims it.
    std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
    size_t size = out.size();
    ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                      reinterpret_cast<const uint8_t*>(content.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    add_raw(std::move(path), std::move(out));
  }
  void add_raw(std::string path, std::string bytes) {
    paths_.push_back(std::move(path));
    bytes_.push_back(std::move(bytes));
    files_.push_back({paths_.back(), bytes_.back()});
  }
  // The table only views this object's strings, so it must not outlive it.
  shell::AssetTable table() const { return shell::AssetTable(files_); }

 private:
  std::list<std::string> paths_, bytes_;  // stable addresses for the views
  std::vector<shell::Asset> files_;
};

TEST(AssetServing, LookUpUnpacksExactKeysOnly) {
  PackedTable packed;
  std::string big(300000, 'x');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = char('a' + i % 26);
  packed.add("/index.html", "<html>страница</html>");
  packed.add("/assets/pdf.worker-1.mjs", big);
  // These bytes are stored uncompressed, so unpacking fails and lookup gives nothing, as it does
  // for a stream cut in half below. Keys also match exactly, case included.
  packed.add_raw("/broken.js", "\x1b\x00\x01garbage");
  auto table = packed.table();
  EXPECT_EQ(picker::look_up_asset(table, "/index.html"), "<html>страница</html>");
  EXPECT_EQ(picker::look_up_asset(table, "/assets/pdf.worker-1.mjs"), big);
  EXPECT_FALSE(picker::look_up_asset(table, "/INDEX.html"));
  EXPECT_FALSE(picker::look_up_asset(table, "/broken.js"));
  PackedTable cut;
  cut.add("/a.js", big);
  std::string whole(cut.table().files()[0].bytes);
  cut.add_raw("/cut.js", whole.substr(0, whole.size() / 2));
  EXPECT_FALSE(picker::look_up_asset(cut.table(), "/cut.js"));
}

// A path with no extension is tried with .html added, so /about gives about.html. The root,
// directories, other case and unknown paths get the index page. The MIME type follows the
// requested extension, so a stale .js name gets the JavaScript type over the index body, and an
// unknown extension counts as HTML.
TEST(AssetServing, RequestsFallBackToThePageShell) {
  PackedTable packed;
  packed.add("/index.html", "<!doctype html>shell");
  packed.add("/assets/index-AB12.js", "export {}");
  packed.add("/assets/index-CD34.css", "body{}");
  packed.add("/assets/pdf.worker-EF56.mjs", "worker");
  packed.add("/about.html", "about");
  packed.add("/icon.png", "\x89PNG\r\n\x1a\nrest");
  auto table = packed.table();
  struct Case {
    std::string request;
    std::string content;
    std::string type;
  } cases[] = {
      {"/", "<!doctype html>shell", "text/html; charset=utf-8"},
      {"", "<!doctype html>shell", "text/html; charset=utf-8"},
      {"/index.html", "<!doctype html>shell", "text/html; charset=utf-8"},
      {"/index", "<!doctype html>shell", "text/html; charset=utf-8"},
      {"/assets/", "<!doctype html>shell", "text/html; charset=utf-8"},
      {"/about", "about", "text/html; charset=utf-8"},
      {"/assets/index-AB12.js", "export {}", "text/javascript; charset=utf-8"},
      {"/assets/index-CD34.css", "body{}", "text/css; charset=utf-8"},
      {"/assets/pdf.worker-EF56.mjs", "worker", "text/javascript; charset=utf-8"},
      {"/assets/index-OLD0.js", "<!doctype html>shell", "text/javascript; charset=utf-8"},  // typed by its path
      {"/Index.html", "<!doctype html>shell", "text/html; charset=utf-8"},
      {"/icon.png", "\x89PNG\r\n\x1a\nrest", "image/png"},
      {"/unknown.xyz", "<!doctype html>shell", "text/html; charset=utf-8"},
  };
  for (const auto& c : cases) {
    auto served = picker::serve_asset(table, c.request);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->bytes, c.content) << c.request;
    EXPECT_EQ(served->mime_type, c.type) << c.request;
  }
  // With no index page there is nothing to fall back to.
  EXPECT_FALSE(picker::serve_asset(PackedTable().table(), "/"));
}

}  // namespace
