/*
 * Builds the WebKit context for the window. It keeps website data and cache in per-identifier XDG
 * folders and sets up the page's extension folder with its start parameters. It serves the "app"
 * scheme and, when configured, lets automation sessions drive the window's view. Where no
 * extension folder is usable, extension_missing is set, so large answers go in slices. Requests
 * under kAppOrigin are answered by config.resolve_asset when it is set, otherwise from
 * config.assets; everything else gets a 404.
 */
#include "platform/shell/gtk/shell_private.hpp"

#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/shell/addresses.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/handover.hpp"

namespace shell {

namespace {

// The variable counts only when it holds an absolute path. Otherwise HOME is used, or GLib's home
// folder when HOME is unset or empty. With XDG_DATA_HOME unset and HOME=/home/u, identifier "x"
// gives /home/u/.local/share/x.
std::string xdg_folder(const char* variable, const char* fallback, std::string_view identifier) {
  std::string base;
  if (const char* v = std::getenv(variable); v && *v == '/') {
    base = v;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : g_get_home_dir()) + "/" + fallback;
  }
  return base + "/" + std::string(identifier);
}

void set_version(WebKitApplicationInfo* info, const std::string& version) {
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that do not parse stay zero: "2.1" gives 2.1.0, and text without digits gives 0.0.0.
  std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
}

}  // namespace

std::string data_directory(std::string_view identifier) {
  return xdg_folder("XDG_DATA_HOME", ".local/share", identifier);
}
std::string cache_directory(std::string_view identifier) { return xdg_folder("XDG_CACHE_HOME", ".cache", identifier); }

void Shell::Impl::build_context() {
  std::string data = data_directory(config.identifier);
  std::string cache = cache_directory(config.identifier);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  // A configured extensions folder comes first. Otherwise the built-in extension is written out
  // and kept in extension_folder, whose path WebKit is given.
  std::string extensions;
  if (config.web_extensions) {
    extensions = *config.web_extensions;
  } else if (auto written = ExtensionFolder::write_out_own()) {
    extension_folder = std::move(*written);
    extensions = extension_folder.path();
  } else {
    g_warning("the page's extension could not be written out, large answers go in slices: %s", written.error().c_str());
  }
  // The folder is added read-only (TRUE), so page processes can read the page's fonts.
  if (!page_fonts_folder.empty()) webkit_web_context_add_path_to_sandbox(context, page_fonts_folder.c_str(), TRUE);
  // The error_code form does not throw. A missing or non-directory path sets extension_missing, so
  // no hand-over is ever attempted for this view.
  if (std::error_code ec; !extensions.empty() && std::filesystem::is_directory(extensions, ec)) {
    webkit_web_context_set_web_extensions_directory(context, extensions.c_str());
    // Every page process the context starts gets them, one started again after a crash too.
    GVariantBuilder families;
    g_variant_builder_init(&families, G_VARIANT_TYPE("as"));
    std::string family;
    if (config.font_stand_in) {
      for (const auto& name : config.font_stand_in->families) g_variant_builder_add(&families, "s", name.c_str());
      family = config.font_stand_in->family;
    }
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new(handover::kInitParameters, &families, family.c_str()));
  } else {
    extension_missing = true;
  }

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // app: pages then count as a secure origin and may be fetched with CORS.
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  webkit_web_context_register_uri_scheme(
      context, "app",
      +[](WebKitURISchemeRequest* request, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        std::string uri = webkit_uri_scheme_request_get_uri(request);
        const char* raw_path = webkit_uri_scheme_request_get_path(request);
        std::optional<Asset> asset;
        std::optional<ServedFile> served;
        // Only kAppOrigin itself or addresses under it are looked up; any other app: address falls
        // through to the 404. The path is unescaped first, so "%20" reaches the lookup as a space.
        if (uri.starts_with(std::string(kAppOrigin) + "/") || uri == kAppOrigin) {
          gchar* path = g_uri_unescape_string(raw_path ? raw_path : "/", nullptr);
          if (path && impl->config.resolve_asset) {
            try {
              served = impl->config.resolve_asset(path);
            } catch (...) {
              served.reset();
            }
          } else if (path) {
            asset = impl->config.assets.find(path);
          }
          g_free(path);
        }
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        WebKitURISchemeResponse* response;
        if (asset || served) {
          GInputStream* stream;
          gint64 size;
          std::string type;
          if (served) {
            // The served bytes move to the heap, and the GBytes free function deletes them once
            // the stream no longer needs them.
            auto* owned = new std::string(std::move(served->bytes));
            GBytes* bytes = g_bytes_new_with_free_func(
                owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
            size = gint64(g_bytes_get_size(bytes));
            stream = g_memory_input_stream_new_from_bytes(bytes);
            g_bytes_unref(bytes);
            type = served->mime_type;
          } else {
            stream = g_memory_input_stream_new_from_data(asset->bytes.data(), gssize(asset->bytes.size()), nullptr);
            size = gint64(asset->bytes.size());
            type = std::string(mime_type_for(asset->path));
          }
          response = webkit_uri_scheme_response_new(stream, size);
          g_object_unref(stream);
          webkit_uri_scheme_response_set_status(response, 200, "OK");
          webkit_uri_scheme_response_set_content_type(response, type.c_str());
          // The type goes both on the response and into its HTTP headers, which replace the
          // response's own.
          soup_message_headers_append(headers, "Content-Type", type.c_str());
        } else {
          // Static storage, so the stream can point at the text without copying it.
          static constexpr std::string_view kBody = "Not Found";
          GInputStream* stream = g_memory_input_stream_new_from_data(kBody.data(), gssize(kBody.size()), nullptr);
          response = webkit_uri_scheme_response_new(stream, gint64(kBody.size()));
          g_object_unref(stream);
          webkit_uri_scheme_response_set_status(response, 404, "Not Found");
          webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
          soup_message_headers_append(headers, "Content-Type", "text/plain; charset=utf-8");
        }
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
      },
      this, nullptr);

  if (config.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    // Each session reports the program's name and version. Its create-web-view returns this
    // window's existing view, so a WebDriver client drives this window and none is created.
    g_signal_connect(context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       auto* impl = static_cast<Impl*>(self);
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       // The name is what WebDriver clients give as browserName.
                       webkit_application_info_set_name(info, impl->config.name.c_str());
                       set_version(info, impl->config.version);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) -> WebKitWebView* {
                                          return static_cast<Impl*>(s)->view;
                                        }),
                                        impl);
                     }),
                     this);
  }
}

}  // namespace shell
