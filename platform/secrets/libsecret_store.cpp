/*
 * Keeps the secret as a binary item of the Secret Service through libsecret's synchronous calls,
 * each of which blocks until the service answers. Every method splits the target into account and
 * service attributes with split_target and looks the item up under the one schema from
 * token_schema. failure_code turns a GError into the store's codes and frees it; a lookup or clear
 * that finds no item gives the not-found code.
 */
#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "platform/secrets/secret_stores.hpp"

namespace platform::secrets {

namespace {

// The schema is a function-local static, so every call passes the same pointer for the program's
// life; its attribute list ends with a null name, as libsecret requires.
const SecretSchema* token_schema() {
  // clang-format off
  static const SecretSchema schema = {
      "ru.veltrana.scan.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  // clang-format on
  return &schema;
}

// "scanner_token.quobel" -> account "scanner_token", service "quobel".
std::pair<std::string, std::string> split_target(std::string_view target) {
  // rfind splits at the last dot, so "a.b.c" gives account "a.b" and service "c"; a target with no
  // dot is all account, with an empty service.
  auto dot = target.rfind('.');
  if (dot == std::string_view::npos) return {std::string(target), std::string()};
  return {std::string(target.substr(0, dot)), std::string(target.substr(dot + 1))};
}

// A failure to reach the Secret Service is the credential store's "no logon session"; any
// other failure its generic one. The error's own message is dropped: it is no user text.
uint32_t failure_code(GError* error) {
  uint32_t code = common::secrets::kInternalError;
  if (error && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR))
    code = common::secrets::kNoSuchLogonSession;
  // The error is freed here, so callers must not touch it afterwards; a null error gives the
  // generic code.
  if (error) g_error_free(error);
  return code;
}

}  // namespace

tl::expected<std::string, uint32_t> LibsecretStore::read(std::string_view target) {
  auto [account, service] = split_target(target);
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(token_schema(), nullptr, &error, "service", service.c_str(),
                                                          "account", account.c_str(), nullptr);
  // The error is checked before the value, so a failed lookup never reads as not-found.
  if (error) return tl::unexpected(failure_code(error));
  if (!value) return tl::unexpected(common::secrets::kNotFound);
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // The value's bytes are copied into the string before the unref below releases the value.
  std::string blob(bytes, length);
  secret_value_unref(value);
  return blob;
}

tl::expected<void, uint32_t> LibsecretStore::write(std::string_view target, std::string_view blob) {
  auto [account, service] = split_target(target);
  SecretValue* value = secret_value_new(blob.data(), static_cast<gssize>(blob.size()), "application/octet-stream");
  GError* error = nullptr;
  // The item's display label names the account but never holds the secret.
  const std::string label = "quobel access token (" + account + ")";
  // SECRET_COLLECTION_DEFAULT puts the item in the user's default collection; an item with the
  // same attributes is replaced rather than joined by a second.
  gboolean stored =
      secret_password_store_binary_sync(token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr,
                                        &error, "service", service.c_str(), "account", account.c_str(), nullptr);
  secret_value_unref(value);
  // A false result with no error still goes through failure_code, which then returns the generic
  // code.
  if (error || !stored) return tl::unexpected(failure_code(error));
  return {};
}

tl::expected<void, uint32_t> LibsecretStore::remove(std::string_view target) {
  auto [account, service] = split_target(target);
  GError* error = nullptr;
  gboolean removed = secret_password_clear_sync(token_schema(), nullptr, &error, "service", service.c_str(), "account",
                                                account.c_str(), nullptr);
  if (error) return tl::unexpected(failure_code(error));
  // Clearing returns false when no item matched, which is the not-found case rather than a
  // failure.
  if (!removed) return tl::unexpected(common::secrets::kNotFound);
  return {};
}

std::unique_ptr<common::secrets::SecretStore> secret_store_from_environment() {
  // A value starting with "file:" selects the file store at the rest of the value, so
  // "file:/tmp/s" gives the path "/tmp/s"; any other value, or none, gives the Secret Service.
  const char* choice = std::getenv("QUOBEL_SECRET_STORE");
  if (choice && std::string_view(choice).substr(0, 5) == "file:")
    return std::make_unique<FileSecretStore>(std::string(choice + 5));
  return std::make_unique<LibsecretStore>();
}

}  // namespace platform::secrets
