/*
 * Reads word/document.xml out of a .docx with libzip, parses it with pugixml and edits its text in
 * place. Body paragraphs (text boxes and fallback copies skipped) are cut into segments: one per
 * w:t, plus markers for tabs and breaks. replace_in matches against the joined segment texts, and
 * replace_all writes back only the w:t nodes it changed. save_as copies the opened package and
 * swaps in the re-serialised story, so it needs a DocxText that open returned.
 */
#include "platform/office/docx_text.hpp"

#include <zip.h>

#include <sstream>
#include <vector>

#include <pugixml.hpp>

#include "common/io_error.hpp"

namespace platform::office {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStory = "word/document.xml";

// libzip's message for an error code from zip_open; the error object is initialised and finalised
// around the one call.
std::string zip_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

bool named(pugi::xml_node n, const char* name) { return std::string_view(n.name()) == name; }

// Subtrees that belong to other stories (text boxes) or repeat content (a fallback's copy).
bool other_story(pugi::xml_node n) { return named(n, "w:txbxContent") || named(n, "mc:Fallback"); }

// Visits the elements below `root` in document order without recursion; `enter` answers whether
// to go into an element's children.
template <class Enter>
void walk(pugi::xml_node root, Enter enter) {
  // Iterative pre-order walk, so a deeply nested story cannot exhaust the stack.
  pugi::xml_node n = root.first_child();
  while (n) {
    // Descends only into elements that `enter` accepts and that have children; text nodes and
    // refused elements are stepped over.
    bool down = n.type() == pugi::node_element && enter(n) && n.first_child();
    if (down) {
      n = n.first_child();
      continue;
    }
    while (n && n != root && !n.next_sibling()) n = n.parent();
    if (!n || n == root) break;
    n = n.next_sibling();
  }
}

struct Segment {
  // Only segments with a node can be written back.
  pugi::xml_node node;  // the w:t; empty for a tab or a break, which no replacement touches
  std::string text;
  bool changed = false;
};

std::vector<Segment> segments_of(pugi::xml_node paragraph) {
  std::vector<Segment> out;
  walk(paragraph, [&](pugi::xml_node n) {
    // Text inside a text box or an mc:Fallback is neither collected nor searched, so that copy is
    // left as it is.
    if (other_story(n)) return false;
    if (named(n, "w:t")) {
      // A w:t holds only text, so its children are not visited.
      out.push_back({n, n.text().get(), false});
      return false;
    }
    // Tabs and breaks take part in matching, so a search text containing "\t" or "\n" can match
    // across them; such a match is never replaced.
    if (named(n, "w:tab")) out.push_back({{}, "\t", false});
    if (named(n, "w:br") || named(n, "w:cr")) out.push_back({{}, "\n", false});
    return true;
  });
  return out;
}

std::vector<pugi::xml_node> paragraphs_of(const pugi::xml_document& doc) {
  std::vector<pugi::xml_node> out;
  pugi::xml_node body = doc.child("w:document").child("w:body");
  walk(body, [&](pugi::xml_node n) {
    if (other_story(n)) return false;
    // Paragraphs are not descended into here, so a w:p nested inside another paragraph's content
    // is reached only through segments_of of the outer one.
    if (named(n, "w:p")) {
      out.push_back(n);
      return false;
    }
    return true;
  });
  return out;
}

size_t replace_in(std::vector<Segment>& segs, std::string_view find, std::string_view replacement) {
  size_t count = 0;
  size_t from = 0;
  for (;;) {
    // The joined text is rebuilt after every replacement because segment lengths change. Example:
    // segments "Hel", "lo w", "orld" with find "lo wo" give full "Hello world", starts 0, 3, 7, at
    // 3, end 8.
    std::string full;
    std::vector<size_t> starts;
    for (const auto& s : segs) {
      starts.push_back(full.size());
      full += s.text;
    }
    size_t at = full.find(find, from);
    if (at == std::string::npos) return count;
    size_t end = at + find.size();
    size_t first = 0, last = 0;
    for (size_t i = 0; i < segs.size(); ++i) {
      // first is the segment holding the match's first byte and last the one holding its final
      // byte; segments with empty text never satisfy either test. In the example first is 1 and
      // last is 2.
      if (starts[i] <= at && at < starts[i] + segs[i].text.size()) first = i;
      if (starts[i] < end && end <= starts[i] + segs[i].text.size()) last = i;
    }
    bool editable = true;
    for (size_t i = first; i <= last; ++i) editable = editable && segs[i].node;
    // A match that touches a tab or break segment is skipped by moving one byte on, and the search
    // goes on.
    if (!editable) {
      from = at + 1;
      continue;
    }
    Segment& head = segs[first];
    std::string tail = first == last ? head.text.substr(end - starts[first]) : std::string();
    // The replacement goes into the head segment. In the example segs[1] becomes "X", segs[2]
    // keeps "rld" from offset 1, and the paragraph reads "HelXrld".
    head.text = head.text.substr(0, at - starts[first]) + std::string(replacement) + tail;
    head.changed = true;
    for (size_t i = first + 1; i <= last; ++i) {
      // Middle segments are emptied and the last keeps only what follows the match; they are
      // marked changed so their nodes are rewritten.
      segs[i].text = i == last ? segs[i].text.substr(end - starts[i]) : std::string();
      segs[i].changed = true;
    }
    // Searching resumes after the inserted text, so a replacement that contains `find` is not
    // matched again.
    from = at + replacement.size();
    ++count;
  }
}

}  // namespace

struct DocxText::Impl {
  fs::path file;
  pugi::xml_document doc;
};

DocxText::DocxText(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DocxText::DocxText(DocxText&&) noexcept = default;
DocxText& DocxText::operator=(DocxText&&) noexcept = default;
DocxText::~DocxText() = default;

common::Result<DocxText> DocxText::open(const fs::path& file) {
  int code = 0;
  zip_t* za = zip_open(file.c_str(), ZIP_RDONLY, &code);
  if (!za) return common::fail(zip_text(code));
  std::string xml;
  zip_stat_t st;
  zip_stat_init(&st);
  zip_file_t* entry = nullptr;
  // The entry must exist, report its size and open. If any of these fails, xml stays empty and the
  // file is reported as having no readable story.
  if (zip_stat(za, kStory, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && (entry = zip_fopen(za, kStory, 0))) {
    xml.resize(size_t(st.size));
    zip_int64_t got = zip_fread(entry, xml.data(), st.size);
    zip_fclose(entry);
    // A short read clears the buffer, so a partial part is never parsed.
    if (got != zip_int64_t(st.size)) xml.clear();
  }
  // Nothing was written, so the archive is closed by discarding it.
  zip_discard(za);
  if (xml.empty()) return common::fail("the package has no readable word/document.xml");
  auto impl = std::make_unique<Impl>();
  impl->file = file;
  auto parsed = impl->doc.load_buffer(xml.data(), xml.size(),
                                      pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata);
  if (!parsed) return common::fail(std::string("word/document.xml: ") + parsed.description());
  return DocxText(std::move(impl));
}

size_t DocxText::replace_all(std::string_view find, std::string_view replacement) {
  // An empty search text would match at every position, so it replaces nothing and answers 0.
  if (find.empty()) return 0;
  size_t count = 0;
  for (auto p : paragraphs_of(impl_->doc)) {
    auto segs = segments_of(p);
    count += replace_in(segs, find, replacement);
    for (auto& s : segs) {
      if (!s.changed) continue;
      s.node.text().set(s.text.c_str());
      // OOXML drops leading and trailing spaces of a w:t unless xml:space is "preserve", so every
      // rewritten node gets it when missing.
      if (!s.node.attribute("xml:space")) s.node.append_attribute("xml:space") = "preserve";
    }
  }
  return count;
}

std::string DocxText::text() const {
  std::string out;
  for (auto p : paragraphs_of(impl_->doc)) {
    for (const auto& s : segments_of(p)) out += s.text;
    out += '\n';
  }
  return out;
}

common::Status DocxText::save_as(const fs::path& output) const {
  std::error_code ec;
  // copy_options::none refuses an existing output, so nothing is ever overwritten. A false result
  // without an error code is reported as the file existing.
  if (!fs::copy_file(impl_->file, output, fs::copy_options::none, ec))
    return common::fail(ec ? common::io_error_text(ec.value()) : std::string("the file exists"));
  std::ostringstream xml;
  impl_->doc.save(xml, "", pugi::format_raw, pugi::encoding_utf8);
  const std::string bytes = xml.str();
  // Every later failure removes the partial copy before reporting, so a failed save leaves no file
  // at `output`.
  auto undo = [&](std::string why) {
    fs::remove(output, ec);
    return common::fail(std::move(why));
  };
  int code = 0;
  zip_t* za = zip_open(output.c_str(), 0, &code);
  if (!za) return undo(zip_text(code));
  zip_int64_t index = zip_name_locate(za, kStory, 0);
  // The buffer is not freed by libzip (last argument 0) and must stay alive until zip_close writes
  // it, which `bytes` does because it lives to the end of this function.
  zip_source_t* src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
  if (index < 0 || !src || zip_file_replace(za, zip_uint64_t(index), src, 0) != 0) {
    std::string why = zip_strerror(za);
    // On success zip_file_replace owns the source; on failure it is freed here.
    if (src) zip_source_free(src);
    zip_discard(za);
    return undo(why);
  }
  // zip_close writes the changed package. When it fails the handle is still open and is discarded.
  if (zip_close(za) != 0) {
    std::string why = zip_strerror(za);
    zip_discard(za);
    return undo(why);
  }
  return {};
}

}  // namespace platform::office
