/*
 * Builds an AssetTable from the embedded table, one Asset per entry in table order, each made from
 * its path and its bytes with their stated sizes.
 */
#include "platform/shell/embedded_assets.hpp"

#include <vector>

namespace shell {

AssetTable embedded_assets(const EmbeddedFile* files, std::uint64_t count) {
  std::vector<Asset> table;
  table.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const EmbeddedFile& f = files[i];
    table.push_back({{f.path, f.path_size}, {f.bytes, f.size}});
  }
  return AssetTable(std::move(table));
}

}  // namespace shell
