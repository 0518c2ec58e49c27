/*
 * Generates an act document from a workbook's act data. act_worker runs on its own thread: it
 * posts progress, calls generate_act, then reports the outcome through the host and asks the host
 * to exit. generate_act copies the workbook path out of shared state under its lock, picks a .docx
 * template beside the workbook and parses act.tab from the data folder into fields. It then builds
 * a unique output name from the template stem and the act number, and hands template, output path
 * and fields to the filler. The remaining helpers carry the file-naming and parsing rules.
 */
#include "picker/act_generation.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "common/fs.hpp"
#include "common/io_error.hpp"
#include "common/json_writer.hpp"
#include "common/text.hpp"
#include "picker/commands.hpp"
#include "picker/launch_files.hpp"

namespace picker {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStarting = "Запуск Word...";
constexpr std::string_view kReading = "Чтение данных акта...";

// The text after the last dot of a file name; none when the only dot starts the name.
std::optional<std::string> extension_of(const std::string& name) {
  // "a.tar.gz" gives "gz", ".docx" gives none, and "name." gives an empty extension rather than
  // none.
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Same dot rule: ".docx" is its own stem.
std::string stem_of(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Case folding covers ASCII letters only; other bytes must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// A status error reports the path as absent.
bool exists_here(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec)) && !ec;
}

void emit_progress(const ActHost& host, std::string_view message) {
  host.emit("act-progress", serialize_act_message(message));
}

}  // namespace

fs::path act_tab_path() { return data_folder() / "act.tab"; }

ActFields parse_act_tab(std::string_view text) {
  while (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  ActFields fields;
  size_t at = 0;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    std::string_view line = text.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
    // "\r" is removed only before a "\n", so a last line with no newline keeps a trailing "\r".
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = lf == std::string_view::npos ? text.size() : lf + 1;
    size_t tab = line.find('\t');
    // Lines without a tab are skipped; the value is everything after the first tab, later tabs
    // included.
    if (tab == std::string_view::npos) continue;
    std::string key = common::trim_unicode(line.substr(0, tab));
    if (key.empty()) continue;
    fields[key] = std::string(line.substr(tab + 1));
  }
  return fields;
}

bool is_docx_template(const fs::path& path) {
  std::error_code ec;
  // Directories and paths that cannot be read are not templates.
  if (!fs::is_regular_file(path, ec)) return false;
  auto ext = extension_of(path.filename().string());
  return ext && ascii_iequals(*ext, "docx");
}

std::optional<std::string> act_number_field(const ActFields& fields) {
  auto it = fields.find("Номер акта");
  if (it == fields.end()) return std::nullopt;
  return it->second;
}

// The act number wins, then the "id" field, else none.
std::optional<std::string> act_number_or_id(std::optional<std::string> number, const ActFields& fields) {
  if (number) return number;
  auto it = fields.find("id");
  if (it == fields.end()) return std::nullopt;
  return it->second;
}

std::string default_act_number() { return "без_номера"; }

std::string sanitize_file_part(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (std::string_view("\t\n\r\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
  return common::trim_unicode(out);
}

fs::path unique_output_path(const fs::path& path) {
  if (!exists_here(path)) return path;
  const fs::path parent = path.parent_path();
  const std::string name = path.filename().string();
  std::string stem = stem_of(name);
  // A name without a usable stem or extension falls back to "Акт" and "docx".
  if (stem.empty() || !common::is_valid_utf8(stem)) stem = "Акт";
  auto ext = extension_of(name);
  std::string extension = ext && common::is_valid_utf8(*ext) ? *ext : "docx";
  // If "Акт_5.docx" exists, tries "Акт_5_2.docx", then "Акт_5_3.docx" and so on until a name is
  // free.
  for (unsigned n = 2;; ++n) {
    fs::path candidate = parent / (stem + "_" + std::to_string(n) + "." + extension);
    if (!exists_here(candidate)) return candidate;
  }
}

std::string serialize_act_message(std::string_view message) {
  common::JsonWriter out;
  out.begin_object().field("message", message).end_object();
  return out.take();
}

std::string serialize_act_done(std::string_view output_name) {
  common::JsonWriter out;
  out.begin_object().field("outputName", output_name).end_object();
  return out.take();
}

common::Result<fs::path> generate_act(AppState& state, const ActHost& host, const TemplateFiller& fill) {
  emit_progress(host, kReading);
  std::string workbook;
  {
    // The lock is held only while copying the workbook path, not during the slow file work below.
    auto lock = state.target.lock();
    if (!lock) return common::fail(std::move(lock.error()));
    if (!**lock) return common::fail(std::string(kNoWorkbook));
    workbook = (**lock)->workbook;
  }
  const fs::path book(workbook);
  // An empty path, or one with no part below its root, has no usable folder.
  if (workbook.empty() || book.relative_path().empty()) return common::fail("Не удалось определить папку книги.");
  const fs::path folder = book.parent_path();

  std::error_code ec;
  fs::directory_iterator listing(folder / "[Шаблоны]", ec);
  if (ec) return common::fail("Папка [Шаблоны] не читается: " + common::io_error_text(ec));
  std::vector<fs::path> templates;
  // A listing error stops the scan; templates found before it are still used.
  for (auto it = listing; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (is_docx_template(it->path())) templates.push_back(it->path());
  }
  if (templates.empty()) return common::fail("В папке [Шаблоны] нет .docx шаблона.");
  // The smallest path by comparison is chosen, so the pick does not depend on directory listing
  // order.
  const fs::path tmpl = *std::min_element(templates.begin(), templates.end());

  auto text = read_text_file(act_tab_path());
  if (!text) return common::fail("Не удалось прочитать act.tab: " + text.error());
  const ActFields fields = parse_act_tab(*text);

  emit_progress(host, kStarting);
  const fs::path output_folder = folder / "Акты_Vantre";
  if (auto made = common::fs::current().create_dirs(output_folder); !made)
    return common::fail("Не удалось создать папку Акты_Vantre: " + made.error());

  std::string stem = stem_of(tmpl.filename().string());
  if (!common::is_valid_utf8(stem)) stem = "Акт";
  std::optional<std::string> number = act_number_field(fields);
  // A blank act number counts as missing, so the id and then the default are tried.
  if (number && common::is_blank_unicode(*number)) number.reset();
  std::string chosen = act_number_or_id(std::move(number), fields).value_or(default_act_number());
  const std::string file_name = stem + "_" + sanitize_file_part(chosen) + ".docx";
  const fs::path output = unique_output_path(output_folder / file_name);

  if (auto filled = fill(tmpl, output, fields); !filled) return common::fail(std::move(filled.error()));
  // This reports the planned name; act_worker then sends a second "act-done" with the name of the
  // file actually written, which may carry a "_N" suffix.
  host.emit("act-done", serialize_act_done(file_name));
  fs::remove(act_tab_path(), ec);  // a leftover act.tab changes nothing
  return output;
}

void act_worker(AppState& state, const ActHost& host, const TemplateFiller& fill) {
  // Nothing may escape the thread: an unexpected failure ends the act like any other.
  common::Result<fs::path> made = common::fail(std::string("act generation stopped unexpectedly"));
  try {
    // A 300 ms pause after the first message, before any file work begins.
    emit_progress(host, kStarting);
    host.sleep(std::chrono::milliseconds(300));
    made = generate_act(state, host, fill);
  } catch (const std::exception& e) {
    made = common::fail(std::string(e.what()));
  } catch (...) {
  }
  try {
    if (!made) {
      // Failure path: the event first, then 3 s for the act window to show it, then the error box
      // and exit code 1.
      host.emit("act-error", serialize_act_message(made.error()));
      host.sleep(std::chrono::seconds(3));
      host.error_box(std::string(kActErrorCaption), made.error());
      host.exit(1);
      return;
    }
    std::string name = made->filename().string();
    // An empty or non-UTF-8 file name is reported as "акт.docx".
    if (name.empty() || !common::is_valid_utf8(name)) name = "акт.docx";
    host.emit("act-done", serialize_act_done(name));
    host.reveal(*made);
    // The 2 s before exit start after the window confirms its end state, or at once when no waiter
    // is set.
    if (host.await_done_shown) host.await_done_shown(name);
    host.sleep(std::chrono::seconds(2));
    host.exit(0);
  } catch (...) {
    host.exit(1);
  }
}

}  // namespace picker
