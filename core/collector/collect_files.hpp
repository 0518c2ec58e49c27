#pragma once
// Which files of a folder are collected, and in which order; what the output is called.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/collector/error_chain.hpp"

namespace collector {

inline constexpr const char* kDefaultOutputName = "all-in-one";

// The folder's last component when it is text and not blank, else "all-in-one".
std::string default_output_name(const std::filesystem::path& folder);
// The output's name without ".pdf": the trimmed `output` with a ".pdf" of any case dropped, or the
// folder's default name when `output` is absent or blank.
std::string output_name(const std::filesystem::path& folder, const std::optional<std::string>& output);
// Where the output goes: `name` + ".pdf" in the folder (an absolute name stands for itself).
std::filesystem::path output_path(const std::filesystem::path& folder, const std::string& name);

// Every regular file below `folder` (links below it not followed) that is collected: a supported
// extension, or a recognised signature. Left out: files named like the output ("{name}.pdf" in
// any case, at any depth) and the output file itself wherever the name puts it. Sorted in natural
// order, files that compare equal in walk order.
Outcome<std::vector<std::filesystem::path>> list_collect_files(const std::filesystem::path& folder,
                                                               const std::string& name);

// The extension, lower-cased and without its dot; empty when there is none or it is not text.
std::string lower_extension(const std::filesystem::path& path);
bool is_supported_extension(const std::string& lower_ext);

}  // namespace collector
