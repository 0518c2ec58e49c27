/*
 * Runs one HTTP exchange with libcurl's easy interface. exchange checks the headers and the URL
 * before anything is sent, then sets up a handle whose callbacks all share one Received. on_body
 * collects the body under the size limit, on_header keeps the content type of the last response,
 * and on_progress runs the once-sent hook and polls for cancellation. After the transfer, the
 * flags those callbacks left decide which Failure kind a libcurl error becomes. http_client hands
 * out one CurlClient for the whole process.
 */
#include "platform/http/curl_client.hpp"

#include <curl/curl.h>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace platform::http {

namespace {

using common::http::Failure;
using common::http::FailureKind;

struct Received {
  std::string body;
  std::string content_type;
  std::size_t max_body = 0;
  bool too_large = false;
  const common::http::CancelCheck* cancelled = nullptr;
  bool was_cancelled = false;
  const std::function<void()>* once_sent = nullptr;  // reset once it has run
  std::exception_ptr once_sent_threw;                // nothing may be thrown through libcurl
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  const std::size_t n = size * count;
  // body.size() never exceeds max_body, so the subtraction cannot wrap. A chunk that would pass
  // the limit is refused whole, and the flag tells exchange that the write error came from the
  // limit. A max_body of 0 refuses any body byte.
  if (n > received->max_body - received->body.size()) {
    received->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  received->body.append(data, n);
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t upload_total, curl_off_t uploaded) {
  auto* received = static_cast<Received*>(user);
  // Every byte of a body is with the connection: what remains is the reply.
  if (received->once_sent && upload_total > 0 && uploaded >= upload_total) {
    const std::function<void()>* work = std::exchange(received->once_sent, nullptr);
    try {
      (*work)();
    } catch (...) {
      received->once_sent_threw = std::current_exception();
    }
  }
  if (received->cancelled && (*received->cancelled)()) {
    received->was_cancelled = true;
    // A nonzero return makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK.
    return 1;
  }
  return 0;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i], b = prefix[i];
    // Only the text is lowered, so the prefix must be given in lower case.
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  std::string_view line(data, size * count);
  auto* received = static_cast<Received*>(user);
  if (starts_with_ci(line, "http/")) {
    received->content_type.clear();  // a new response (after a redirect or a 100)
  } else if (starts_with_ci(line, "content-type:")) {
    // 13 is the length of "content-type:". Leading blanks are cut, and so are trailing CR, LF and
    // spaces.
    std::string_view value = line.substr(13);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
      value.remove_suffix(1);
    received->content_type = std::string(value);
  }
  return size * count;
}

long whole_seconds_up(std::chrono::milliseconds ms) {
  // Rounds up to whole seconds, at least 1: 1500 ms gives 2, 1 ms gives 1 and 0 ms gives 1.
  long s = static_cast<long>((ms.count() + 999) / 1000);
  return s < 1 ? 1 : s;
}

Failure failure(FailureKind kind, std::string_view url, bool status_received = false, int status = 0,
                std::string_view detail = {}) {
  Failure f;
  f.kind = kind;
  f.status_received = status_received;
  f.status = status;
  // Builder failures leave the URL out of the description.
  f.description = common::http::describe_failure(kind, kind == FailureKind::Builder ? std::string_view() : url, detail);
  return f;
}

// Only absolute http and https addresses are used.
bool usable_url(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
  std::string s = scheme;
  curl_free(scheme);
  return s == "http" || s == "https";
}

}  // namespace

common::http::Outcome CurlClient::exchange(const common::http::Request& request) {
  static std::once_flag global;
  // libcurl's global set-up runs once per process, before the first handle is made.
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  // Refused before anything is sent: a control character would split a header in two.
  for (const auto& h : request.headers)
    if (!common::http::is_safe_header_value(h.value) || !common::http::is_safe_header_value(h.name) ||
        h.name.find(':') != std::string::npos)
      return tl::unexpected(failure(FailureKind::Builder, request.url));
  if (!usable_url(request.url)) {
    Failure f = failure(FailureKind::Builder, request.url);
    // Unlike the other builder failures, an unusable URL is named in the description.
    f.description = common::http::describe_failure(FailureKind::Builder, request.url);
    return tl::unexpected(f);
  }

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return tl::unexpected(failure(FailureKind::Builder, request.url));
  CURL* h = curl.get();
  Received received;
  received.max_body = request.limits.max_body_bytes;

  curl_slist* list = nullptr;
  for (const auto& header : request.headers)
    list = curl_slist_append(list, (header.name + ": " + header.value).c_str());
  // No "Expect: 100-continue" round trip before a large body.
  if (request.method == "POST") list = curl_slist_append(list, "Expect:");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, curl_slist_free_all);

  // libcurl is told to use no signals, which using handles from several threads needs.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &received);
  // Each exchange uses a connection of its own, which is not kept for later requests.
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl does not copy POSTFIELDS, so request.body must stay unchanged until the transfer
    // ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.follow_redirects) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  }
  const auto& limits = request.limits;
  if (limits.total) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total->count()));
  if (limits.connect) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect->count()));
  if (limits.low_speed_time) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits.low_speed_bytes));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, whole_seconds_up(*limits.low_speed_time));
  }

  if (request.cancelled) received.cancelled = &request.cancelled;
  // The hook can fire only when there is a positive upload total, so it is set up only for a POST
  // with a body. Progress reporting is switched on only if one of the two callbacks is needed.
  if (request.once_sent && request.method == "POST" && !request.body.empty()) received.once_sent = &request.once_sent;
  if (received.cancelled || received.once_sent) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &received);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }

  CURLcode code = curl_easy_perform(h);
  // An exception from the hook is rethrown whatever the transfer's own outcome.
  if (received.once_sent_threw) std::rethrow_exception(received.once_sent_threw);
  long status = 0;
  // The status stays 0 when no response line arrived.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK) {
    const bool got_status = status != 0;
    // Checked in this order: the size limit, cancellation, too many redirects, URL errors. After
    // those, any error once a status arrived is Body, a timeout before any status is Timeout, and
    // everything else is Send. Example: a timeout after a status line counts as Body.
    if (received.too_large && code == CURLE_WRITE_ERROR)
      return tl::unexpected(failure(FailureKind::TooLarge, request.url, got_status, static_cast<int>(status)));
    if (received.was_cancelled && code == CURLE_ABORTED_BY_CALLBACK)
      return tl::unexpected(failure(FailureKind::Cancelled, request.url, got_status, static_cast<int>(status)));
    const char* detail = curl_easy_strerror(code);
    FailureKind kind = FailureKind::Send;
    if (code == CURLE_TOO_MANY_REDIRECTS) kind = FailureKind::Redirect;
    else if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) kind = FailureKind::Builder;
    else if (got_status) kind = FailureKind::Body;
    else if (code == CURLE_OPERATION_TIMEDOUT) kind = FailureKind::Timeout;
    return tl::unexpected(failure(kind, request.url, got_status, static_cast<int>(status), detail));
  }
  common::http::Response response;
  response.status = static_cast<int>(status);
  response.content_type = std::move(received.content_type);
  response.body = std::move(received.body);
  return response;
}

common::http::Client& http_client() {
  // One client for the whole process, built on the first call.
  static CurlClient client;
  return client;
}

}  // namespace platform::http
