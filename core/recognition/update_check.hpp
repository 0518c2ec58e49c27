#pragma once
// Asks the maker's web site for the newest version (plain text) and compares it with ours.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/http_client.hpp"
#include "common/result.hpp"
#include "core/recognition/service_settings.hpp"
#include "core/records/smart_import.hpp"

namespace recognition {

// Dot-separated decimal parts, each at most 4294967295; none for anything else.
std::optional<std::vector<uint32_t>> parse_version_parts(std::string_view text);
// Parts compared in order, the shorter list padded with zeros; false when either does not parse.
bool is_newer_version(std::string_view current, std::string_view latest);

// The reply body as text: the charset of the Content-Type (UTF-8 when none), a byte-order mark
// overriding it; undecodable bytes become U+FFFD.
std::string decode_body_text(std::string_view body, std::string_view content_type);

// GET the version-check address with a 5-second limit. A transport failure, the limit or a
// status from 400 to 599 fails with the client's text; a body without a version number is no
// failure (no newest version, no update).
common::Result<records::UpdateCheckResult> run_update_check(common::http::Client& client,
                                                            const ServiceSettings& settings);

}  // namespace recognition
