#pragma once
// The front end's files, carried inside the executable and served from app://localhost/.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace shell {

struct Asset {
  std::string_view path;  // absolute within the page's origin: "/index.html", "/assets/index-1a2b.js"
  std::string_view bytes;
};

class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::vector<Asset> files) : files_(std::move(files)) {}
  // "/" and "" mean "/index.html"; a query or fragment is not part of the path.
  std::optional<Asset> find(std::string_view path) const;
  const std::vector<Asset>& files() const { return files_; }

 private:
  std::vector<Asset> files_;
};

// The MIME type the web view needs to accept a file: module scripts are refused unless served
// as text/javascript.
std::string_view mime_type_for(std::string_view path);

}  // namespace shell
