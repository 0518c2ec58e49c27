#pragma once
// A front end carried inside the executable: the table that embed_front.cmake writes, read into
// the shell's asset table. Each program declares its own table and count by their symbols.
#include <cstdint>

#include "platform/shell/assets.hpp"

namespace shell {

// One built file as the assembler table lays it out.
struct EmbeddedFile {
  const char* path;
  std::uint64_t path_size;
  const char* bytes;
  std::uint64_t size;
};

AssetTable embedded_assets(const EmbeddedFile* files, std::uint64_t count);

}  // namespace shell
