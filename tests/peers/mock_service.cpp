/*
 * An HTTP mock built on cpp-httplib that listens on 127.0.0.1. Every request runs through
 * Impl::handle, which logs it under the mutex and picks an answer in this order: idempotency
 * replay, then the next queued answer for its path (or the preflight script), then that key's
 * default, then the built-in preflight reply, else 404. The answer is sent after the lock is
 * released and may be delayed, hung, stalled, padded or trickled. Each wait ends early when
 * reset() bumps the generation or the destructor sets stopping, both signalled through the
 * condition variable.
 */
#include "tests/peers/mock_service.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <deque>

#include <nlohmann/json.hpp>

namespace mock {

namespace {

// Compares names in ASCII without regard to case; the lengths must match first. Casting to
// unsigned char keeps tolower defined for bytes above 127.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Headers are kept in arrival order, so the first match wins.
std::optional<std::string> LoggedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (same_name(n, name)) return v;
  return std::nullopt;
}

Answer json_answer(int status, std::string body) {
  Answer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

// metadata_json is pasted in unescaped, so it must already be valid JSON; an empty string leaves
// the key out. raw_response and error are escaped as JSON strings. The three closing braces end
// usage, llm_response and the outer object.
Answer proxy_success(std::string metadata_json, std::optional<std::string> raw_response,
                     std::optional<std::string> error) {
  std::string body = R"({"ok":true,"scan_request_id":1,"balance":10,"llm_response":{"success":true)";
  if (!metadata_json.empty()) body += ",\"metadata\":" + metadata_json;
  if (raw_response) body += ",\"raw_response\":" + nlohmann::json(*raw_response).dump();
  if (error) body += ",\"error\":" + nlohmann::json(*error).dump();
  body += R"(,"usage":{"prompt_tokens":1,"completion_tokens":2}}})";
  return json_answer(200, std::move(body));
}

// The body is built with nlohmann, so quotes in code or message come out escaped.
Answer gateway_error(int status, std::string code, std::string message) {
  nlohmann::json body = {{"ok", false}, {"error", {{"code", code}, {"message", message}}}};
  return json_answer(status, body.dump());
}

Answer balance_answer(long long balance) {
  return json_answer(200, R"({"ok":true,"balance":)" + std::to_string(balance) + "}");
}

Answer preflight_answer(std::string analysis_json) { return proxy_success(std::move(analysis_json)); }

// The parse does not throw; bad text gives a non-object. A missing key keeps Answer's default,
// while a key of the wrong type makes value() throw, which gives none: {"status":"x"} gives none.
// Unknown keys are ignored.
std::optional<Answer> answer_from_json(std::string_view json) {
  auto v = nlohmann::json::parse(json, nullptr, false);
  if (!v.is_object()) return std::nullopt;
  Answer a;
  try {
    a.status = v.value("status", 200);
    a.body = v.value("body", std::string());
    a.content_type = v.value("content_type", std::string("application/json"));
    a.delay_ms = v.value("delay_ms", 0);
    a.stall_after = v.value("stall_after", -1);
    a.stall_ms = v.value("stall_ms", 0);
    a.hang = v.value("hang", false);
    a.pad_bytes = v.value("pad_bytes", 0LL);
    a.trickle_ms = v.value("trickle_ms", 0);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return a;
}

namespace {

// Only a string path is required. Answers that fail to read are skipped while the script still
// counts as applied. Answers are appended to the path's queue, whereas a default replaces the
// earlier one.
bool apply_script(MockService& service, const nlohmann::json& v) {
  if (!v.is_object() || !v.contains("path") || !v["path"].is_string()) return false;
  const std::string path = v["path"];
  if (v.contains("answers") && v["answers"].is_array())
    for (const auto& a : v["answers"])
      if (auto answer = answer_from_json(a.dump())) service.enqueue(path, *answer);
  if (v.contains("default") && v["default"].is_object())
    if (auto answer = answer_from_json(v["default"].dump())) service.set_default(path, *answer);
  return true;
}

// What the preflight was asked about: input kind and page count from the request body.
bool is_preflight(const std::string& body) {
  // A cheap substring test spares a JSON parse of every proxy body; only an exact input_kind value
  // counts.
  if (body.find("document_pdf_preflight") == std::string::npos) return false;
  auto v = nlohmann::json::parse(body, nullptr, false);
  return v.is_object() && v.contains("input_kind") && v["input_kind"] == "document_pdf_preflight";
}

// With {"source_page_count":7} the reply says page_count 7. A missing or non-integer count gives
// 1.
Answer default_preflight(const std::string& body) {
  auto v = nlohmann::json::parse(body, nullptr, false);
  long long pages = 1;
  if (v.is_object() && v.contains("source_page_count") && v["source_page_count"].is_number_integer())
    pages = v["source_page_count"].get<long long>();
  return preflight_answer(R"({"classification":"single_document","confidence":0.95,"page_count":)" +
                          std::to_string(pages) + R"(,"metadata":{},"warnings":[],"reason_codes":[]})");
}

}  // namespace

// In an array the first bad script stops the loop, but earlier scripts stay applied. An empty
// array succeeds.
bool apply_scripts(MockService& service, std::string_view json) {
  auto v = nlohmann::json::parse(json, nullptr, false);
  if (v.is_object()) return apply_script(service, v);
  if (!v.is_array()) return false;
  for (const auto& one : v)
    if (!apply_script(service, one)) return false;
  return true;
}

// Headers become [name, value] pairs, so repeated headers survive. The replace handler turns
// invalid UTF-8 in bodies into replacement characters instead of throwing.
std::string log_to_json(const std::vector<LoggedRequest>& log) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& r : log) {
    nlohmann::json headers = nlohmann::json::array();
    for (const auto& [n, v] : r.headers) headers.push_back({n, v});
    out.push_back({{"method", r.method},
                   {"path", r.path},
                   {"query", r.query},
                   {"headers", headers},
                   {"body", r.body},
                   {"replayed", r.replayed}});
  }
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct MockService::Impl {
  httplib::Server server;
  std::thread listener;
  bool log_bodies = true;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  uint64_t generation = 0;  // bumped by reset(): ends stalls and hangs of earlier requests
  // Keys are paths or kPreflightScript; std::less<> allows lookup without building a string.
  std::map<std::string, std::deque<Answer>, std::less<>> queued;
  std::map<std::string, Answer, std::less<>> defaults;
  std::map<std::string, Answer> replays;  // Idempotency-Key -> first successful answer
  std::vector<LoggedRequest> log;

  // Waits for `ms` (0: for ever) or until the mock stops or is reset; true when the wait ran out.
  bool wait(int ms, uint64_t gen) {
    std::unique_lock lock(mutex);
    auto ended = [&] { return stopping || generation != gen; };
    if (ms <= 0) {
      changed.wait(lock, ended);
      return false;
    }
    return !changed.wait_for(lock, std::chrono::milliseconds(ms), ended);
  }

  // The same end test without waiting; content providers check it before every chunk.
  bool ended(uint64_t gen) {
    std::lock_guard lock(mutex);
    return stopping || generation != gen;
  }

  // The padded and the trickled bodies; each ends when the client goes away, the mock stops or
  // it is reset.
  void stream(Answer answer, uint64_t gen, httplib::Response& res) {
    // One 64 KiB block of spaces, built once and shared by all padding. With pad_bytes < 0 each
    // call writes a whole block until the stream ends or the write fails.
    static const std::string spaces(std::size_t{1} << 16, ' ');
    auto body = std::make_shared<std::string>(std::move(answer.body));
    if (answer.pad_bytes < 0) {
      res.set_chunked_content_provider(answer.content_type, [this, gen](std::size_t, httplib::DataSink& sink) {
        return !ended(gen) && sink.write(spaces.data(), spaces.size());
      });
      return;
    }
    const std::size_t pad = static_cast<std::size_t>(answer.pad_bytes);
    const int trickle_ms = answer.trickle_ms;
    // With pad 100000 and a 10-byte body, the declared length is 100010: the first call sends
    // 65536 spaces, the next 34464, then the body.
    res.set_content_provider(
        pad + body->size(), answer.content_type,
        [this, body, pad, trickle_ms, gen](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (ended(gen)) return false;
          if (offset < pad) return sink.write(spaces.data(), std::min(pad - offset, spaces.size()));
          const std::size_t at = offset - pad;
          if (trickle_ms <= 0) return sink.write(body->data() + at, body->size() - at);
          // The first body byte goes out at once; each later byte waits trickle_ms first. A 5-byte
          // body at 100 ms therefore takes about 400 ms.
          if (at > 0 && !wait(trickle_ms, gen)) return false;
          return sink.write(body->data() + at, 1);
        });
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    LoggedRequest entry;
    entry.method = req.method;
    entry.path = req.path;
    // The query is rebuilt as k=v pairs joined by "&" in the params' order, without a leading "?".
    if (!req.params.empty()) {
      for (const auto& [k, v] : req.params) {
        if (!entry.query.empty()) entry.query += "&";
        entry.query += k + "=" + v;
      }
    }
    for (const auto& [n, v] : req.headers) entry.headers.emplace_back(n, v);
    entry.body = log_bodies ? req.body : std::to_string(req.body.size()) + " bytes";

    Answer answer;
    uint64_t gen;
    const bool preflight = req.path == kProxyPath && is_preflight(req.body);
    const std::string script = preflight ? std::string(kPreflightScript) : req.path;
    {
      std::lock_guard lock(mutex);
      gen = generation;
      // The replay check comes before the queue, so a repeated key never uses up a queued answer.
      std::optional<std::string> key = entry.header("Idempotency-Key");
      if (req.path == kProxyPath && key && replays.count(*key)) {
        answer = replays[*key];
        entry.replayed = true;
      } else if (auto q = queued.find(script); q != queued.end() && !q->second.empty()) {
        answer = std::move(q->second.front());
        q->second.pop_front();
      } else if (auto d = defaults.find(script); d != defaults.end()) {
        answer = d->second;
      } else if (preflight) {
        answer = default_preflight(req.body);
      } else {
        answer = json_answer(404, R"({"ok":false})");
      }
      // Only plain 2xx answers are remembered, none with a hang, stall, padding or trickle. A key
      // already stored is replayed, so its first answer is never overwritten.
      if (req.path == kProxyPath && key && !entry.replayed && answer.status >= 200 && answer.status < 300 &&
          !answer.hang && answer.stall_after < 0 && answer.pad_bytes == 0 && answer.trickle_ms == 0)
        replays[*key] = answer;
      // The request is logged before any delay or hang, so wait_for_requests sees it even if it is
      // never answered.
      log.push_back(std::move(entry));
    }
    changed.notify_all();

    // A hang lasts until a reset or stop, and then the request gets a 503.
    if (answer.hang) {
      wait(0, gen);
      res.status = 503;
      return;
    }
    // A stop or reset cuts the delay short, but the answer is still sent.
    if (answer.delay_ms > 0) wait(answer.delay_ms, gen);
    res.status = answer.status;
    // Padding and trickling take precedence over stall_after.
    if (answer.pad_bytes != 0 || answer.trickle_ms > 0) {
      stream(std::move(answer), gen, res);
      return;
    }
    if (answer.stall_after < 0) {
      res.set_content(answer.body, answer.content_type);
      return;
    }
    // With a 100-byte body and stall_after 10, 10 bytes go out, then a pause of stall_ms, then the
    // other 90. A stall_after past the end is clamped to the body size.
    auto body = std::make_shared<std::string>(std::move(answer.body));
    const std::size_t cut = std::min<std::size_t>(static_cast<std::size_t>(answer.stall_after), body->size());
    const int stall_ms = answer.stall_ms;
    res.set_content_provider(
        body->size(), answer.content_type,
        [this, body, cut, stall_ms, gen](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset < cut) return sink.write(body->data() + offset, cut - offset);
          // At the cut: stall; a stop or reset breaks the connection instead.
          if (!wait(stall_ms, gen)) return false;
          return sink.write(body->data() + offset, body->size() - offset);
        });
  }
};

MockService::MockService(bool log_bodies, int port, bool control_routes) : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  impl->log_bodies = log_bodies;
  // Page metadata needs only its warnings; the e2e tests of a smart import script the rest.
  impl->defaults[std::string(kProxyPath)] = proxy_success(R"({"warnings":[]})");
  impl->defaults[std::string(kBalancePath)] = balance_answer(100);
  Answer version;
  version.body = "1.0.18";
  version.content_type = "text/plain";
  impl->defaults[std::string(kVersionPath)] = version;

  // Captures the raw Impl pointer; the destructor stops and joins the server before impl_ is
  // freed.
  auto handler = [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
  if (control_routes) {
    // The control routes are registered before the catch-all patterns, so they are matched first.
    impl->server.Post("/__mock/script", [this](const httplib::Request& req, httplib::Response& res) {
      if (!apply_scripts(*this, req.body)) {
        res.status = 400;
        return;
      }
      res.set_content("{}", "application/json");
    });
    impl->server.Get("/__mock/log", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(log_to_json(requests()), "application/json");
    });
    impl->server.Post("/__mock/reset", [this](const httplib::Request&, httplib::Response& res) {
      reset();
      res.set_content("{}", "application/json");
    });
  }
  impl->server.Get(R"(.*)", handler);
  impl->server.Post(R"(.*)", handler);
  // Allows request bodies of up to 2 GiB.
  impl->server.set_payload_max_length(1ull << 31);
  // An explicit port either binds or becomes -1; port 0 takes any free port. Both failures throw
  // below.
  port_ = port > 0 ? (impl->server.bind_to_port("127.0.0.1", port) ? port : -1)
                   : impl->server.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("mock service: cannot bind 127.0.0.1");
  impl->listener = std::thread([impl] { impl->server.listen_after_bind(); });
  // A stop before the accept loop runs would be missed and leave the loop running for ever.
  while (!impl->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Setting stopping and notifying first releases handlers that are stalled or hanging, so
// server.stop() and join can finish.
MockService::~MockService() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server.stop();
  if (impl_->listener.joinable()) impl_->listener.join();
}

std::string MockService::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void MockService::enqueue(std::string_view path, Answer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->queued[std::string(path)].push_back(std::move(answer));
}

void MockService::set_default(std::string_view path, Answer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->defaults[std::string(path)] = std::move(answer);
}

// The defaults survive a reset. Bumping the generation ends the waits of requests that arrived
// earlier.
void MockService::reset() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->queued.clear();
    impl_->replays.clear();
    impl_->log.clear();
    ++impl_->generation;
  }
  impl_->changed.notify_all();
}

std::vector<LoggedRequest> MockService::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

// Preflight requests appear under kProxyPath, because the log stores the real path.
std::vector<LoggedRequest> MockService::requests(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<LoggedRequest> out;
  for (const auto& r : impl_->log)
    if (r.path == path) out.push_back(r);
  return out;
}

// Counts the whole log since the last reset, not only new arrivals. It is woken by each logged
// request and by reset.
bool MockService::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, limit, [&] { return impl_->log.size() >= count; });
}

}  // namespace mock
