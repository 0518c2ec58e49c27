#pragma once
// The user's secret store on this platform: the Secret Service (libsecret) by default;
// QUOBEL_SECRET_STORE=file:PATH keeps the one entry's raw bytes in PATH instead (tests).
#include <filesystem>
#include <memory>

#include "common/secret_store.hpp"

namespace platform::secrets {

// The raw blob in one file (mode 0600); a missing file is no entry. Every target name maps to the
// same file: the program keeps a single secret.
class FileSecretStore final : public common::secrets::SecretStore {
 public:
  explicit FileSecretStore(std::filesystem::path file) : file_(std::move(file)) {}
  tl::expected<std::string, uint32_t> read(std::string_view target) override;
  tl::expected<void, uint32_t> write(std::string_view target, std::string_view blob) override;
  tl::expected<void, uint32_t> remove(std::string_view target) override;

 private:
  std::filesystem::path file_;
};

// Items of the Secret Service with the attributes service "quobel" and account "scanner_token"
// (taken from the target name "account.service").
class LibsecretStore final : public common::secrets::SecretStore {
 public:
  tl::expected<std::string, uint32_t> read(std::string_view target) override;
  tl::expected<void, uint32_t> write(std::string_view target, std::string_view blob) override;
  tl::expected<void, uint32_t> remove(std::string_view target) override;
};

// The store the environment selects, made anew for every call (the variable is read each time).
std::unique_ptr<common::secrets::SecretStore> secret_store_from_environment();

}  // namespace platform::secrets
