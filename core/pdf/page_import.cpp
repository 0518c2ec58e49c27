/*
 * Copies every object of a PDF held in memory into an ImportTarget under new numbers, writing each
 * one as PDF text. import_pages opens the bytes with QPDF, settles the page tree, reads the last
 * page's size and pushes inherited attributes down to the pages. It then numbers the source
 * objects in their order and hands each one to the target. ObjectWriter turns one object into text
 * without following references: it rewrites each reference through the shared renumber map and
 * replaces chosen entries of the outermost dictionary. A refusal by the target stops the copy at
 * once.
 */
#include "core/pdf/page_import.hpp"

#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include <qpdf/Constants.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "core/pdf/page_tree.hpp"

namespace pdf {

namespace {

// Size used when there are no pages or the last page has no readable MediaBox of its own.
constexpr float kFallbackWidth = 595.0f;
constexpr float kFallbackHeight = 842.0f;

// A direct integer or real as a float; an indirect value gives none, so no reference is followed.
// A real is parsed from its own text after dropping a leading '+', which from_chars rejects, and
// falls back to the library's numeric value when that parse fails; "+12.5" gives 12.5.
std::optional<float> number_value(QPDFObjectHandle h) {
  if (h.isIndirect()) return std::nullopt;
  if (h.isInteger()) return static_cast<float>(h.getIntValue());
  if (h.isReal()) {
    std::string text = h.getRealValue();
    float v = 0;
    const char* begin = text.data();
    if (!text.empty() && text[0] == '+') ++begin;
    auto r = std::from_chars(begin, text.data() + text.size(), v);
    if (r.ec != std::errc()) return static_cast<float>(h.getNumericValue());
    return v;
  }
  return std::nullopt;
}

// The page's own "MediaBox" as width and height, or the fallback size.
std::pair<float, float> own_media_box_size(QPDFObjectHandle page) {
  if (!page.isDictionary()) return {kFallbackWidth, kFallbackHeight};
  QPDFObjectHandle box = page.getKey("/MediaBox");
  // An indirect box is not followed, so a box held in its own object also yields the fallback
  // size.
  if (box.isIndirect() || !box.isArray() || box.getArrayNItems() != 4) return {kFallbackWidth, kFallbackHeight};
  float v[4];
  for (int i = 0; i < 4; ++i) {
    auto n = number_value(box.getArrayItem(i));
    if (!n) return {kFallbackWidth, kFallbackHeight};
    v[i] = *n;
  }
  // The absolute differences make corner order irrelevant: [0 842 595 0] gives 595 by 842, as does
  // [0 0 595 842].
  return {std::fabs(v[2] - v[0]), std::fabs(v[3] - v[1])};
}

// False for streams typed /XRef or /ObjStm, and for a dictionary without a name /Type that carries
// /Linearized; these describe the source file's own layout, so the copy skips them. Any other
// named type is written, even when /Linearized is present.
bool written_type(QPDFObjectHandle dict) {
  QPDFObjectHandle type = dict.getKey("/Type");
  if (type.isName()) {
    std::string name = type.getName();
    return name != "/XRef" && name != "/ObjStm";
  }
  return !dict.hasKey("/Linearized");
}

// Writes one object's value without following references and without recursion: nesting is
// the file's choice. `top_overrides` replaces entries of the outermost dictionary.
class ObjectWriter {
 public:
  // Holds only a reference to the map, which must outlive the writer; a number missing from it is
  // written as null.
  explicit ObjectWriter(const std::unordered_map<uint32_t, uint32_t>& renumber) : renumber_(renumber) {}

  // Work items are either literal text, appended as they come, or a handle still to be expanded; a
  // container pushes its closing text first and its parts in reverse, so they pop in reading
  // order.
  void write(QPDFObjectHandle top, const std::map<std::string, std::string>& top_overrides, std::string& out) {
    struct Work {
      QPDFObjectHandle h;
      std::string text;
      bool is_text;
    };
    std::vector<Work> stack;
    stack.push_back({top, {}, false});
    bool first = true;
    while (!stack.empty()) {
      Work w = std::move(stack.back());
      stack.pop_back();
      if (w.is_text) {
        out += w.text;
        continue;
      }
      QPDFObjectHandle h = w.h;
      // Only the top object is written as its value; every reference beneath it becomes "N G R"
      // with its new number and its source generation.
      if (!first && h.isIndirect()) {
        auto it = renumber_.find(static_cast<uint32_t>(h.getObjectID()));
        if (it == renumber_.end()) {
          out += "null";
        } else {
          out += std::to_string(it->second) + " " + std::to_string(h.getGeneration()) + " R";
        }
        continue;
      }
      // Overrides apply only to the outermost dictionary, never to nested ones.
      const bool is_top = first;
      first = false;
      switch (h.getTypeCode()) {
        case ::ot_boolean:
        case ::ot_integer:
        case ::ot_real:
        case ::ot_string:
        case ::ot_name:
          // The value itself: an object that is a plain value (a length, a turn) would otherwise
          // come out as a reference to its own source number.
          out += h.unparseResolved();
          break;
        case ::ot_array: {
          std::vector<QPDFObjectHandle> items = h.getArrayAsVector();
          stack.push_back({{}, "]", true});
          // For [1 2] the stack receives "]", 2, " ", 1, "[" and pops them as "[1 2]".
          for (size_t i = items.size(); i-- > 0;) {
            stack.push_back({items[i], {}, false});
            if (i > 0) stack.push_back({{}, " ", true});
          }
          stack.push_back({{}, "[", true});
          break;
        }
        case ::ot_dictionary: {
          std::vector<std::pair<std::string, QPDFObjectHandle>> items;
          for (auto const& [key, value] : h.ditems()) items.emplace_back(key, value);
          const auto* overrides = is_top ? &top_overrides : nullptr;
          std::vector<std::string> extra;  // overridden keys the dictionary lacks
          if (overrides) {
            for (const auto& [key, text] : *overrides) {
              bool present = false;
              for (const auto& item : items) present = present || item.first == key;
              if (!present) extra.push_back(key);
            }
          }
          stack.push_back({{}, ">>", true});
          // Override keys the dictionary lacks come after its own entries, in the map's key order,
          // which is why they are pushed in reverse right after ">>".
          for (auto k = extra.rbegin(); k != extra.rend(); ++k) {
            stack.push_back({{}, " " + name_text(*k) + " " + overrides->at(*k), true});
          }
          for (size_t i = items.size(); i-- > 0;) {
            // The first entry gets no leading space, so a dictionary holding /A 1 /B 2 with a
            // /Length override it lacks comes out as "<</A 1 /B 2 /Length 5>>".
            const std::string sep = i > 0 ? " " : "";
            if (overrides) {
              auto o = overrides->find(items[i].first);
              if (o != overrides->end()) {
                // An overridden key that is present keeps its place but takes the override text in
                // place of its value.
                stack.push_back({{}, sep + name_text(items[i].first) + " " + o->second, true});
                continue;
              }
            }
            stack.push_back({items[i].second, {}, false});
            stack.push_back({{}, sep + name_text(items[i].first) + " ", true});
          }
          stack.push_back({{}, "<<", true});
          break;
        }
        // Null itself, and any type not listed above, is written as null.
        default: out += "null"; break;
      }
    }
  }

 private:
  // Keys are written in PDF name syntax as the library unparses a name, so unusual characters come
  // out escaped.
  static std::string name_text(const std::string& key) { return QPDFObjectHandle::newName(key).unparse(); }
  const std::unordered_map<uint32_t, uint32_t>& renumber_;
};

}  // namespace

// Reads, numbers and writes in one pass over the source; the target receives objects one at a
// time, so when the copy stops it already holds every object handed to it before that point.
tl::expected<ImportedPages, ImportFailure> import_pages(std::string_view bytes, const std::string& name,
                                                        std::uint32_t base, const std::string& parent_ref,
                                                        ImportTarget& target) {
  QPDF q;
  q.setSuppressWarnings(true);
  try {
    // A file the library cannot open at all fails with the library's message and by_target false.
    q.processMemoryFile(name.c_str(), bytes.data(), bytes.size());
  } catch (const std::exception& e) {
    return tl::unexpected(ImportFailure{false, e.what()});
  }

  std::vector<QPDFObjectHandle> pages;
  // settle_page_tree throws for a tree nested too deep or naming too many pages for the byte
  // count; that ends as zero pages, yet the objects are still copied.
  try {
    // Each page object once, however often the file names it, by the rule every PDF read here keeps.
    settle_page_tree(q, bytes.size());
    pages = q.getAllPages();
  } catch (const std::exception&) {
    pages.clear();  // a page tree that cannot be walked has no pages
  }
  ImportedPages imported;
  // Counts every page, including those that are not dictionaries and are therefore left out of
  // imported.pages.
  imported.page_count = pages.size();
  // Taken before the push below, so a MediaBox that the last page only inherits yields 595 by 842.
  std::tie(imported.last_width, imported.last_height) =
      pages.empty() ? std::pair{kFallbackWidth, kFallbackHeight} : own_media_box_size(pages.back());
  // Pages keep what they inherit (resources, sizes, turn) once their page tree is left behind.
  if (!pages.empty()) {
    try {
      // A failure here is ignored, and the pages are copied with only the keys they hold
      // themselves.
      q.pushInheritedAttributesToPage();
    } catch (const std::exception&) {
    }
  }

  try {
    // The cross-reference table tells the file's real objects apart from numbers it only refers
    // to.
    std::map<QPDFObjGen, QPDFXRefEntry> xref = q.getXRefTable();
    std::vector<QPDFObjectHandle> objects = q.getAllObjects();
    std::unordered_map<uint32_t, uint32_t> renumber;
    std::vector<QPDFObjectHandle> kept;
    kept.reserve(objects.size());
    for (auto& o : objects) {
      // A number the file only refers to is no object of it: references to it become null.
      if (o.isNull() && !xref.count(o.getObjGen())) continue;
      auto number = static_cast<uint32_t>(o.getObjectID());
      // New numbers run from base + 1 in source order; emplace keeps the first object seen for an
      // id, so a second generation of the same number is dropped. With base 10 the first two kept
      // objects become 11 and 12. Numbers are given here, before the layout streams are skipped
      // below, so a skipped object still holds one.
      if (renumber.emplace(number, base + 1 + static_cast<uint32_t>(renumber.size())).second) kept.push_back(o);
    }
    std::set<QPDFObjGen> page_ids;
    for (auto& p : pages) page_ids.insert(p.getObjGen());

    const std::map<std::string, std::string> no_overrides;
    // Replaces a page's /Parent, or adds it when the page lacks one.
    const std::map<std::string, std::string> page_overrides{{"/Parent", parent_ref}};
    ObjectWriter writer(renumber);
    std::string text;
    // kept follows number order, so the target receives ascending numbers.
    for (auto& o : kept) {
      const uint32_t number = renumber.at(static_cast<uint32_t>(o.getObjectID()));
      const auto generation = static_cast<uint16_t>(o.getGeneration());
      text.clear();
      if (o.isStream()) {
        QPDFObjectHandle dict = o.getDict();
        if (!written_type(dict)) continue;
        std::shared_ptr<Buffer> data = o.getRawStreamData();
        // The length is the raw data's own size and replaces whatever the source wrote, even an
        // indirect length; for 1200 raw bytes the dictionary says /Length 1200. The data stays
        // encoded, so the dictionary's filters still describe it.
        std::map<std::string, std::string> overrides{{"/Length", std::to_string(data->getSize())}};
        writer.write(dict, overrides, text);
        const std::string_view raw(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        // by_target is true with no detail, because the target keeps its own reason.
        if (!target.stream(number, generation, text, raw)) return tl::unexpected(ImportFailure{true, {}});
        continue;
      }
      if (o.isDictionary() && !written_type(o)) continue;
      // Only page objects that are dictionaries take the parent override.
      writer.write(o, page_ids.count(o.getObjGen()) && o.isDictionary() ? page_overrides : no_overrides, text);
      if (!target.object(number, generation, text)) return tl::unexpected(ImportFailure{true, {}});
    }
    // Includes every object given a number above, whether or not it was written.
    imported.numbers_used = static_cast<uint32_t>(renumber.size());
    for (auto& p : pages) {
      auto it = renumber.find(static_cast<uint32_t>(p.getObjectID()));
      // Pages that are not dictionaries, or that received no number, are counted but not listed.
      if (it == renumber.end() || !p.isDictionary()) continue;
      imported.pages.push_back({it->second, static_cast<uint16_t>(p.getGeneration())});
    }
  } catch (const std::exception& e) {
    // Any library failure while reading objects reports the source as unreadable.
    return tl::unexpected(ImportFailure{false, e.what()});
  }
  return imported;
}

}  // namespace pdf
