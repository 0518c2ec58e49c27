/*
 * Copies the linked-in table of packed front-end files into the shell's asset table, each path and
 * content taken as a pointer plus a byte count.
 */
#include "front_assets.hpp"

#include <cstdint>

namespace {
struct EmbeddedFile {
  const char* path;
  std::uint64_t path_size;
  const char* bytes;
  std::uint64_t size;
};
}  // namespace

// Defined outside C++ with C linkage.
extern "C" const EmbeddedFile picker_front_assets[];
extern "C" const std::uint64_t picker_front_asset_count;

namespace picker_window {

shell::AssetTable packed_front_assets() {
  std::vector<shell::Asset> files;
  for (std::uint64_t i = 0; i < picker_front_asset_count; ++i) {
    const auto& f = picker_front_assets[i];
    files.push_back({{f.path, f.path_size}, {f.bytes, f.size}});
  }
  return shell::AssetTable(std::move(files));
}

}  // namespace picker_window
