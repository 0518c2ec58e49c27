/*
 * Tests the file-system seam. It checks the real implementation's operations and their exact error
 * texts, copies that keep bytes and mode, links at write targets being replaced rather than
 * written through, reads that refuse anything but a regular file, chunked reads, and steps named
 * inside open folders. FaultyFileSystem counts calls per operation and fails a chosen one;
 * ScopedFileSystem makes it what common::fs::current() returns for a scope and then restores the
 * previous one. Errors are the system's message followed by its number in parentheses.
 */
#include "common/fs.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.hpp"

namespace {

namespace stdfs = std::filesystem;
using common::fs::FaultyFileSystem;
using common::fs::Op;
using common::fs::ScopedFileSystem;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// The success paths come first: create_dirs accepts a folder that already exists, write_file
// truncates, and copy_file and rename replace their targets.
TEST(RealFileSystem, OperationsAndTheirErrors) {
  TempDir dir;
  auto& fs = common::fs::current();
  ASSERT_TRUE(fs.create_dirs(dir / "a" / "b" / "c"));
  ASSERT_TRUE(fs.create_dirs(dir / "a" / "b"));  // already there
  ASSERT_TRUE(fs.write_file(dir / "a" / "f.txt", "one"));
  EXPECT_EQ(*fs.read_file(dir / "a" / "f.txt"), "one");
  ASSERT_TRUE(fs.write_file(dir / "a" / "f.txt", "2"));  // truncates
  EXPECT_EQ(*fs.read_file(dir / "a" / "f.txt"), "2");

  write_file(dir / "g.txt", "old");
  ASSERT_TRUE(fs.copy_file(dir / "a" / "f.txt", dir / "g.txt"));  // replaces
  EXPECT_EQ(read_file(dir / "g.txt"), "2");
  write_file(dir / "h.txt", "h");
  ASSERT_TRUE(fs.rename(dir / "h.txt", dir / "g.txt"));  // replaces
  EXPECT_EQ(read_file(dir / "g.txt"), "h");
  EXPECT_FALSE(stdfs::exists(dir / "h.txt"));

  // copy_file_new has three outcomes: true when it made the file, false when the target already
  // existed (left as it was), and an error when the source cannot be read.
  auto fresh = fs.copy_file_new(dir / "a" / "f.txt", dir / "n.txt");
  ASSERT_TRUE(fresh && *fresh);
  EXPECT_EQ(read_file(dir / "n.txt"), "2");
  auto taken = fs.copy_file_new(dir / "g.txt", dir / "n.txt");  // target exists
  ASSERT_TRUE(taken);
  EXPECT_FALSE(*taken);
  EXPECT_EQ(read_file(dir / "n.txt"), "2");
  auto absent = fs.copy_file_new(dir / "none", dir / "m.txt");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "No such file or directory (os error 2)");

  ASSERT_TRUE(fs.remove_file(dir / "g.txt"));
  ASSERT_TRUE(fs.remove_dir(dir / "a" / "b" / "c"));

  // Each status is computed while the array is built, in order, against the tree left above: a
  // still holds f.txt and an empty b, and g.txt is gone.
  struct Case {
    const char* what;
    common::Status status;
    const char* error;
  } cases[] = {
      {"read missing", fs.read_file(dir / "none").map([](auto&&) {}), "No such file or directory (os error 2)"},
      {"read folder", fs.read_file(dir / "a").map([](auto&&) {}), "Is a directory (os error 21)"},
      {"copy missing", fs.copy_file(dir / "none", dir / "x"), "No such file or directory (os error 2)"},
      {"copy a folder", fs.copy_file(dir / "a", dir / "x"), "Operation not supported (os error 95)"},
      {"copy onto a folder", fs.copy_file(dir / "a" / "f.txt", dir / "a" / "b"),
       "Operation not supported (os error 95)"},
      {"copy onto itself", fs.copy_file(dir / "a" / "f.txt", dir / "a" / "f.txt"), "File exists (os error 17)"},
      {"copy into missing folder", fs.copy_file(dir / "a" / "f.txt", dir / "no" / "x"),
       "No such file or directory (os error 2)"},
      {"rename missing", fs.rename(dir / "none", dir / "x"), "No such file or directory (os error 2)"},
      {"remove missing", fs.remove_file(dir / "none"), "No such file or directory (os error 2)"},
      {"remove full folder", fs.remove_dir(dir / "a"), "Directory not empty (os error 39)"},
      {"mkdir over a file", fs.create_dirs(dir / "a" / "f.txt"), "File exists (os error 17)"},
      {"mkdir under a file", fs.create_dirs(dir / "a" / "f.txt" / "sub"), "Not a directory (os error 20)"},
      {"write into missing folder", fs.write_file(dir / "no" / "f", "x"), "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.status) << c.what;
    if (!c.status) {
      EXPECT_EQ(c.status.error(), c.error) << c.what;
    }
  }
}

// Whole bytes and the source's mode, whatever was at the target before: nothing, a longer file,
// an empty claim; also an empty source and a file that reports no size but has content.
TEST(RealFileSystem, CopiesWholeFilesWithTheSourcesMode) {
  TempDir dir;
  auto& fs = common::fs::current();
  // The size is 3 MiB plus 17, an odd number, so it is no multiple of any block size; the pattern
  // also shifts every 4096 bytes, so a misplaced block would not match.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
  write_file(dir / "big", big);
  // The source gets a non-default mode, which each copy of it must carry.
  stdfs::permissions(dir / "big", stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read);
  write_file(dir / "small", "small");
  write_file(dir / "empty", "");
  write_file(dir / "longer", big + big);
  write_file(dir / "claimed", "");

  struct Case {
    const char* what;
    stdfs::path from, to;
    std::string bytes;
  } cases[] = {
      {"new name", dir / "big", dir / "fresh", big},
      {"over a longer file", dir / "big", dir / "longer", big},
      {"over an empty file", dir / "big", dir / "claimed", big},
      {"small over the copy", dir / "small", dir / "fresh", "small"},
      {"empty source", dir / "empty", dir / "longer", ""},
  };
  // The cases build on each other: fresh is made by the first case and then overwritten with the
  // 5-byte small, which must leave none of the earlier bytes behind.
  for (const auto& c : cases) {
    ASSERT_TRUE(fs.copy_file(c.from, c.to)) << c.what;
    EXPECT_EQ(read_file(c.to), c.bytes) << c.what;
    EXPECT_EQ(stdfs::status(c.to).permissions(), stdfs::status(c.from).permissions()) << c.what;
  }
  auto fresh = fs.copy_file_new(dir / "big", dir / "new");
  ASSERT_TRUE(fresh && *fresh);
  EXPECT_EQ(read_file(dir / "new"), big);

  // A file under /proc is copied, so the copy must read to the end and not stop at the reported
  // size; this is skipped where /proc is absent.
  if (stdfs::exists("/proc/version")) {
    ASSERT_TRUE(fs.copy_file("/proc/version", dir / "version"));
    EXPECT_EQ(read_file(dir / "version"), read_file("/proc/version"));
    EXPECT_FALSE(read_file(dir / "version").empty());
  }
}

// A link at a name the program writes (a temporary file, a copy's target) is replaced by the new
// file; the file it named, outside, keeps its bytes.
TEST(RealFileSystem, WritesAndCopiesReplaceALinkInsteadOfWritingThroughIt) {
  TempDir dir;
  auto& fs = common::fs::current();
  write_file(dir / "outside" / "victim", "precious");
  write_file(dir / "source", "new");
  stdfs::create_directories(dir / "project");
  struct Case {
    const char* name;
    std::function<common::Status(const stdfs::path&)> write;
  } cases[] = {
      {"write_file", [&](const stdfs::path& p) { return fs.write_file(p, "new"); }},
      {"copy_file", [&](const stdfs::path& p) { return fs.copy_file(dir / "source", p); }},
  };
  for (const auto& c : cases) {
    // Each writer meets two links: one to an existing file outside the project, and one to a name
    // that does not exist. Either way the link itself must become a regular file holding the new
    // bytes.
    for (const char* target : {"victim", "gone"}) {
      const auto link = dir / "project" / (std::string(c.name) + "-" + target + ".tmp");
      stdfs::create_symlink(dir / "outside" / target, link);
      ASSERT_TRUE(c.write(link)) << c.name << " " << target;
      EXPECT_FALSE(stdfs::is_symlink(link)) << c.name << " " << target;
      EXPECT_EQ(read_file(link), "new") << c.name << " " << target;
    }
  }
  // The outside file keeps its bytes, and the missing name is never created.
  EXPECT_EQ(read_file(dir / "outside" / "victim"), "precious");
  EXPECT_FALSE(stdfs::exists(dir / "outside" / "gone"));
  // copy_file_new counts the name as taken both when it is now a regular file and when it is a
  // dangling link, so neither copy happens and the dangling link's target stays absent.
  auto fresh = fs.copy_file_new(dir / "source", dir / "project" / "copy_file-gone.tmp");
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(*fresh);
  stdfs::create_symlink(dir / "outside" / "gone", dir / "project" / "dangling");
  fresh = fs.copy_file_new(dir / "source", dir / "project" / "dangling");
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(*fresh);
  EXPECT_FALSE(stdfs::exists(dir / "outside" / "gone"));
}

// A copy looks at its target once: a link it cannot follow (a loop) still fails the copy before
// anything changes, as it always did, and a fresh name is made new even when the source is a link.
TEST(RealFileSystem, CopiesJudgeTheTargetAndSourceOnce) {
  TempDir dir;
  auto& fs = common::fs::current();
  write_file(dir / "source", "bytes");
  stdfs::create_symlink(dir / "loop-b", dir / "loop-a");
  stdfs::create_symlink(dir / "loop-a", dir / "loop-b");
  // Two links point at each other. Resolving either fails with the loop error, and loop-a is still
  // a link afterwards.
  auto looped = fs.copy_file(dir / "source", dir / "loop-a");
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_TRUE(stdfs::is_symlink(dir / "loop-a"));

  stdfs::create_symlink(dir / "source", dir / "link-to-source");
  struct Case {
    const char* what;
    stdfs::path from, to;
    std::string error;  // empty: the copy holds the source's bytes
  } cases[] = {
      {"fresh name from a link", dir / "link-to-source", dir / "fresh", ""},
      {"onto the file its source names", dir / "link-to-source", dir / "source", "File exists (os error 17)"},
      {"from a looping link", dir / "loop-a", dir / "other", "Too many levels of symbolic links (os error 40)"},
  };
  // A link source is followed, so the fresh target gets the bytes, not a link. Copying through a
  // link onto the very file it names fails as File exists, and a looping source fails without
  // creating its target.
  for (const auto& c : cases) {
    const auto copied = fs.copy_file(c.from, c.to);
    if (c.error.empty()) {
      ASSERT_TRUE(copied) << c.what << ": " << copied.error();
      EXPECT_EQ(read_file(c.to), "bytes") << c.what;
      EXPECT_FALSE(stdfs::is_symlink(c.to)) << c.what;
    } else {
      ASSERT_FALSE(copied) << c.what;
      EXPECT_EQ(copied.error(), c.error) << c.what;
    }
  }
  // No case changed the source or created other.
  EXPECT_EQ(read_file(dir / "source"), "bytes");
  EXPECT_FALSE(stdfs::exists(dir / "other"));
}

// A FIFO would make a blocking open wait for a writer for ever, a device would read without end:
// every read answers at once.
TEST(RealFileSystem, ReadsRefuseWhatIsNoRegularFileAtOnce) {
  TempDir dir;
  auto& fs = common::fs::current();
  const auto fifo = dir / "pipe.pdf";
  // These names end in .pdf, yet the FIFO, the device and the folder are still not treated as
  // files.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  stdfs::create_directories(dir / "folder.pdf");
  struct Case {
    stdfs::path path;
    std::string error;
  } cases[] = {
      {fifo, "Not a regular file: " + fifo.string()},
      {"/dev/zero", "Not a regular file: /dev/zero"},
      {dir / "folder.pdf", "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    // read_head, read_file, read_chunks and copy_file are each tried on every path, and the chunk
    // callback must never run.
    auto head = fs.read_head(c.path, 16);
    EXPECT_FALSE(head) << c.path;
    if (!head) {
      EXPECT_EQ(head.error(), c.error) << c.path;
    }
    auto whole = fs.read_file(c.path);
    EXPECT_FALSE(whole) << c.path;
    if (!whole) {
      EXPECT_EQ(whole.error(), c.error) << c.path;
    }
    int pieces = 0;
    auto chunked = fs.read_chunks(c.path, 4, [&](std::string_view) -> common::Status {
      ++pieces;
      return {};
    });
    EXPECT_FALSE(chunked) << c.path;
    if (!chunked) {
      EXPECT_EQ(chunked.error(), c.error) << c.path;
    }
    EXPECT_EQ(pieces, 0) << c.path;
    auto copied = fs.copy_file(c.path, dir / "copy");
    EXPECT_FALSE(copied) << c.path;
  }
  write_file(dir / "f.pdf", "%PDF-1.4 and more");
  // A regular file still reads: read_head returns exactly its first 8 bytes.
  EXPECT_EQ(*fs.read_head(dir / "f.pdf", 8), "%PDF-1.4");
}

// Pieces are whole but the last, in order, and an error from the taker stops the reading at once.
TEST(RealFileSystem, ReadsAFileInPiecesOfTheAskedSize) {
  TempDir dir;
  struct Case {
    std::size_t size;
    std::size_t chunk;
    std::vector<std::size_t> pieces;
  } cases[] = {
      {0, 3, {}},
      {1, 3, {1}},
      {3, 3, {3}},
      {7, 3, {3, 3, 1}},
      {9, 3, {3, 3, 3}},
      {100000, 65536, {65536, 34464}},
      {200000, 1 << 20, {200000}},
  };
  // For 7 bytes in chunks of 3 the pieces are 3, 3, 1, and for 100000 in chunks of 65536 they are
  // 65536 and 34464. An empty file gives no call at all, and a chunk larger than the file gives
  // one piece.
  for (const auto& c : cases) {
    std::string bytes(c.size, '\0');
    // The bytes vary with position, so a reordered or repeated piece would not join back into the
    // same string.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 251);
    write_file(dir / "f", bytes);
    std::vector<std::size_t> sizes;
    std::string joined;
    auto read = common::fs::current().read_chunks(dir / "f", c.chunk, [&](std::string_view piece) -> common::Status {
      sizes.push_back(piece.size());
      joined += piece;
      return {};
    });
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(sizes, c.pieces) << c.size << "/" << c.chunk;
    EXPECT_EQ(joined, bytes) << c.size << "/" << c.chunk;
  }

  // f now holds the last case's 200000 bytes, 200 pieces of 1000. The taker fails on its second
  // piece, and the count stays at 2.
  int taken = 0;
  auto stopped = common::fs::current().read_chunks(dir / "f", 1000, [&](std::string_view) -> common::Status {
    return ++taken == 2 ? common::fail("enough") : common::Status{};
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "enough");
  EXPECT_EQ(taken, 2);

  FaultyFileSystem faulty;
  // The first Read through the faulty system fails with EIO before any piece is handed over. The
  // second succeeds, and each read_chunks counts as one Read however many pieces it gives, hence
  // 2.
  faulty.fail_nth(Op::Read, 1, EIO);
  ScopedFileSystem scope(faulty);
  taken = 0;
  auto failed = common::fs::current().read_chunks(dir / "f", 1000, [&](std::string_view) -> common::Status {
    ++taken;
    return {};
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Input/output error (os error 5)");
  EXPECT_EQ(taken, 0);
  EXPECT_TRUE(common::fs::current().read_chunks(dir / "f", 1000, [](std::string_view) { return common::Status{}; }));
  EXPECT_EQ(faulty.calls(Op::Read), 2);
}

// Faults are set per operation and per call number: the second copy fails with ENOSPC, the first
// rename with the default error (which comes out as EIO), and the third mkdir with EACCES. A
// failing call leaves nothing on disk, and the call after it succeeds.
TEST(FaultyFileSystem, FailsOnlyTheNthCallOfItsOperationAndTouchesNothing) {
  TempDir dir;
  write_file(dir / "src", "x");
  FaultyFileSystem faulty;
  faulty.fail_nth(Op::Copy, 2, ENOSPC);
  faulty.fail_nth(Op::Rename, 1);
  faulty.fail_nth(Op::Mkdir, 3, EACCES);
  ScopedFileSystem scope(faulty);
  auto& fs = common::fs::current();
  // current() returns the installed fake object itself.
  ASSERT_EQ(&fs, &faulty);

  EXPECT_TRUE(fs.copy_file(dir / "src", dir / "c1"));
  auto second = fs.copy_file(dir / "src", dir / "c2");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "No space left on device (os error 28)");
  EXPECT_FALSE(stdfs::exists(dir / "c2"));
  EXPECT_TRUE(fs.copy_file(dir / "src", dir / "c3"));

  auto rename = fs.rename(dir / "c1", dir / "r1");
  ASSERT_FALSE(rename);
  EXPECT_EQ(rename.error(), "Input/output error (os error 5)");
  EXPECT_TRUE(stdfs::exists(dir / "c1"));
  EXPECT_TRUE(fs.rename(dir / "c1", dir / "r1"));

  EXPECT_TRUE(fs.create_dirs(dir / "d1"));
  EXPECT_TRUE(fs.create_dirs(dir / "d2"));
  EXPECT_EQ(fs.create_dirs(dir / "d3").error(), "Permission denied (os error 13)");
  EXPECT_FALSE(stdfs::exists(dir / "d3"));

  // The counts include the calls that failed, and Remove was never used, so it stays 0.
  EXPECT_EQ(faulty.calls(Op::Copy), 3);
  EXPECT_EQ(faulty.calls(Op::Rename), 2);
  EXPECT_EQ(faulty.calls(Op::Mkdir), 3);
  EXPECT_EQ(faulty.calls(Op::Remove), 0);
}

// Steps on files named within open folders do what the path forms do, with the same errors; a
// name that is not one component never reaches the system.
TEST(RealFileSystem, StepsWithinOpenFoldersActAsThePathForms) {
  TempDir dir;
  auto& fs = common::fs::current();
  write_file(dir / "a" / "one", "1");
  write_file(dir / "a" / "two", "2");
  write_file(dir / "b" / "taken", "theirs");
  write_file(dir / "outside", "keep");
  // OpenFolder::open returns an error, not a handle, for a missing path or a path that is not a
  // folder.
  auto a = common::fs::OpenFolder::open(dir / "a");
  auto b = common::fs::OpenFolder::open(dir / "b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(common::fs::OpenFolder::open(dir / "none").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(common::fs::OpenFolder::open(dir / "outside").error(), "Not a directory (os error 20)");

  // rename_new_at moves only to a free name, while rename_at replaces what is there.
  ASSERT_TRUE(fs.rename_new_at(*a, "one", *b, "one"));
  EXPECT_EQ(read_file(dir / "b" / "one"), "1");
  ASSERT_TRUE(fs.rename_at(*a, "two", *b, "taken"));  // replaces
  EXPECT_EQ(read_file(dir / "b" / "taken"), "2");
  ASSERT_TRUE(fs.remove_file_at(*b, "one"));
  EXPECT_FALSE(stdfs::exists(dir / "b" / "one"));
  // file() gives the folder's path joined with the name.
  EXPECT_EQ(b->file("taken"), dir / "b" / "taken");

  write_file(dir / "a" / "three", "3");
  // The explicit length of 7 keeps the NUL and the x after it in the string.
  const std::string with_nul("three\0x", 7);
  struct Case {
    const char* what;
    common::Status status;
    const char* error;
  } cases[] = {
      {"onto a taken name", fs.rename_new_at(*a, "three", *b, "taken"), "File exists (os error 17)"},
      {"missing", fs.rename_new_at(*a, "none", *b, "x"), "No such file or directory (os error 2)"},
      {"remove missing", fs.remove_file_at(*a, "none"), "No such file or directory (os error 2)"},
      {"up a folder", fs.rename_at(*a, "three", *b, "../outside"), "Invalid argument (os error 22)"},
      {"the folder's parent", fs.rename_new_at(*a, "..", *b, "x"), "Invalid argument (os error 22)"},
      {"an empty name", fs.remove_file_at(*a, ""), "Invalid argument (os error 22)"},
      {"a NUL", fs.remove_file_at(*a, with_nul), "Invalid argument (os error 22)"},
      {"too long", fs.rename_new_at(*a, "three", *b, std::string(300, 'x')), "File name too long (os error 36)"},
  };
  // A 300-character name is still one component, so it reaches the system and gets the system's
  // own too-long error.
  for (const auto& c : cases) {
    EXPECT_FALSE(c.status) << c.what;
    if (!c.status) {
      EXPECT_EQ(c.status.error(), c.error) << c.what;
    }
  }
  // After all the refused steps every file keeps its bytes, including the one outside both
  // folders.
  EXPECT_EQ(read_file(dir / "a" / "three"), "3");
  EXPECT_EQ(read_file(dir / "b" / "taken"), "2");
  EXPECT_EQ(read_file(dir / "outside"), "keep");
}

// An operation's steps reach the seam once each, whichever form they take: within a folder held
// open, or by path where none can be (a folder that is gone, a path ending in "..").
TEST(FolderSteps, EachStepIsOneOperationOfTheSeam) {
  TempDir dir;
  for (const char* name : {"1", "2", "3", "4"}) write_file(dir / "from" / name, name);
  stdfs::create_directories(dir / "to");
  FaultyFileSystem faulty;
  // The third rename and the second remove are set to fail.
  faulty.fail_nth(Op::Rename, 3);
  faulty.fail_nth(Op::Remove, 2);
  ScopedFileSystem scope(faulty);
  common::fs::FolderSteps steps;
  auto in = [&](const char* file) { return (dir / file).string(); };
  EXPECT_TRUE(steps.rename_new(in("from/1"), in("to/1")));
  EXPECT_TRUE(steps.rename(in("from/2"), in("to/2")));
  auto failed = steps.rename_new(in("from/3"), in("to/3"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Input/output error (os error 5)");
  EXPECT_TRUE(stdfs::exists(dir / "from" / "3"));
  // The folder none does not exist, so this step fails with the system's error but still counts as
  // one Rename.
  auto gone = steps.rename_new(in("from/4"), in("none/4"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(steps.remove_file(in("to/1")));
  EXPECT_FALSE(steps.remove_file(in("to/2")));
  EXPECT_TRUE(stdfs::exists(dir / "to" / "2"));
  // to/.. names a folder, so removing it as a file fails with the directory error; this is the
  // third Remove.
  auto up = steps.remove_file(in("to/.."));
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error(), "Is a directory (os error 21)");
  // There are four renames and three removes, one call for each step, whether it worked, hit the
  // fault, or failed in the system.
  EXPECT_EQ(faulty.calls(Op::Rename), 4);
  EXPECT_EQ(faulty.calls(Op::Remove), 3);
  EXPECT_EQ(read_file(dir / "to" / "2"), "2");
  EXPECT_FALSE(stdfs::exists(dir / "to" / "1"));
}

// Each scope restores the one that was current when it began, so nested scopes unwind back to the
// real system.
TEST(ScopedFileSystem, RestoresThePreviousOne) {
  auto* real = &common::fs::current();
  FaultyFileSystem a, b;
  {
    ScopedFileSystem sa(a);
    {
      ScopedFileSystem sb(b);
      EXPECT_EQ(&common::fs::current(), &b);
    }
    EXPECT_EQ(&common::fs::current(), &a);
  }
  EXPECT_EQ(&common::fs::current(), real);
}

// The queries follow links, so a link to a file is a file and a dangling link does not exist. A
// path under a file gives false rather than an error.
TEST(FileQueries, FollowLinksAndAnswerFalseOnFailure) {
  TempDir dir;
  write_file(dir / "f", "");
  stdfs::create_directory(dir / "d");
  stdfs::create_symlink(dir / "f", dir / "link");
  stdfs::create_symlink(dir / "gone", dir / "dangling");
  struct Case {
    const char* name;
    bool exists, file, folder;
  } cases[] = {
      {"f", true, true, false},          {"d", true, false, true},      {"link", true, true, false},
      {"dangling", false, false, false}, {"none", false, false, false}, {"f/under", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::fs::exists(dir / c.name), c.exists) << c.name;
    EXPECT_EQ(common::fs::is_file(dir / c.name), c.file) << c.name;
    EXPECT_EQ(common::fs::is_dir(dir / c.name), c.folder) << c.name;
  }
  // path_text replaces a byte that is not valid UTF-8 with U+FFFD and keeps valid non-ASCII text
  // as it is.
  EXPECT_EQ(common::fs::path_text("/tmp/Схемы/a\xff.pdf"), "/tmp/Схемы/a\uFFFD.pdf");
}

}  // namespace
