#pragma once
// The per-machine workplace code sent with every recognition request: an MD5 digest of the first
// disk's serial, derived once on a short-lived thread and cached in the roaming settings file.
// Readers never wait for it; until a code is stored, requests go out without one.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace recognition {

inline constexpr std::string_view kWorkplaceFailureMarker = "error";
inline constexpr std::string_view kSettingsFolderMissing = "Windows settings directory not found";

// What the machine tells: where its settings file is, and its first disk's serial as raw bytes
// (none when it cannot be read). Supplied by the platform layer.
struct MachineFacts {
  std::function<common::Result<std::filesystem::path>()> settings_file;
  std::function<std::optional<std::string>()> disk_serial;
};

struct SystemSettings {
  std::optional<std::string> workplace_code;
};

// "XXXX-XXXX-XXXX-XXXX": the first 16 upper-case hexadecimal digits of MD5 over the serial
// (bytes up to the first zero, invalid UTF-8 replaced, Unicode white space trimmed); none when
// nothing is left.
std::optional<std::string> workplace_code_from_serial(std::string_view serial_bytes);

// The file's content: an object whose "workplace_code" is a text or null, or a one-element
// array; none when it does not read.
std::optional<SystemSettings> parse_system_settings(std::string_view text);
// "{", line feed, two spaces, "\"workplace_code\": " and the value, line feed, "}".
std::string system_settings_text(const SystemSettings& settings);
common::Status save_system_settings(const std::filesystem::path& file, const SystemSettings& settings);

class WorkplaceCodes {
 public:
  // Starts `body` on a thread of its own and lets it go; throws when no thread can be started.
  using Spawn = std::function<void(std::function<void()> body)>;
  explicit WorkplaceCodes(MachineFacts facts, Spawn spawn = {});
  ~WorkplaceCodes();  // waits for a derivation under way
  WorkplaceCodes(const WorkplaceCodes&) = delete;
  WorkplaceCodes& operator=(const WorkplaceCodes&) = delete;

  // The stored code, or derives and stores it (the marker "error" when it cannot be derived).
  // Runs on the derivation thread.
  common::Result<std::optional<std::string>> get_or_create();
  // The stored code when it is usable; otherwise starts a derivation and answers none at once.
  std::optional<std::string> read();
  // Starts the derivation thread unless one is running. When no thread can be started the
  // program goes on without a code and a later read tries again.
  void start_thread();
  bool running() const { return running_.load(); }
  // Waits until no derivation thread is running (the driver at its end, tests).
  void wait_idle();

 private:
  void thread_main();
  MachineFacts facts_;
  Spawn spawn_;
  std::atomic<uint8_t> running_{0};
  std::mutex idle_mutex_;
  std::condition_variable idle_;
};

}  // namespace recognition
