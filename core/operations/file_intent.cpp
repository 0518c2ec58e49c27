#include "core/operations/file_intent.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <system_error>
#include <unordered_set>

#include "common/crash_point.hpp"
#include "common/fs.hpp"
#include "common/io_error.hpp"
#include "common/json_writer.hpp"
#include "common/sql_columns.hpp"
#include "common/text.hpp"
#include "core/project/containment.hpp"
#include "core/project/file_removal.hpp"
#include "core/project/folder_aside.hpp"
#include "core/project/project_paths.hpp"

namespace operations {

namespace fs = std::filesystem;
using common::fail;
using common::Result;
using common::Status;
using Kind = IntentStep::Kind;

namespace {

constexpr std::string_view kExtension = ".intent";
// A record being made, before its first steps are in it: a name that settling does not list.
constexpr std::string_view kMakingExtension = ".intent-new";

struct KindName {
  Kind kind;
  const char* name;
};
// clang-format off
constexpr KindName kKindNames[] = {
    {Kind::Moved, "moved"},     {Kind::Made, "made"},     {Kind::SetAside, "set_aside"}, {Kind::Removal, "removal"},
    {Kind::FolderRemoval, "folder_removal"}, {Kind::Folder, "folder"}, {Kind::Clear, "clear"}};
// clang-format on

const char* name_of(Kind kind) {
  for (const auto& k : kKindNames)
    if (k.kind == kind) return k.name;
  return "";
}

std::optional<Kind> kind_named(std::string_view name) {
  for (const auto& k : kKindNames)
    if (name == k.name) return k.kind;
  return std::nullopt;
}

fs::path intents_folder(const fs::path& root) { return project::database_file_path(root).parent_path() / "intents"; }

// Why the records' folder may not be used; none when it may. Judged where the system would really
// read and write, as the smart import's working folder is: in a received project
// `database/intents`, or `database` itself, may be a link, and the records there would be read,
// deleted and written outside the project.
std::optional<std::string> folder_refusal(const fs::path& root, const fs::path& folder) {
  if (auto own = project::check_own_place(root, folder); !own) return own.error();
  return std::nullopt;
}

nlohmann::json step_json(const IntentStep& s) {
  return {{"kind", name_of(s.kind)}, {"file", s.file}, {"other", s.other}, {"page", s.page_id}, {"stored", s.stored}};
}

// The record: one line {"steps": [...]} with the steps of the first write, then one line per
// step appended later. The JSON texts hold no line breaks.
std::string to_json(const std::vector<IntentStep>& steps) {
  // Written straight, not built as a document first: an operation over thousands of files would
  // spend more on the record than on its renames. A text that is no UTF-8 goes through the
  // library, which refuses it as it always has.
  auto is_text = [](const IntentStep& s) {
    return common::is_valid_utf8(s.file) && common::is_valid_utf8(s.other) && common::is_valid_utf8(s.page_id) &&
           common::is_valid_utf8(s.stored);
  };
  if (!std::all_of(steps.begin(), steps.end(), is_text)) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& s : steps) list.push_back(step_json(s));
    return nlohmann::json{{"steps", std::move(list)}}.dump();
  }
  // Thousands of steps make megabytes: room for them at once, not copied again at every growth.
  size_t length = 16;
  for (const auto& s : steps) length += s.file.size() + s.other.size() + s.page_id.size() + s.stored.size() + 80;
  std::string out;
  out.reserve(length);
  out += "{\"steps\":[";
  for (const auto& s : steps) {
    if (&s != steps.data()) out += ',';
    out += "{\"file\":";
    common::append_json_string(out, s.file);
    out += ",\"kind\":";
    common::append_json_string(out, name_of(s.kind));
    out += ",\"other\":";
    common::append_json_string(out, s.other);
    out += ",\"page\":";
    common::append_json_string(out, s.page_id);
    out += ",\"stored\":";
    common::append_json_string(out, s.stored);
    out += '}';
  }
  out += "]}";
  return out;
}

std::optional<IntentStep> step_from_json(const nlohmann::json& s) {
  if (!s.is_object()) return std::nullopt;
  auto text_at = [&](const char* key) -> std::optional<std::string> {
    auto it = s.find(key);
    if (it == s.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto kind = text_at("kind");
  auto file = text_at("file");
  auto other = text_at("other");
  auto page = text_at("page");
  auto stored = text_at("stored");
  if (!kind || !file || !other || !page || !stored) return std::nullopt;
  auto k = kind_named(*kind);
  if (!k) return std::nullopt;
  return IntentStep{*k, *file, *other, *page, *stored};
}

// None for a record that is not whole: it was cut short before its operation's first file step.
// An appended line cut short is left out: it was being written before its own step began.
std::optional<std::vector<IntentStep>> from_json(const std::string& text) {
  const size_t first_end = std::min(text.find('\n'), text.size());
  auto doc = nlohmann::json::parse(text.substr(0, first_end), nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("steps") || !doc["steps"].is_array()) return std::nullopt;
  std::vector<IntentStep> steps;
  for (const auto& s : doc["steps"]) {
    auto step = step_from_json(s);
    if (!step) return std::nullopt;
    steps.push_back(std::move(*step));
  }
  for (size_t at = first_end; at < text.size();) {
    const size_t end = std::min(text.find('\n', at + 1), text.size());
    auto line = nlohmann::json::parse(text.substr(at + 1, end - at - 1), nullptr, false);
    auto step = line.is_discarded() ? std::nullopt : step_from_json(line);
    if (!step) break;
    steps.push_back(std::move(*step));
    at = end;
  }
  return steps;
}

// Whether the page row carries the stored path the operation gave it: the operation committed.
common::Result<bool> page_names(common::sql::Connection& conn, const std::string& page_id, const std::string& stored) {
  auto n = common::sql::query_one<int64_t>(
      conn, "SELECT EXISTS(SELECT 1 FROM document_pages WHERE id = ?1 AND stored_path = ?2)", page_id, stored);
  if (!n) return fail(n.error());
  return *n != 0;
}

common::Result<bool> any_page_names(common::sql::Connection& conn, const std::string& stored) {
  auto n = common::sql::query_one<int64_t>(conn, "SELECT EXISTS(SELECT 1 FROM document_pages WHERE stored_path = ?1)",
                                           stored);
  if (!n) return fail(n.error());
  return *n != 0;
}

// Settles one step; the first failure is the answer, and the record then stays for the next open.
Status settle_step(common::sql::Connection& conn, const fs::path& root, const IntentStep& step) {
  auto& files = common::fs::current();
  const fs::path file = project::resolve_stored_path(root, step.file);
  switch (step.kind) {
    case Kind::Moved: {
      auto committed = page_names(conn, step.page_id, step.stored);
      if (!committed) return fail(committed.error());
      const fs::path to = project::resolve_stored_path(root, step.other);
      if (!*committed && common::fs::exists(to) && !common::fs::exists(file)) return files.rename(to, file);
      return {};
    }
    case Kind::Made: {
      auto named = any_page_names(conn, step.stored);
      if (!named) return fail(named.error());
      if (!*named && common::fs::exists(file)) return files.remove_file(file);
      return {};
    }
    case Kind::SetAside: {
      auto committed = page_names(conn, step.page_id, step.stored);
      if (!committed) return fail(committed.error());
      const fs::path backup = project::resolve_stored_path(root, step.other);
      if (!common::fs::exists(backup)) return {};
      return *committed ? files.remove_file(backup) : files.rename(backup, file);
    }
    case Kind::Removal: {
      auto named = any_page_names(conn, step.stored);
      if (!named) return fail(named.error());
      const fs::path aside = project::resolve_stored_path(root, step.other);
      if (!common::fs::exists(aside)) return {};
      if (*named) return common::fs::exists(file) ? Status() : files.rename(aside, file);
      if (auto removed = files.remove_file(aside); !removed) return removed;
      project::remove_empty_folders_above(root, file);
      return {};
    }
    case Kind::FolderRemoval: {
      auto kept = page_names(conn, step.page_id, step.stored);
      if (!kept) return fail(kept.error());
      const fs::path aside = project::resolve_stored_path(root, step.other);
      struct stat st {};
      if (::lstat(aside.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
      // Not committed: the folder comes back, unless a folder of its name was made since.
      if (*kept) return common::fs::is_taken(file) ? Status() : files.rename(aside, file);
      if (auto removed = project::remove_folder_set_aside(aside); !removed) return removed;
      project::remove_empty_folders_above(root, file);
      return {};
    }
    case Kind::Folder: {
      std::error_code ec;
      if (fs::is_directory(file, ec) && fs::is_empty(file, ec) && !ec) return files.remove_dir(file);
      return {};
    }
    case Kind::Clear: {
      auto committed = any_page_names(conn, step.stored);
      if (!committed) return fail(committed.error());
      // Only ever a folder inside the project: the record is ours, but a path is still checked.
      if (!*committed || !project::is_inside_project(root, file)) return {};
      std::error_code ec;
      fs::remove_all(file, ec);
      if (ec) return fail(common::io_error_text(ec));
      return {};
    }
  }
  return {};
}

// Whether the step uses its `other` path: the place a file was moved or set aside to.
bool uses_other(Kind kind) {
  return kind == Kind::Moved || kind == Kind::SetAside || kind == Kind::Removal || kind == Kind::FolderRemoval;
}

// The first path of the step that lies outside the project, as written or once links are
// resolved; none when all lie inside. A record comes with the project folder, and a project
// someone sent may carry records naming any file on the machine: settling them must not touch
// what lies outside the project, however the record names it.
// Judged afresh right before each step, not from folders resolved once: an earlier step of the
// same record may have put a link where a folder was.
std::optional<std::string> path_outside(const fs::path& root, const IntentStep& step) {
  if (!project::is_inside_project(root, project::resolve_stored_path(root, step.file))) return step.file;
  if (uses_other(step.kind) && !project::is_inside_project(root, project::resolve_stored_path(root, step.other)))
    return step.other;
  return std::nullopt;
}

// Settles the steps whose paths lie inside the project; the others are left undone, each said in
// `refused`.
Status settle_steps(common::sql::Connection& conn, const fs::path& root, const std::vector<IntentStep>& steps,
                    std::vector<std::string>& refused) {
  // Last step first: a PDF put back from its backup before the files made for it are judged.
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    if (auto outside = path_outside(root, *it)) {
      refused.push_back(fmt::format("{} {}", name_of(it->kind), common::lossy_utf8(*outside)));
      continue;
    }
    if (auto done = settle_step(conn, root, *it); !done) return done;
  }
  return {};
}

// Keeps a record that named paths outside the project under a name no open settles again, for
// whoever looks into what the project brought.
Result<fs::path> set_record_aside(const fs::path& record) {
  for (int n = 0;; ++n) {
    fs::path aside = record;
    aside.replace_extension(n == 0 ? std::string(".refused") : fmt::format(".{}.refused", n));
    // link() fails on a name taken, where rename() would replace it.
    if (::link(record.c_str(), aside.c_str()) == 0) {
      if (::unlink(record.c_str()) != 0) return fail(common::io_error_text(errno));
      return aside;
    }
    if (errno != EEXIST) return fail(common::io_error_text(errno));
  }
}

}  // namespace

FileIntent::FileIntent(fs::path root) : root_(std::move(root)) {}

FileIntent::~FileIntent() { close(); }

namespace {

// Whether the path text has no empty, "." or ".." component after its first character: its
// lexically normal form is itself.
bool is_normal_text(std::string_view text) {
  size_t at = 1;
  while (at <= text.size()) {
    size_t end = text.find('/', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

}  // namespace

std::string FileIntent::text_of(std::string_view text) const {
  // Thousands of steps inside the project: their text below the root, cut without building paths.
  std::string_view root = root_.native();
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  if (!root.empty() && root.front() == '/' && root != "/" && is_normal_text(root) && text.size() > root.size() + 1 &&
      text.compare(0, root.size(), root) == 0 && text[root.size()] == '/' &&
      is_normal_text(std::string_view(text).substr(root.size())))
    return std::string(text.substr(root.size() + 1));
  const fs::path p(text);
  const fs::path rel = p.lexically_normal().lexically_relative(root_.lexically_normal());
  if (!rel.empty() && *rel.begin() != "..") return rel.generic_string();
  return p.string();
}

void FileIntent::moved(const fs::path& from, const fs::path& to, std::string page_id, std::string stored) {
  moved(std::string_view(from.native()), std::string_view(to.native()), std::move(page_id), std::move(stored));
}
void FileIntent::moved(std::string_view from, std::string_view to, std::string page_id, std::string stored) {
  steps_.push_back({Kind::Moved, text_of(from), text_of(to), std::move(page_id), std::move(stored)});
}
void FileIntent::made(const fs::path& file, std::string stored) {
  steps_.push_back({Kind::Made, text_of(file.native()), {}, {}, std::move(stored)});
}
void FileIntent::set_aside(const fs::path& file, const fs::path& backup, std::string page_id, std::string stored) {
  steps_.push_back(
      {Kind::SetAside, text_of(file.native()), text_of(backup.native()), std::move(page_id), std::move(stored)});
}
void FileIntent::removal(const fs::path& file, const fs::path& aside, std::string stored) {
  steps_.push_back({Kind::Removal, text_of(file.native()), text_of(aside.native()), {}, std::move(stored)});
}
void FileIntent::folder_removal(const fs::path& folder, const fs::path& aside, std::string page_id,
                                std::string stored) {
  steps_.push_back(
      {Kind::FolderRemoval, text_of(folder.native()), text_of(aside.native()), std::move(page_id), std::move(stored)});
}
void FileIntent::folder(const fs::path& folder) {
  steps_.push_back({Kind::Folder, text_of(folder.native()), {}, {}, {}});
}
void FileIntent::clear(const fs::path& folder, std::string stored) {
  steps_.push_back({Kind::Clear, text_of(folder.native()), {}, {}, std::move(stored)});
}

namespace {

common::Status write_all(int fd, const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(common::io_error_text(errno));
    }
    at += static_cast<size_t>(n);
  }
  return {};
}

common::Status sync_fd(int fd) {
  if (::fsync(fd) != 0) return fail(common::io_error_text(errno));
  return {};
}

// Renames to a name that must be free, refused with EEXIST when it is taken: 0 or the errno.
int place_new(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system that cannot refuse in the rename: link() fails on a name taken.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  (void)::unlink(from.c_str());
  return 0;
}

// Flushes the folder, so the record's own name survives a power cut too.
common::Status sync_folder(const fs::path& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return fail(common::io_error_text(errno));
  const int synced = ::fsync(dir);
  const int err = errno;
  ::close(dir);
  if (synced != 0) return fail(common::io_error_text(err));
  return {};
}

}  // namespace

Status FileIntent::write(bool durable) {
  // The record is this program's own bookkeeping beside the database, as SQLite's journal is: it
  // is written with the system's calls, not through the file-system seam, so the seam's faults
  // and counts stay those of the operation's own file steps.
  if (lock_fd_ >= 0) {
    // Steps found as the operation went: appended, one line each. A failure leaves the record
    // as it was for the caller, who undoes the steps done and then closes it.
    std::string lines;
    for (; written_ < steps_.size(); ++written_) lines += "\n" + step_json(steps_[written_]).dump();
    if (auto appended = write_all(lock_fd_, lines); !appended) return appended;
    if (durable) {
      if (auto synced = sync_fd(lock_fd_); !synced) return synced;
      if (!folder_synced_) {
        if (auto synced = sync_folder(file_.parent_path()); !synced) return synced;
        folder_synced_ = true;
      }
    }
    common::crash_point();
    return {};
  }
  const fs::path folder = intents_folder(root_);
  // Before the folder is made: making it would follow a link out of the project.
  if (auto refused = folder_refusal(root_, folder)) return fail(*refused);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(common::io_error_text(ec));
  // The record is made under a name no settling lists, locked, given its first steps, and only
  // then given its own name: a program settling records at any moment never finds one of a
  // running operation unlocked or empty, to take it for a leftover.
  static std::atomic<uint64_t> counter{0};
  auto failed = [&](const std::string& error) {
    close();
    return fail(error);
  };
  for (;;) {
    file_ = folder / fmt::format("{}-{}{}", ::getpid(), counter.fetch_add(1), kMakingExtension);
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(common::io_error_text(errno));
    }
    common::hold_point("record_made");
    lock_fd_ = fd;
    if (::flock(fd, LOCK_EX) != 0) return failed(common::io_error_text(errno));
    // A program opening the project before the lock took it for the leftover of a killed one and
    // removed it: made again.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failed(common::io_error_text(errno));
    if (st.st_nlink != 0) break;
    ::close(fd);
    lock_fd_ = -1;
  }
  if (auto written = write_all(lock_fd_, to_json(steps_)); !written) return failed(written.error());
  if (durable)
    if (auto synced = sync_fd(lock_fd_); !synced) return failed(synced.error());
  for (;;) {
    const fs::path named = folder / fmt::format("{}-{}{}", ::getpid(), counter.fetch_add(1), kExtension);
    // Never over a record of the same name (a killed program's whose number this one has again).
    const int placed = place_new(file_, named);
    if (placed == EEXIST) continue;
    if (placed != 0) return failed(common::io_error_text(placed));
    file_ = named;
    break;
  }
  written_ = steps_.size();
  if (durable) {
    if (auto synced = sync_folder(folder); !synced) return failed(synced.error());
    folder_synced_ = true;
  }
  common::crash_point();
  return {};
}

void FileIntent::close() {
  if (lock_fd_ < 0) return;
  // Removed while still locked, so no program settles a record of an operation that has ended.
  (void)::unlink(file_.c_str());
  ::close(lock_fd_);
  lock_fd_ = -1;
  written_ = 0;
  folder_synced_ = false;
  file_.clear();
}

Status record_moves(FileIntent& intent, const std::vector<project::PageMove>& plan) {
  for (const auto& move : plan) {
    if (move.repeat || move.source == move.target) continue;
    intent.moved(std::string_view(move.source), std::string_view(move.target), move.page_id, move.stored_path);
  }
  if (intent.empty()) return {};
  return intent.write();
}

void FileIntent::abandon() {
  if (lock_fd_ < 0) return;
  ::close(lock_fd_);
  lock_fd_ = -1;
  written_ = 0;
  folder_synced_ = false;
  file_.clear();
}

namespace {

// A record as settling finds it: its text read under its lock, or why it was not read.
struct FoundRecord {
  enum class State { Read, Passed, Unread } state = State::Passed;
  int fd = -1;         // open (and locked, when Read) until the record is dealt with; -1 for none
  std::string text;    // Read: what it holds
  Status read;         // Read: a failure reading it
  std::string unread;  // Unread: why
};

// Opens the record without following a link or waiting (on a FIFO no writer ever opens), and
// reads it only when it is a regular file within kMaxIntentRecordBytes: the records' folder of a
// received project may hold anything under a record's name. Passed over: gone, unreadable, or
// locked by a program still running its operation.
FoundRecord read_record(const fs::path& record) {
  FoundRecord found;
  auto unread = [&](std::string why) {
    found.state = FoundRecord::State::Unread;
    found.text.clear();
    found.unread = std::move(why);
  };
  struct stat st {};
  constexpr const char* kNoFile = "not a regular file, not read";
  found.fd = ::open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (found.fd < 0) {
    // A link, or a socket: there, and no regular file.
    if (::lstat(record.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) unread(kNoFile);
    return found;
  }
  if (::fstat(found.fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    unread(kNoFile);
    return found;
  }
  // A lock we cannot take belongs to a program still running its operation.
  if (::flock(found.fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(found.fd, &st) != 0 || st.st_nlink == 0) {
    ::close(found.fd);
    found.fd = -1;
    return found;
  }
  const std::string too_large = fmt::format("larger than {} bytes, not read", kMaxIntentRecordBytes);
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxIntentRecordBytes) {
    unread(too_large);
    return found;
  }
  found.state = FoundRecord::State::Read;
  // One byte past the bound at most: a file grown since its size was read is still refused.
  char buffer[4096];
  for (;;) {
    const size_t room = kMaxIntentRecordBytes + 1 - found.text.size();
    const ssize_t n = ::read(found.fd, buffer, std::min(sizeof buffer, room));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) found.read = fail(common::io_error_text(errno));
    if (n <= 0) break;
    found.text.append(buffer, static_cast<size_t>(n));
    if (found.text.size() > kMaxIntentRecordBytes) {
      unread(too_large);
      break;
    }
  }
  return found;
}

// Removes a record a killed program left while making it: it never had its own name, and its
// operation did no step before it had. One whose program is still making it is locked, or, when
// removed before its lock, made again.
void remove_record_never_made(const fs::path& record) {
  const int fd = ::open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  // Only the file locked here, still under that name: its program may have just renamed it.
  struct stat held {
  }, named{};
  if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::lstat(record.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
    (void)::unlink(record.c_str());
  ::close(fd);
}

}  // namespace

int settle_file_intents(common::sql::Connection& conn, const fs::path& root, std::ostream& diagnostics) {
  const fs::path folder = intents_folder(root);
  struct stat folder_st {};
  if (::lstat(folder.c_str(), &folder_st) != 0) return 0;
  if (auto refused = folder_refusal(root, folder)) {
    diagnostics << fmt::format("settle_file_intents: records not read: {}\n", *refused) << std::flush;
    return 0;
  }
  if (!S_ISDIR(folder_st.st_mode)) return 0;
  std::error_code ec;
  std::vector<fs::path> records;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path extension = it->path().extension();
    if (extension == kExtension) records.push_back(it->path());
    else if (extension == kMakingExtension) remove_record_never_made(it->path());
  }
  std::sort(records.begin(), records.end());

  int settled = 0;
  for (const auto& record : records) {
    auto found = read_record(record);
    if (found.state == FoundRecord::State::Passed) continue;
    const std::string name = common::fs::path_text(record.filename());
    auto set_aside = [&] {
      auto aside = set_record_aside(record);
      if (aside)
        diagnostics << fmt::format("settle_file_intents {}: set aside as {}\n", name,
                                   common::fs::path_text(aside->filename()));
      diagnostics << std::flush;
      return aside ? Status() : fail(aside.error());
    };
    if (found.state == FoundRecord::State::Unread) {
      diagnostics << fmt::format("settle_file_intents {}: {}\n", name, found.unread);
      if (auto aside = set_aside(); !aside)
        diagnostics << fmt::format("settle_file_intents {}: {}\n", name, aside.error()) << std::flush;
      if (found.fd >= 0) ::close(found.fd);
      continue;
    }
    Status done = found.read;
    std::vector<std::string> refused;
    if (done) {
      if (auto steps = from_json(found.text)) done = settle_steps(conn, root, *steps, refused);
    }
    if (done && !refused.empty()) {
      for (const auto& step : refused)
        diagnostics << fmt::format("settle_file_intents {}: outside the project, not carried out: {}\n", name, step);
      done = set_aside();
    } else if (done && ::unlink(record.c_str()) != 0) {
      done = fail(common::io_error_text(errno));
    }
    if (done && refused.empty()) {
      ++settled;
    } else if (!done) {
      diagnostics << fmt::format("settle_file_intents {}: {}\n", name, done.error()) << std::flush;
    }
    ::close(found.fd);
  }
  return settled;
}

}  // namespace operations
