#include "core/pdf/page_tree.hpp"

#include <fmt/format.h>

#include <set>
#include <stdexcept>
#include <vector>

#include <qpdf/Pipeline.hh>

namespace pdf {

namespace {

// Deep enough for any tree a producer makes (they are a few levels deep); the PDF library walks
// the tree recursively, so depth is what bounds its stack.
constexpr size_t kMaxTreeDepth = 256;
// The fewest bytes a file spends on one page of its own: a page dictionary alone is longer.
constexpr uint64_t kMinBytesPerPage = 16;

struct Level {
  QPDFObjectHandle node;
  QPDFObjectHandle kids;
  int next = 0;
  std::vector<QPDFObjectHandle> kept{};  // the kids that stay, written back once when any went
  int64_t pages = 0;
  bool changed = false;
};

// Counts decoded bytes and stops the decoding once they pass the limit.
class Bounded : public Pipeline {
 public:
  explicit Bounded(uint64_t limit) : Pipeline("content size", nullptr), left_(limit) {}
  void write(unsigned char const*, size_t len) override {
    if (len > left_) {
      over_ = true;
      throw std::length_error("content larger than the limit");
    }
    left_ -= len;
  }
  void finish() override {}
  bool over() const { return over_; }

 private:
  uint64_t left_;
  bool over_ = false;
};

}  // namespace

void settle_page_tree(QPDF& q, uint64_t file_size) {
  QPDFObjectHandle root = q.getRoot().getKey("/Pages");
  if (!root.isDictionary()) return;  // the library answers for a missing tree itself
  const uint64_t most_pages = std::max<uint64_t>(1, file_size / kMinBytesPerPage);
  std::set<QPDFObjGen> seen;
  if (root.isIndirect()) seen.insert(root.getObjGen());
  uint64_t pages = 0;
  std::vector<Level> levels;
  levels.push_back({root, root.getKey("/Kids")});
  while (!levels.empty()) {
    Level& level = levels.back();
    if (!level.kids.isArray() || level.next >= level.kids.getArrayNItems()) {
      Level done = std::move(levels.back());
      levels.pop_back();
      if (done.changed) {
        if (done.kids.isArray()) done.node.replaceKey("/Kids", QPDFObjectHandle::newArray(done.kept));
        done.node.replaceKey("/Count", QPDFObjectHandle::newInteger(done.pages));
      }
      if (!levels.empty()) {
        levels.back().pages += done.pages;
        levels.back().changed = levels.back().changed || done.changed;
      }
      continue;
    }
    QPDFObjectHandle kid = level.kids.getArrayItem(level.next++);
    if (kid.isIndirect() && !seen.insert(kid.getObjGen()).second) {
      level.changed = true;
      continue;
    }
    level.kept.push_back(kid);
    // As the library tells nodes from pages: a kid with kids of its own is a node.
    if (kid.isDictionary() && kid.hasKey("/Kids")) {
      if (levels.size() >= kMaxTreeDepth)
        throw std::runtime_error(fmt::format("page tree nested deeper than {} levels", kMaxTreeDepth));
      levels.push_back({kid, kid.getKey("/Kids")});
      continue;
    }
    ++level.pages;
    if (++pages > most_pages)
      throw std::runtime_error(fmt::format("page tree names more pages than a file of {} bytes holds", file_size));
  }
}

void keep_filtered_streams(QPDF& q) {
  for (auto& object : q.getAllObjects()) {
    if (!object.isStream()) continue;
    QPDFObjectHandle filter = object.getDict().getKey("/Filter");
    if (filter.isNull()) continue;
    if (filter.isName() && (filter.getName() == "/FlateDecode" || filter.getName() == "/Fl")) continue;
    object.setFilterOnWrite(false);
  }
}

bool page_content_within(QPDFObjectHandle page, uint64_t limit) {
  Bounded counter(limit);
  std::set<QPDFObjGen> seen;
  std::vector<QPDFObjectHandle> streams;
  std::vector<QPDFObjectHandle> resources{page.getKey("/Resources")};
  QPDFObjectHandle contents = page.getKey("/Contents");
  if (contents.isArray()) {
    for (auto& item : contents.aitems()) streams.push_back(item);
  } else {
    streams.push_back(contents);
  }
  // The forms the page draws, and the forms they draw, each once.
  while (!resources.empty()) {
    QPDFObjectHandle res = resources.back();
    resources.pop_back();
    if (!res.isDictionary()) continue;
    QPDFObjectHandle xobjects = res.getKey("/XObject");
    if (!xobjects.isDictionary()) continue;
    for (auto& [key, x] : xobjects.ditems()) {
      if (!x.isStream() || !x.getDict().getKey("/Subtype").isNameAndEquals("/Form")) continue;
      if (x.isIndirect() && !seen.insert(x.getObjGen()).second) continue;
      streams.push_back(x);
      resources.push_back(x.getDict().getKey("/Resources"));
    }
  }
  for (auto& s : streams) {
    if (!s.isStream()) continue;
    try {
      s.pipeStreamData(&counter, 0, qpdf_dl_specialized, true);
    } catch (const std::exception&) {
      // The library may pass the stop on; only the limit counts here.
    }
    if (counter.over()) return false;
  }
  return true;
}

}  // namespace pdf
