/*
 * Builds the collected PDF piece by piece. Each object's text is appended to an in-memory buffer
 * that is flushed to a spool file, while a table records each object's offset within the spool and
 * the list of kids records linked pages. Object 1, the page tree, is written only at save, when
 * all pages are known, so save puts the header and tree before the spool and shifts every recorded
 * offset by their length. mark and rollback cut the buffer or spool, the table, the highest number
 * and the kids back to an earlier state. save appends the catalog and a cross-reference stream,
 * then renames a temporary file over the target.
 */
#include "core/collector/collected_pdf.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "common/io_error.hpp"

namespace collector {

namespace fs = std::filesystem;

namespace {

// Its length is added to every offset in the output, because the header is written first.
constexpr std::string_view kHeader = "%PDF-1.5\n";

// write may take fewer bytes than asked, so the loop continues from where it stopped; an
// interrupted call is retried.
Outcome<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(common::io_error_text(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Copies `length` bytes of `from` (from its start) to the end of `to`; in the kernel where it can.
Outcome<void> copy_range(int from, int to, uint64_t length) {
  // in_off advances through the spool from its start. The destination offset is null, so bytes
  // land at `to`'s current position, after the head written before.
  off_t in_off = 0;
  bool kernel = true;
  std::vector<char> buf;
  while (length > 0) {
    if (kernel) {
      // A result of 0 also ends the kernel path: the buffered read then sees end of file and
      // reports EIO, so a spool shorter than `length` fails instead of looping.
      ssize_t n = ::copy_file_range(from, &in_off, to, nullptr, length, 0);
      if (n > 0) {
        length -= static_cast<uint64_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // These errors mean the kernel cannot copy between these files; any other error ends the
      // copy.
      if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
        return failure(common::io_error_text(errno));
      }
      kernel = false;  // another file system or an old kernel: copy through a buffer
      // The 1 MiB buffer is allocated once, and only when the fallback is taken.
      buf.resize(1 << 20);
    }
    ssize_t n = ::pread(from, buf.data(), std::min<uint64_t>(length, buf.size()), in_off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(common::io_error_text(errno));
    }
    // End of file before `length` bytes means the spool is shorter than the recorded size.
    if (n == 0) return failure(common::io_error_text(EIO));
    if (auto w = write_all(to, std::string_view(buf.data(), static_cast<size_t>(n))); !w) return w;
    in_off += n;
    length -= static_cast<uint64_t>(n);
  }
  return {};
}

// Appends `value` as `width` bytes, most significant first: put_be(out, 0x0102, 2) appends 0x01
// then 0x02.
void put_be(std::string& out, uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Six characters from 62; a name that happens to exist is retried by save's O_EXCL loop.
std::string random_suffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device rd;
  std::string s;
  for (int i = 0; i < 6; ++i) s += kChars[rd() % (sizeof kChars - 1)];
  return s;
}

}  // namespace

// spool_size counts every appended byte, including those still in the buffer, so it is always the
// spool offset of the next object. highest starts at 1 because object 1 is reserved for the page
// tree.
struct CollectedPdf::Impl {
  fs::path spool_path;
  int fd = -1;
  std::string buffer;  // spool bytes not yet written
  uint64_t spool_size = 0;
  std::vector<XrefEntry> objects;  // offsets within the spool
  std::vector<ObjectRef> kids;
  uint32_t highest = 1;

  // The spool is removed whether or not the document was saved; a saved document has already been
  // copied out of it.
  ~Impl() {
    if (fd >= 0) ::close(fd);
    if (!spool_path.empty()) ::unlink(spool_path.c_str());
  }

  Outcome<void> append(std::string_view bytes) {
    buffer.append(bytes);
    spool_size += bytes.size();
    // The buffer is written out once it reaches 256 KiB, and a write failure surfaces from the
    // append that crossed that size.
    if (buffer.size() >= (1u << 18)) return flush();
    return {};
  }
  // The buffer is cleared even when the write fails.
  Outcome<void> flush() {
    auto r = write_all(fd, buffer);
    buffer.clear();
    return r;
  }
};

CollectedPdf::CollectedPdf(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CollectedPdf::~CollectedPdf() = default;
CollectedPdf::CollectedPdf(CollectedPdf&&) noexcept = default;
CollectedPdf& CollectedPdf::operator=(CollectedPdf&&) noexcept = default;

Outcome<CollectedPdf> CollectedPdf::create(const fs::path& spool_file) {
  auto impl = std::make_unique<Impl>();
  // O_TRUNC makes a leftover spool at the same path start empty; 0600 keeps the spool readable by
  // its owner only.
  impl->fd = ::open(spool_file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (impl->fd < 0) return failure(common::io_error_text(errno));
  impl->spool_path = spool_file;
  return CollectedPdf(std::move(impl));
}

uint32_t CollectedPdf::highest() const { return impl_->highest; }
uint64_t CollectedPdf::page_count() const { return impl_->kids.size(); }

Outcome<void> CollectedPdf::begin_object(ObjectRef ref) {
  // The recorded offset is that of the "N G obj" line, where a cross-reference entry must point.
  impl_->objects.push_back({ref.number, ref.generation, impl_->spool_size});
  if (ref.number > impl_->highest) impl_->highest = ref.number;
  return impl_->append(std::to_string(ref.number) + " " + std::to_string(ref.generation) + " obj\n");
}

Outcome<void> CollectedPdf::write(std::string_view bytes) { return impl_->append(bytes); }

Outcome<void> CollectedPdf::end_object() { return impl_->append("\nendobj\n"); }

Outcome<ObjectRef> CollectedPdf::add_object(std::string_view value) {
  // In a fresh document highest is 1, so the first object added is number 2.
  ObjectRef ref{impl_->highest + 1, 0};
  if (auto r = begin_object(ref); !r) return tl::unexpected(r.error());
  if (auto r = write(value); !r) return tl::unexpected(r.error());
  if (auto r = end_object(); !r) return tl::unexpected(r.error());
  return ref;
}

// With entries "/Filter /DCTDecode" and 1000 bytes of data, the head reads "<</Filter /DCTDecode
// /Length 1000>>\nstream\n"; with no entries it reads "<</Length 0>>" and so on.
Outcome<ObjectRef> CollectedPdf::add_stream(std::string_view dict_entries, std::string_view data) {
  ObjectRef ref{impl_->highest + 1, 0};
  std::string head = "<<";
  head += dict_entries;
  if (!dict_entries.empty()) head += ' ';
  head += "/Length " + std::to_string(data.size()) + ">>\nstream\n";
  if (auto r = begin_object(ref); !r) return tl::unexpected(r.error());
  if (auto r = write(head); !r) return tl::unexpected(r.error());
  if (auto r = write(data); !r) return tl::unexpected(r.error());
  if (auto r = write("\nendstream"); !r) return tl::unexpected(r.error());
  if (auto r = end_object(); !r) return tl::unexpected(r.error());
  return ref;
}

// This never lowers the highest number, so numbers already handed out are not reused.
void CollectedPdf::raise_highest(uint32_t highest) {
  if (highest > impl_->highest) impl_->highest = highest;
}

// The order of linking is the order of the pages in the saved document.
void CollectedPdf::link_page(ObjectRef page) { impl_->kids.push_back(page); }

Outcome<ObjectRef> CollectedPdf::append_page(std::string_view page_entries) {
  std::string dict = "<<";
  dict += page_entries;
  dict += " /Parent " + pdf_ref(page_tree()) + ">>";
  auto ref = add_object(dict);
  // The page is linked only when its object was written.
  if (ref) link_page(*ref);
  return ref;
}

CollectedPdf::Mark CollectedPdf::mark() const {
  return {impl_->spool_size, impl_->objects.size(), impl_->highest, impl_->kids.size()};
}

void CollectedPdf::rollback(const Mark& mark) {
  // written is the count of bytes already in the spool file. With spool_size 300000 and 40000
  // buffered, written is 260000, and a mark at 270000 keeps the first 10000 buffered bytes.
  uint64_t written = impl_->spool_size - impl_->buffer.size();
  if (mark.spool_size >= written) {
    impl_->buffer.resize(static_cast<size_t>(mark.spool_size - written));
  } else {
    // The mark lies inside flushed data. The seek is needed because write uses the descriptor's
    // position; without it, the next append would land after the old end while the offsets assume
    // the mark.
    impl_->buffer.clear();
    // Nothing after the mark is read again; trimming only gives the space back.
    if (::ftruncate(impl_->fd, static_cast<off_t>(mark.spool_size)) != 0) {
    }
    ::lseek(impl_->fd, static_cast<off_t>(mark.spool_size), SEEK_SET);
  }
  impl_->spool_size = mark.spool_size;
  impl_->objects.resize(mark.objects);
  impl_->highest = mark.highest;
  impl_->kids.resize(mark.kids);
}

Outcome<void> CollectedPdf::add_blank_page(float width, float height) {
  // An empty content stream and empty resources give a page with nothing drawn.
  auto content = add_stream("", "");
  if (!content) return tl::unexpected(content.error());
  std::string page = "/Type /Page /MediaBox [0 0 " + pdf_real(width) + " " + pdf_real(height) + "] /Contents " +
                     pdf_ref(*content) + " /Resources <<>>";
  auto added = append_page(page);
  if (!added) return tl::unexpected(added.error());
  return {};
}

// Each entry is a type byte, an offset of `offset_width` bytes and a two-byte generation.
std::string xref_stream_data(const std::vector<XrefEntry>& entries, int offset_width, std::vector<uint32_t>& index) {
  std::string data;
  data.reserve((entries.size() + 1) * static_cast<size_t>(3 + offset_width));
  index.clear();
  auto add_to_index = [&](uint32_t number) {
    // index[size-2] is the first number of the last run and back() is its count. Numbers 0, 1, 2,
    // 3, 7, 8 give [0 4 7 2].
    if (!index.empty() && index[index.size() - 2] + index.back() == number) {
      ++index.back();
    } else {
      index.push_back(number);
      index.push_back(1);
    }
  };
  // Entry 0 heads the (empty) list of free objects.
  data += '\0';
  // Type 0 with next free object 0 and generation 65535 marks an empty free list.
  put_be(data, 0, offset_width);
  put_be(data, 0xFFFF, 2);
  add_to_index(0);
  for (const auto& e : entries) {
    data += '\1';
    put_be(data, e.offset, offset_width);
    put_be(data, e.generation, 2);
    add_to_index(e.number);
  }
  return data;
}

Outcome<void> CollectedPdf::save(const fs::path& path) {
  Impl& d = *impl_;
  // All bytes must be in the spool file before it is copied out below.
  if (auto r = d.flush(); !r) return r;

  std::string tree = "1 0 obj\n<</Type /Pages /Kids [";
  for (size_t i = 0; i < d.kids.size(); ++i) {
    if (i) tree += ' ';
    tree += pdf_ref(d.kids[i]);
  }
  tree += "] /Count " + std::to_string(d.kids.size()) + ">>\nendobj\n";

  // A spool offset o maps to body_start + o in the output, because the header and tree come first.
  const uint64_t body_start = kHeader.size() + tree.size();
  // With highest 40, the catalog is 41, the cross-reference stream is 42 and /Size is 43, counting
  // numbers 0 to 42.
  const uint32_t catalog = d.highest + 1;
  const uint32_t xref = catalog + 1;
  std::vector<XrefEntry> entries;
  entries.reserve(d.objects.size() + 3);
  // The tree follows the header directly, so object 1 starts at the header's length.
  entries.push_back({1, 0, kHeader.size()});
  for (const auto& o : d.objects) entries.push_back({o.number, o.generation, body_start + o.offset});
  std::string catalog_text =
      std::to_string(catalog) + " 0 obj\n<</Type /Catalog /Pages " + pdf_ref(page_tree()) + ">>\nendobj\n";
  // The catalog follows the spool, and the cross-reference stream follows the catalog.
  const uint64_t catalog_offset = body_start + d.spool_size;
  const uint64_t xref_offset = catalog_offset + catalog_text.size();
  entries.push_back({catalog, 0, catalog_offset});
  entries.push_back({xref, 0, xref_offset});
  // Four bytes reach 4 GiB; a larger document widens the field rather than wrap its offsets.
  const int width = xref_offset > 0xFFFFFFFFull ? 8 : 4;
  std::vector<uint32_t> index;
  std::string xref_data = xref_stream_data(entries, width, index);
  std::string xref_text = std::to_string(xref) + " 0 obj\n<</Root " + pdf_ref({catalog, 0}) + " /Type /XRef /Size " +
                          std::to_string(xref + 1) + " /W [1 " + std::to_string(width) + " 2] /Index [";
  for (size_t i = 0; i < index.size(); ++i) {
    if (i) xref_text += ' ';
    xref_text += std::to_string(index[i]);
  }
  xref_text += "] /Length " + std::to_string(xref_data.size()) + ">>\nstream\n";
  xref_text += xref_data;
  xref_text += "\nendstream\nendobj\n";
  // startxref gives the offset of the cross-reference stream object.
  std::string tail = "\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF";

  // A temporary file beside the target (same file system, so the rename is atomic), created new
  // with the usual permissions.
  fs::path temp;
  int out = -1;
  // Only EEXIST leads to another name, for at most 100 tries; O_EXCL keeps an existing file from
  // being reused.
  for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
    temp = path;
    temp += std::string(kPartialSaveInfix) + random_suffix();
    out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0 && errno != EEXIST) return failure(common::io_error_text(errno));
  }
  if (out < 0) return failure(common::io_error_text(EEXIST));
  // Closes and removes the partial file, then passes the failure on.
  auto fail_with = [&](Outcome<void> r) {
    ::close(out);
    ::unlink(temp.c_str());
    return r;
  };
  std::string head;
  head.reserve(kHeader.size() + tree.size());
  head += kHeader;
  head += tree;
  if (auto r = write_all(out, head); !r) return fail_with(r);
  if (auto r = copy_range(d.fd, out, d.spool_size); !r) return fail_with(r);
  if (auto r = write_all(out, catalog_text + xref_text + tail); !r) return fail_with(r);
  // The data reaches the disk before the rename makes the target name point at it.
  if (::fsync(out) != 0) return fail_with(failure(common::io_error_text(errno)));
  if (::close(out) != 0) {
    // errno is saved before unlink can change it.
    int e = errno;
    ::unlink(temp.c_str());
    return failure(common::io_error_text(e));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    return failure(common::io_error_text(e));
  }
  // The catalog now belongs to the document, as if it had been added before the write.
  d.highest = xref - 1;
  return {};
}

}  // namespace collector
