// The account and recognition commands: the access token, the balance, the update check and the
// recognition of a saved document. Each is a thin call into core/recognition with this
// platform's HTTP client, secret store and workplace code.
#include "app/command_table.hpp"
#include "app/state.hpp"
#include "app/workplace.hpp"
#include "core/recognition/account.hpp"
#include "core/recognition/auth_token.hpp"
#include "core/recognition/document_recognition.hpp"
#include "core/recognition/update_check.hpp"
#include "core/records/catalogue_json.hpp"
#include "core/records/smart_import_json.hpp"
#include "platform/http/curl_client.hpp"
#include "platform/secrets/secret_stores.hpp"

namespace app {

namespace {

// Each call makes a fresh secret store from the environment and reads through it; the token is
// answered as JSON text, and a failed load answers its error text unchanged.
Reply get_auth_token(CallContext&) {
  auto token = recognition::load_auth_token(*platform::secrets::secret_store_from_environment());
  if (!token) return common::fail(token.error());
  return json_text(*token);
}

// There is no failure path here: whatever has_auth_token reports is written as the JSON bool, so a
// store that cannot be read still gets a true or false answer.
Reply get_auth_token_exists(CallContext&) {
  return json_bool(recognition::has_auth_token(*platform::secrets::secret_store_from_environment()));
}

// Clearing answers null on success and the store's error text otherwise.
Reply delete_auth_token(CallContext&) {
  auto cleared = recognition::clear_auth_token(*platform::secrets::secret_store_from_environment());
  if (!cleared) return common::fail(cleared.error());
  return json_null();
}

// Unlike the other token commands, storing is given the HTTP client and the service settings as
// well as the store, which is why it is registered as async.
Reply set_auth_token(CallContext&, std::string token) {
  auto stored =
      recognition::set_auth_token(platform::http::http_client(), *platform::secrets::secret_store_from_environment(),
                                  recognition::settings_from_environment(), token);
  if (!stored) return common::fail(stored.error());
  return json_null();
}

// The balance is written with std::to_string, so the reply is a bare JSON number: a balance of 42
// is answered as 42.
Reply get_balance(CallContext&) {
  auto balance =
      recognition::get_balance(platform::http::http_client(), *platform::secrets::secret_store_from_environment(),
                               recognition::settings_from_environment());
  if (!balance) return common::fail(balance.error());
  return std::to_string(*balance);
}

// The update check takes no secret store, only the client and the settings; its result is written
// by the records layer.
Reply check_app_version(CallContext&) {
  auto result = recognition::run_update_check(platform::http::http_client(), recognition::settings_from_environment());
  if (!result) return common::fail(result.error());
  return records::update_check_result_to_json(*result);
}

// Locks are taken only for the short steps before and after the requests, never across them.
Reply recognize_document(CallContext& ctx, std::string doc_id) {
  // The folder is copied out and its lock released before `db` is taken, as the lock rules in
  // state.hpp require.
  auto root = copy_project_root(ctx.state);
  if (!root) return common::fail(root.error());
  // The first hold of `db` covers only gathering the document and its pages; it is released before
  // any page file is read or any request is made.
  auto target = with_db(ctx.state, [&](catalogue::ProjectDatabase& database) {
    return recognition::gather_document(database.conn(), doc_id);
  });
  if (!target) return common::fail(target.error());
  // The page files are read with no lock held, from the copied folder.
  auto urls = recognition::read_page_data_urls(*root, target->pages);
  if (!urls) return common::fail(urls.error());

  const recognition::ServiceSettings settings = recognition::settings_from_environment();
  // `services` keeps a reference to the store `secrets` owns, so `secrets` must stay alive until
  // recognition is done; both are locals of this call.
  auto secrets = platform::secrets::secret_store_from_environment();
  // The workplace code is passed as a function, so it is read when the recognition calls it, not
  // when `services` is built.
  recognition::RecognitionServices services{platform::http::http_client(), *secrets, settings,
                                            [] { return workplace_codes().read(); }};
  auto recognized = recognition::recognize_pages(services, *target, std::move(*urls));
  if (!recognized) return common::fail(recognized.error());

  // A second, separate hold of `db` stores the result; a failure here answers its error and starts
  // no export.
  auto stored = with_db(ctx.state, [&](catalogue::ProjectDatabase& database) {
    return recognition::store_recognized_document(database.conn(), *recognized);
  });
  if (!stored) return common::fail(stored.error());
  // The export starts only once the document is stored and `db` has been released.
  ctx.state.spawn_project_export();
  return records::document_to_json(recognized->document);
}

}  // namespace

// The four commands registered as async are exactly the ones handed the HTTP client; the three
// token-store commands run sync.
void add_recognition_commands(CommandTable& table) {
  table.sync("get_auth_token", get_auth_token);
  table.sync("get_auth_token_exists", get_auth_token_exists);
  table.sync("delete_auth_token", delete_auth_token);
  table.async("set_auth_token", set_auth_token, key<args::Text>("token"));
  table.async("get_balance", get_balance);
  table.async("check_app_version", check_app_version);
  table.async("recognize_document", recognize_document, key<args::Text>("docId"));
}

}  // namespace app
