// What the host's DOS file functions keep between calls, and what must not be kept:
// reads and writes go to the file system each time (no handle may hide another's
// change), and lookups without regard to case consult kept listings of directories,
// whose every result must stay that of reading the directory each time.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/posix/files/dos_files_posix.h"
#include "support/host_files.h"
#include "support/temp_tree.h"

namespace {

using platform::DosError;
using platform::DosFiles;

// A file whose every byte tells its offset apart from its neighbours'.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('A' + (i * 7 + i / 26) % 26);
  return bytes;
}

class DosFilesBuffers : public ::testing::Test {
 protected:
  // The bytes one read gives, or "error N".
  std::string Read(std::int16_t handle, std::uint16_t count) {
    std::string buffer(count, '#');
    std::size_t got = 0xFFFF;
    if (const DosError error = dos.Read(handle, buffer.data(), count, got); error != 0) {
      return "error " + std::to_string(error);
    }
    EXPECT_LE(got, count);
    // The bytes behind a short read stay as they were.
    EXPECT_EQ(buffer.substr(got), std::string(count - got, '#'));
    return buffer.substr(0, got);
  }

  void Write(std::int16_t handle, const std::string& bytes) {
    std::size_t put = 0;
    ASSERT_EQ(dos.Write(handle, bytes.data(), static_cast<std::uint16_t>(bytes.size()), put), 0);
    ASSERT_EQ(put, bytes.size());
  }

  std::int16_t Open(const std::string& name, std::uint8_t access) {
    std::int16_t handle = -1;
    EXPECT_EQ(dos.Open(name.c_str(), access, handle), 0) << name;
    return handle;
  }

  // The contents a name opens, or "error N".
  std::string Contents(const std::string& name) {
    std::int16_t handle = -1;
    if (const DosError error = dos.Open(name.c_str(), 0, handle); error != 0) {
      return "error " + std::to_string(error);
    }
    std::string all;
    for (std::string part; !(part = Read(handle, 60000)).empty();) all += part;
    dos.Close(handle);
    return all;
  }

  // Gives the directory a modification time it never had, so that a change made with
  // the host's functions is told from the state the program read, however coarse the
  // file system's clock.
  void MarkChanged(const std::string& relative) {
    const timespec times[2] = {{1000000000, 0}, {1000000000 + ++marks_, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, tree.File(relative).c_str(), times, 0), 0);
  }

  test::TempTree tree;
  DosFiles& dos = test::HostFiles();
  int marks_ = 0;
};

TEST_F(DosFilesBuffers, RecordsReadInTurnAreTheFileAndEndInAShortRead) {
  struct Case {
    const char* what;
    std::size_t fileSize;
    std::uint16_t record;
  };
  // The read-ahead holds 32 KiB; a request of that size or more goes to the host directly.
  const Case cases[] = {
      {"records across several read-aheads", 200000, 74},
      {"records of one byte", 70000, 1},
      {"the file ends on a record boundary", 740, 74},
      {"records of the read-ahead's size", 100000, 32768},
      {"records just below it", 100000, 32767},
      {"the largest records", 200000, 65535},
      {"an empty file", 0, 18},
  };
  for (const Case& c : cases) {
    const std::string bytes = Pattern(c.fileSize);
    tree.Write("F.LAB", bytes);
    const std::int16_t handle = Open("F.LAB", 2);
    std::string back;
    std::string part;
    do {
      part = Read(handle, c.record);
      back += part;
    } while (part.size() == c.record);
    EXPECT_EQ(back.size(), c.fileSize) << c.what;
    EXPECT_TRUE(back == bytes) << c.what;
    EXPECT_EQ(Read(handle, c.record), "") << c.what << ": at the end every read is empty";
    EXPECT_EQ(dos.Close(handle), 0) << c.what;
  }
}

TEST_F(DosFilesBuffers, AWriteGoesWhereTheReadsStopped) {
  const std::string bytes = Pattern(100000);
  tree.Write("F.LAB", bytes);
  std::int16_t handle = Open("F.LAB", 2);
  ASSERT_EQ(Read(handle, 10), bytes.substr(0, 10));
  Write(handle, "0123456789");
  EXPECT_EQ(Read(handle, 5), bytes.substr(20, 5)) << "the read after the write goes on behind it";
  dos.Close(handle);
  EXPECT_TRUE(tree.Read("F.LAB") == bytes.substr(0, 10) + "0123456789" + bytes.substr(20));

  // A write of no bytes cuts the file where the reads stopped.
  handle = Open("F.LAB", 2);
  ASSERT_EQ(Read(handle, 74).size(), 74u);
  std::size_t put = 0;
  EXPECT_EQ(dos.Write(handle, "", 0, put), 0);
  EXPECT_EQ(Read(handle, 10), "");
  dos.Close(handle);
  EXPECT_EQ(tree.Read("F.LAB").size(), 74u);

  // A short read at the end leaves the position at the end of the file.
  tree.Write("S.LAB", "0123456789");
  handle = Open("S.LAB", 2);
  EXPECT_EQ(Read(handle, 18), "0123456789");
  Write(handle, "XY");
  dos.Close(handle);
  EXPECT_EQ(tree.Read("S.LAB"), "0123456789XY");
}

TEST_F(DosFilesBuffers, BytesReadAheadNeverHideAnotherHandlesChange) {
  const std::string bytes = Pattern(1000);
  tree.Write("F.LAB", bytes);
  const std::int16_t reader = Open("F.LAB", 0);
  ASSERT_EQ(Read(reader, 10), bytes.substr(0, 10));

  // Written through another handle: the reader sees the new bytes.
  const std::int16_t writer = Open("F.LAB", 2);
  Write(writer, std::string(20, 'w'));
  dos.Close(writer);
  EXPECT_EQ(Read(reader, 15), std::string(10, 'w') + bytes.substr(20, 5));

  // Cut by a create: the reader is at the end.
  std::int16_t created = -1;
  ASSERT_EQ(dos.Create("F.LAB", 0x20, created), 0);
  dos.Close(created);
  EXPECT_EQ(Read(reader, 10), "");
  dos.Close(reader);

  // A handle closed with bytes read ahead leaves nothing behind for the next one.
  tree.Write("G.LAB", bytes);
  std::int16_t handle = Open("G.LAB", 0);
  ASSERT_EQ(Read(handle, 1), bytes.substr(0, 1));
  dos.Close(handle);
  handle = Open("G.LAB", 0);
  EXPECT_EQ(Read(handle, 3), bytes.substr(0, 3));
  dos.Close(handle);
}

TEST_F(DosFilesBuffers, AReadOnADeviceTakesNoMoreThanAsked) {
  // A terminal's line waits on its device; a read of 3 bytes must leave the rest there
  // for whoever reads it next.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string device = ptsname(master);
  std::int16_t handle = -1;
  ASSERT_EQ(dos.Open(device.c_str(), 0, handle), 0) << device;
  ASSERT_EQ(write(master, "abcdef\n", 7), 7);
  EXPECT_EQ(Read(handle, 3), "abc");
  const int other = open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0);
  char rest[16];
  const ssize_t got = read(other, rest, sizeof rest);
  EXPECT_EQ(got, 4);
  if (got > 0) {
    EXPECT_EQ(std::string(rest, static_cast<std::size_t>(got)), "def\n");
  }
  close(other);
  dos.Close(handle);
  close(master);
}

TEST_F(DosFilesBuffers, LookupsFollowTheProgramsOwnChanges) {
  tree.MakeDir("out");
  tree.Write("out/old.lab", "old");
  // A miss reads the directory, and what it read is kept from here on.
  EXPECT_EQ(Contents("OUT\\NONE.LAB"), "error 2");

  std::int16_t handle = -1;
  ASSERT_EQ(dos.Create("OUT\\made.lab", 0x20, handle), 0);
  Write(handle, "made");
  dos.Close(handle);
  EXPECT_EQ(Contents("OUT\\MADE.LAB"), "made") << "created";

  ASSERT_EQ(dos.CreateNew("OUT\\NEW.LAB", handle), 0);
  Write(handle, "new");
  ASSERT_EQ(dos.Commit(handle), 0);
  EXPECT_EQ(Contents("OUT\\new.lab"), "new") << "a new file given its name";
  EXPECT_TRUE(tree.Exists("out/NEW.LAB"));

  ASSERT_EQ(dos.CreateNew("OUT\\made.lab", handle), 0);
  Write(handle, "made again");
  ASSERT_EQ(dos.Commit(handle), 0);
  EXPECT_EQ(Contents("OUT\\MADE.LAB"), "made again") << "a new file in place of an old one";

  ASSERT_EQ(dos.Rename("OUT\\OLD.LAB", "OUT\\Moved.Lab"), 0);
  EXPECT_EQ(Contents("OUT\\MOVED.LAB"), "old") << "renamed";
  EXPECT_EQ(Contents("OUT\\OLD.LAB"), "error 2");
  EXPECT_EQ(dos.Rename("OUT\\MADE.LAB", "OUT\\moved.lab"), 5) << "the new name is known";

  ASSERT_EQ(dos.Rename("OUT\\MOVED.LAB", "MOVED.LAB"), 0);
  EXPECT_EQ(Contents("OUT\\moved.LAB"), "error 2") << "moved out";
  EXPECT_EQ(tree.Names("out"), (std::vector<std::string>{"NEW.LAB", "made.lab"}));
}

TEST_F(DosFilesBuffers, LookupsSeeChangesMadeByOtherPrograms) {
  tree.MakeDir("out");
  tree.Write("out/b.lab", "b");
  EXPECT_EQ(Contents("OUT\\A.LAB"), "error 2");

  tree.Write("out/a.lab", "a");
  MarkChanged("out");
  EXPECT_EQ(Contents("OUT\\A.LAB"), "a") << "a new file";

  // Of several spellings the first in byte order wins, and the next one when it goes.
  tree.Write("out/a.LAB", "a.LAB");
  MarkChanged("out");
  EXPECT_EQ(Contents("OUT\\A.lab"), "a.LAB");
  ASSERT_EQ(dos.Rename("OUT\\a.LAB", "A.LAB"), 0);
  EXPECT_EQ(Contents("OUT\\A.lab"), "a");

  ASSERT_EQ(unlink(tree.File("out/a.lab").c_str()), 0);
  MarkChanged("out");
  EXPECT_EQ(Contents("OUT\\A.LAB"), "error 2") << "a removed file";

  ASSERT_EQ(rename(tree.File("out/b.lab").c_str(), tree.File("out/c.lab").c_str()), 0);
  MarkChanged("out");
  EXPECT_EQ(Contents("OUT\\B.LAB"), "error 2") << "a renamed file";
  EXPECT_EQ(Contents("OUT\\C.LAB"), "b");

  // Another directory put in the place of the one that was read.
  ASSERT_EQ(rename(tree.File("out").c_str(), tree.File("gone").c_str()), 0);
  tree.MakeDir("out");
  tree.Write("out/d.lab", "d");
  EXPECT_EQ(Contents("OUT\\D.LAB"), "d");
  EXPECT_EQ(Contents("OUT\\C.LAB"), "error 2");

  // The program's own change does not hide one made just before it (a new file takes
  // its name without a lookup in its directory).
  tree.Write("out/e.lab", "e");
  MarkChanged("out");
  std::int16_t handle = -1;
  ASSERT_EQ(dos.CreateNew("OUT\\F.LAB", handle), 0);
  ASSERT_EQ(dos.Commit(handle), 0);
  EXPECT_EQ(Contents("OUT\\E.LAB"), "e");
}

// Files made quickly, as another program would make them.
void MakeFiles(const std::string& directory, int from, int to) {
  for (int i = from; i < to; ++i) {
    // Even numbers in upper case, odd ones in lower case.
    char name[16];
    std::snprintf(name, sizeof name, i % 2 == 0 ? "N%05d.LAB" : "n%05d.lab", i);
    const std::string path = directory + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    close(fd);
  }
}

// The bytes the program has allocated, small blocks and mapped ones, where the
// allocator tells.
std::size_t Allocated() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}
std::optional<std::size_t> HeapBytes() {
  const std::size_t before = Allocated();
  // volatile: the compiler may not leave out a block it sees unused.
  void* volatile probe = malloc(1 << 20);
  const std::size_t with = Allocated();
  free(probe);
  if (with < before + (1 << 20)) return std::nullopt;
  return Allocated();
}

TEST_F(DosFilesBuffers, LookupsThroughTwentyThousandNames) {
  tree.MakeDir("big");
  MakeFiles(tree.File("big"), 0, 20000);
  tree.Write("big/TWIN.LAB", "upper");
  tree.Write("big/Twin.lab", "mixed");
  struct Case {
    const char* name;
    std::string contents;
  };
  const Case cases[] = {
      {"BIG\\N00002.LAB", ""},
      {"BIG\\n00002.lab", ""},
      {"big\\N19999.LAB", ""},
      {"BIG\\N00003.lab", ""},
      {"BIG\\N20000.LAB", "error 2"},
      {"BIG\\twin.LAB", "upper"},  // of two spellings, the first in byte order
      {"BIG\\Twin.lab", "mixed"},  // the exact one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Contents(c.name), c.contents) << c.name;
  }

  // Another program's changes between two lookups, with the directory's times as the
  // file system sets them.
  EXPECT_EQ(Contents("BIG\\NEW.LAB"), "error 2");
  tree.Write("big/new.lab", "new");
  EXPECT_EQ(Contents("BIG\\NEW.LAB"), "new") << "made by another program";
  ASSERT_EQ(unlink(tree.File("big/TWIN.LAB").c_str()), 0);
  EXPECT_EQ(Contents("BIG\\TWIN.lab"), "mixed") << "the first spelling removed";
  ASSERT_EQ(rename(tree.File("big/n00005.lab").c_str(), tree.File("big/moved.lab").c_str()), 0);
  EXPECT_EQ(Contents("BIG\\N00005.LAB"), "error 2") << "renamed by another program";
  EXPECT_EQ(Contents("BIG\\MOVED.LAB"), "");
}

// The listing of a directory of 33,000 names must leave the program well within its
// 8 MB: it holds the names once, in their bytes, behind a table of 4-byte slots.
TEST_F(DosFilesBuffers, AListingOfThirtyThreeThousandNamesHoldsLittle) {
  tree.MakeDir("big");
  MakeFiles(tree.File("big"), 0, 33000);
  const std::optional<std::size_t> before = HeapBytes();
  if (!before) GTEST_SKIP() << "the allocator here does not report the bytes it holds";
  const std::unique_ptr<DosFiles> host = platform::MakeHostDosFiles();
  std::uint16_t attributes = 0;
  // Found in another case: the listing was read and is kept.
  ASSERT_EQ(host->GetAttributes("BIG\\N00001.LAB", attributes), 0);
  const std::size_t held = *HeapBytes() - *before;
  EXPECT_GT(held, 33000u * 10) << "the names are held";
  EXPECT_LT(held, 2u << 20) << "bytes held by the host with a listing of 33,000 names";
}

}  // namespace
