/*
 * Derives, stores and hands out the workplace code. A code is the first eight bytes of the disk
 * serial's MD5 digest, written as four groups of four upper-case hex digits. It is kept in a
 * settings file written through a temporary file and a rename. read only reads that file; when the
 * file holds no usable code, read starts at most one background thread, guarded by running_. That
 * thread runs get_or_create to derive and save a code, or the failure marker when no serial yields
 * one. The destructor calls wait_idle, which blocks until the thread has cleared running_.
 */
#include "core/recognition/workplace_code.hpp"

#include <openssl/evp.h>

#include <cctype>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "common/json_writer.hpp"
#include "common/text.hpp"
#include "core/recognition/reply_json_private.hpp"

namespace recognition {

namespace {

bool usable(const std::optional<std::string>& code) {
  // A stored failure marker counts as no code, so a later get_or_create tries the serial again.
  return code && !code->empty() && *code != kWorkplaceFailureMarker;
}

std::optional<std::string> value_of(const reply::Json& v) {
  if (v.is_string()) return v.get<std::string>();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> workplace_code_from_serial(std::string_view serial_bytes) {
  // The serial ends at its first NUL byte. It is then read as lossy UTF-8 and trimmed, so a serial
  // of blanks yields no code.
  if (auto zero = serial_bytes.find('\0'); zero != std::string_view::npos) serial_bytes = serial_bytes.substr(0, zero);
  const std::string serial = common::trim_unicode(common::lossy_utf8(serial_bytes));
  if (serial.empty()) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(serial.data(), serial.size(), digest, &length, EVP_md5(), nullptr) != 1 || length < 8)
    return std::nullopt;
  std::string hex;
  for (unsigned i = 0; i < 8; ++i) hex += fmt::format("{:02X}", digest[i]);
  // The 16 hex digits are grouped as XXXX-XXXX-XXXX-XXXX.
  return fmt::format("{}-{}-{}-{}", hex.substr(0, 4), hex.substr(4, 4), hex.substr(8, 4), hex.substr(12, 4));
}

std::optional<SystemSettings> parse_system_settings(std::string_view text) {
  auto body = reply::parse_body(text);
  if (!body) return std::nullopt;
  const reply::Json& v = body->value;
  SystemSettings settings;
  if (v.is_object()) {
    // A workplace_code key given twice at the top makes the whole text unreadable, rather than
    // keeping one of its values.
    if (auto it = body->repeated.find(""); it != body->repeated.end() && it->second.count("workplace_code"))
      return std::nullopt;
    auto member = v.find("workplace_code");
    // A missing or null code gives settings without a code, and other keys are ignored.
    if (member == v.end() || member->is_null()) return settings;
    if (!member->is_string()) return std::nullopt;
    settings.workplace_code = value_of(*member);
    return settings;
  }
  // A one-element array is the positional form, matching the array form that reply records accept.
  if (v.is_array() && v.size() == 1) {
    if (v[0].is_null()) return settings;
    if (!v[0].is_string()) return std::nullopt;
    settings.workplace_code = value_of(v[0]);
    return settings;
  }
  return std::nullopt;
}

std::string system_settings_text(const SystemSettings& settings) {
  common::JsonWriter out(2);
  out.begin_object();
  out.field("workplace_code", settings.workplace_code);
  out.end_object();
  return out.take();
}

common::Status save_system_settings(const std::filesystem::path& file, const SystemSettings& settings) {
  auto& fs = common::fs::current();
  if (auto made = fs.create_dirs(file.parent_path()); !made)
    return common::fail("Settings directory error: " + made.error());
  // Written beside and renamed over, so a reader never meets half a file.
  const std::filesystem::path temp = file.string() + ".tmp";
  if (auto written = fs.write_file(temp, system_settings_text(settings)); !written)
    return common::fail("Settings write error: " + written.error());
  if (auto renamed = fs.rename(temp, file); !renamed) {
    (void)fs.remove_file(temp);
    return common::fail("Settings write error: " + renamed.error());
  }
  return {};
}

WorkplaceCodes::WorkplaceCodes(MachineFacts facts, Spawn spawn) : facts_(std::move(facts)), spawn_(std::move(spawn)) {
  // The default spawn detaches the thread, so the object relies on its destructor's wait_idle to
  // outlive the thread.
  if (!spawn_) spawn_ = [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
}

WorkplaceCodes::~WorkplaceCodes() { wait_idle(); }

common::Result<std::optional<std::string>> WorkplaceCodes::get_or_create() {
  if (!facts_.settings_file) return common::fail(std::string(kSettingsFolderMissing));
  auto file = facts_.settings_file();
  if (!file) return common::fail(file.error());
  SystemSettings stored;
  if (common::fs::exists(*file)) {
    auto text = common::fs::current().read_file(*file);
    if (!text) return common::fail("Settings read error: " + text.error());
    // A blank or unparsable file counts as holding no code, and it is overwritten with a freshly
    // derived one.
    if (!common::is_blank_unicode(*text))
      if (auto parsed = parse_system_settings(*text)) stored = std::move(*parsed);
  }
  if (usable(stored.workplace_code)) return stored.workplace_code;

  std::optional<std::string> serial = facts_.disk_serial ? facts_.disk_serial() : std::nullopt;
  std::optional<std::string> code = serial ? workplace_code_from_serial(*serial) : std::nullopt;
  // With no code, the marker is saved and no code is returned. The marker is not usable, so a
  // later call derives again.
  SystemSettings fresh{code ? code : std::optional<std::string>(std::string(kWorkplaceFailureMarker))};
  if (auto saved = save_system_settings(*file, fresh); !saved) return common::fail(saved.error());
  return code;
}

std::optional<std::string> WorkplaceCodes::read() {
  if (facts_.settings_file) {
    if (auto file = facts_.settings_file()) {
      if (auto text = common::fs::current().read_file(*file)) {
        if (auto parsed = parse_system_settings(*text); parsed && usable(parsed->workplace_code))
          return parsed->workplace_code;
      }
    }
  }
  start_thread();
  return std::nullopt;
}

void WorkplaceCodes::start_thread() {
  uint8_t expected = 0;
  // Only the caller that moves running_ from 0 to 1 spawns a thread. While one is running, further
  // reads return at once.
  if (!running_.compare_exchange_strong(expected, 1, std::memory_order_seq_cst)) return;
  try {
    spawn_([this] { thread_main(); });
  } catch (...) {
    // No thread: the program goes on without a code, and a later read tries again.
    std::lock_guard lock(idle_mutex_);
    // running_ is cleared under idle_mutex_ so that wait_idle cannot check it, miss the notify and
    // sleep forever.
    running_.store(0, std::memory_order_release);
    idle_.notify_all();
  }
}

void WorkplaceCodes::thread_main() {
  try {
    (void)get_or_create();
  } catch (...) {
    // Nothing may leave the thread; the reason of a failed attempt is not kept.
  }
  // running_ is cleared under the mutex and then notified, for the same reason as in start_thread.
  // This is the thread's last use of the object.
  std::lock_guard lock(idle_mutex_);
  running_.store(0, std::memory_order_release);
  idle_.notify_all();
}

void WorkplaceCodes::wait_idle() {
  std::unique_lock lock(idle_mutex_);
  // Returns at once when no thread is running, so destroying an idle object never blocks.
  idle_.wait(lock, [&] { return running_.load() == 0; });
}

}  // namespace recognition
