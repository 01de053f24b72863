// The file services on real temporary directories, and their critical-error paths
// through a stand-in that fails on demand.
#include "files/file_services.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/file_services_setup.h"
#include "platform/posix/files/dos_files_posix.h"
#include "support/fault_dos_files.h"
#include "support/fault_host_calls.h"
#include "support/host_files.h"
#include "support/temp_tree.h"

namespace {

using test::DosFunction;
using test::Critical;
using test::Failing;
using test::Fault;
using test::Short;

// Every test works in a fresh current directory with the host's functions in place.
class FileServices : public ::testing::Test {
 protected:
  // FileStatus is global and keeps the number of the last operation, so it is cleared to keep one
  // test's result out of the next.
  void SetUp() override {
    UseDosFiles(test::HostFiles());
    FileStatus = 0;
  }
  void TearDown() override { UseDosFiles(test::HostFiles()); }

  // Opens with sharing 0 and reports a failure without ending the test, because the fatal
  // assertions cannot be used in a function that returns a value. After a failure the caller goes
  // on with the handle it got.
  std::int16_t OpenOrFail(const std::string& name, std::int16_t access) {
    std::int16_t handle = -1;
    FileOpen(name, access, 0, handle);
    EXPECT_EQ(FileStatus, 0) << "opening " << name;
    return handle;
  }

  // As a member it is built before SetUp and removed after TearDown, so the directory exists for
  // as long as the test's functions are in place.
  test::TempTree tree;
};

// A name of the given length: a directory prefix, then a file name padded out with "A".
std::string NameOfLength(std::size_t length) {
  // For 64 this gives the 2 characters of the directory prefix, 58 times "A" and the 4 of ".LAB".
  // The length must be at least 6, since the unsigned subtraction would wrap around below that.
  std::string name = "D\\";
  name += std::string(length - name.size() - 4, 'A');
  return name + ".LAB";
}

TEST_F(FileServices, OpenOutcomes) {
  tree.MakeDir("D");
  tree.MakeDir("labels");
  tree.Write("labels/Mixed.lab", "0123456789");
  tree.Write("labels/LOCKED.LAB", "x", 0444);
  tree.MakeDir("X.LAB");
  const std::string sixtyFour = NameOfLength(64);
  // The service name has a backslash after "D"; dropping its first two characters gives the file
  // name for the host's path.
  tree.Write("D/" + sixtyFour.substr(2), "");
  const std::string sixtyPlusBlanks = NameOfLength(60);
  tree.Write("D/" + sixtyPlusBlanks.substr(2), "");
  // Blanks at the end count towards the limit although they are dropped from the name looked up:
  // 61 and 3 make 64 and pass, while 60 and 5 make 65 and give 64 as the status, even though both
  // files exist.
  const std::string sixtyOneThenThreeBlanks = NameOfLength(61) + "   ";
  tree.Write("D/" + NameOfLength(61).substr(2), "");

  struct Case {
    const char* what;
    std::string name;
    std::int16_t access;
    std::int16_t sharing;
    std::int16_t status;
  };
  // Refusals have numbers of their own: 53 for a missing file, 76 for a missing directory, 77 for
  // a drive that does not exist, 82 for an access or sharing value out of range, 64 for a name of
  // bad length and 75 for access denied. An empty name is a bad length, but three blanks pass the
  // length check and then name no file.
  const Case cases[] = {
      {"exact spelling", "labels/Mixed.lab", 2, 0, 0},
      {"other letter case, DOS separators", "LABELS\\MIXED.LAB", 2, 0, 0},
      {"trailing blanks", "LABELS\\MIXED.LAB  ", 0, 0, 0},
      {"absolute name", tree.HandlePath() + "/labels/mixed.LAB", 0, 4, 0},
      {"missing file", "LABELS\\NONE.LAB", 2, 0, 53},
      {"missing directory", "NONE\\MIXED.LAB", 2, 0, 76},
      {"a file used as a directory", "LABELS\\MIXED.LAB\\X", 0, 0, 76},
      {"drive prefix", "A:\\LABELS\\MIXED.LAB", 0, 0, 77},
      {"access 3", "LABELS\\MIXED.LAB", 3, 0, 82},
      {"sharing 5", "LABELS\\MIXED.LAB", 0, 5, 82},
      {"negative access", "LABELS\\MIXED.LAB", -1, 0, 82},
      {"negative sharing", "LABELS\\MIXED.LAB", 0, -1, 82},
      {"empty name", "", 0, 0, 64},
      {"65 characters", NameOfLength(65), 0, 0, 64},
      {"64 characters", sixtyFour, 0, 0, 0},
      {"61 characters and 3 blanks", sixtyOneThenThreeBlanks, 0, 0, 0},
      {"60 characters and 5 blanks", sixtyPlusBlanks + "     ", 0, 0, 64},
      {"read-only file for reading", "LABELS\\LOCKED.LAB", 0, 0, 0},
      {"read-only file for writing", "LABELS\\LOCKED.LAB", 1, 0, 75},
      {"read-only file for both", "LABELS\\LOCKED.LAB", 2, 0, 75},
      {"a directory", "X.LAB", 0, 0, 75},
      {"only blanks", "   ", 0, 0, 53},
  };
  for (const Case& c : cases) {
    // A value no open returns here, so that the check for -1 below shows that a failed open sets
    // the handle rather than leaving it alone.
    std::int16_t handle = 1234;
    FileOpen(c.name, c.access, c.sharing, handle);
    EXPECT_EQ(FileStatus, c.status) << c.what;
    // ErrorPending answers in the -1 and 0 convention for true and false, and follows FileStatus.
    EXPECT_EQ(ErrorPending(), c.status != 0 ? -1 : 0) << c.what;
    if (c.status != 0) {
      EXPECT_EQ(handle, -1) << c.what;
    } else {
      // Handles 0 to 4 are the standard ones under DOS, so an opened file must get a number above
      // them.
      EXPECT_GT(handle, 4) << c.what;
      FileClose(handle);
      EXPECT_EQ(FileStatus, 0) << c.what;
    }
  }
}

TEST_F(FileServices, CloseNeverClosesTheStandardHandles) {
  // All five DOS standard handles are refused with 52, the number for a bad handle.
  for (std::int16_t handle : {0, 1, 2, 3, 4}) {
    FileClose(handle);
    EXPECT_EQ(FileStatus, 52) << "handle " << handle;
  }
  // The status alone could be right while the descriptor was closed anyway; F_GETFD fails on a
  // closed descriptor, so this asks the host itself.
  EXPECT_NE(fcntl(0, F_GETFD), -1);
  EXPECT_NE(fcntl(1, F_GETFD), -1);
  EXPECT_NE(fcntl(2, F_GETFD), -1);
  FileClose(-1);
  EXPECT_EQ(FileStatus, 52);
  FileClose(200);
  EXPECT_EQ(FileStatus, 52);
}

TEST_F(FileServices, ReadOutcomes) {
  tree.Write("TEN.LAB", "0123456789");
  const std::int16_t handle = OpenOrFail("TEN.LAB", 2);

  // The buffer is 8 longer than the file. The 10 bytes that exist are delivered, the last 8 places
  // keep their filler, and the status is 62 for a read past the end.
  std::string buffer(18, '#');
  FileRead(handle, buffer);
  EXPECT_EQ(FileStatus, 62);
  EXPECT_EQ(buffer, "0123456789########");

  std::string empty;
  // Asking for nothing is an error of its own, 83, and not a successful read of zero bytes.
  FileRead(handle, empty);
  EXPECT_EQ(FileStatus, 83);
  EXPECT_TRUE(empty.empty());

  // The close clears the failure of the read before it.
  FileClose(handle);
  // Closing is an operation like the others and sets FileStatus from its own outcome, so a caller
  // must look at a read's status before it closes the file.
  EXPECT_EQ(ErrorPending(), 0);

  FileRead(handle, buffer);
  EXPECT_EQ(FileStatus, 52) << "a closed handle";

  // Access 0 is for reading, 1 for writing and 2 for both, so a read through this handle is
  // denied.
  const std::int16_t writeOnly = OpenOrFail("TEN.LAB", 1);
  FileRead(writeOnly, buffer);
  EXPECT_EQ(FileStatus, 75) << "a handle open for writing only";
  FileClose(writeOnly);
}

TEST_F(FileServices, ReadsExactlyTheBufferAndStaysOnRecordBoundaries) {
  tree.Write("F.LAB", "abcdefghij");
  const std::int16_t handle = OpenOrFail("F.LAB", 0);
  std::string record(4, ' ');
  FileRead(handle, record);
  EXPECT_EQ(FileStatus, 0);
  EXPECT_EQ(record, "abcd");
  FileRead(handle, record);
  EXPECT_EQ(record, "efgh");
  // Two bytes are left, "ij". They overwrite the start of the buffer, and "gh" remains from the
  // record before, so after status 62 the tail of a buffer is old data.
  FileRead(handle, record);
  EXPECT_EQ(FileStatus, 62);
  EXPECT_EQ(record, "ijgh");
  FileClose(handle);
}

// One transfer moves at most 65,535 bytes; a longer string gets what one transfer can
// move and counts as short, since the caller asked for more.
TEST_F(FileServices, TransfersAboveTheLargestAreShort) {
  // FileCreate makes the file and closes it again, which is why each test opens it separately
  // before writing.
  FileCreate("BIG.LAB");
  std::int16_t handle = OpenOrFail("BIG.LAB", 2);
  // The first 65,535 bytes go to the file and the other 4,465 are not tried in a second transfer;
  // 61 is the number for a short write.
  FileWrite(handle, std::string(70000, 'w'));
  EXPECT_EQ(FileStatus, 61);
  FileClose(handle);
  EXPECT_EQ(tree.Read("BIG.LAB").size(), 65535u);

  handle = OpenOrFail("BIG.LAB", 0);
  std::string buffer(70000, '#');
  FileRead(handle, buffer);
  EXPECT_EQ(FileStatus, 62);
  // The file holds exactly one full transfer, so the 4,465 places behind it keep their filler.
  EXPECT_EQ(buffer, std::string(65535, 'w') + std::string(70000 - 65535, '#'));
  FileClose(handle);
}

// A block read moves up to 65,535 bytes a transfer and tells how many bytes came.
TEST_F(FileServices, ReadBlockOutcomes) {
  std::string bytes(150000, '\0');
  // The pattern repeats every 23 bytes, and 65,535 leaves a remainder of 8 when divided by 23. A
  // second transfer put at the wrong place, or one that read the start of the file again, would
  // therefore not match.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
  tree.Write("F.LAB", bytes);
  struct Case {
    const char* what;
    std::size_t asked;
    std::int16_t status;
    std::size_t read;
  };
  // The whole file takes three transfers, 65,535 twice and then 18,930. Asking for 200,000 still
  // delivers and counts all 150,000 bytes, but ends in 62.
  const Case cases[] = {
      {"the whole file", 150000, 0, 150000},
      {"one transfer", 65535, 0, 65535},
      {"past the end", 200000, 62, 150000},
      {"nothing", 0, 83, 0},
  };
  for (const Case& c : cases) {
    const std::int16_t handle = OpenOrFail("F.LAB", 0);
    std::string block(c.asked, '#');
    // Any count other than this one shows that the call sets it, also to 0 when nothing was asked
    // for.
    std::size_t read = 12345;
    FileReadBlock(handle, block.data(), c.asked, read);
    EXPECT_EQ(FileStatus, c.status) << c.what;
    EXPECT_EQ(read, c.read) << c.what;
    // Comparing inside EXPECT_TRUE keeps up to 150,000 bytes out of the failure message. Only the
    // part counted as read is compared.
    EXPECT_TRUE(block.substr(0, read) == bytes.substr(0, read)) << c.what;
    FileClose(handle);
  }
}

TEST_F(FileServices, WriteOutcomes) {
  FileCreate("OUT.LAB");
  ASSERT_EQ(FileStatus, 0);
  const std::int16_t handle = OpenOrFail("OUT.LAB", 2);
  FileWrite(handle, "");
  EXPECT_EQ(FileStatus, 83);
  FileWrite(handle, "abc");
  EXPECT_EQ(FileStatus, 0);
  // Holds a zero and a 255, so the content check also shows that block writes take bytes as they
  // are and do not stop at a zero.
  const unsigned char block[] = {1, 2, 0, 255};
  FileWriteBlock(handle, block, 0);
  EXPECT_EQ(FileStatus, 83);
  FileWriteBlock(handle, block, sizeof block);
  EXPECT_EQ(FileStatus, 0);
  // Pieces that add up to zero bytes count as an empty write, 83, though the list itself is not
  // empty.
  const platform::WritePiece nothing[] = {{block, 0}};
  FileWriteLarge(handle, nothing);
  EXPECT_EQ(FileStatus, 83);
  // An empty piece between others is passed over, and each piece is written for its stated length,
  // so "fg" with length 1 adds just the "f".
  const platform::WritePiece pieces[] = {{"de", 2}, {block, 0}, {"fg", 1}};
  FileWriteLarge(handle, pieces);
  EXPECT_EQ(FileStatus, 0);
  FileClose(handle);
  EXPECT_EQ(FileStatus, 0);
  // The length 10 is given because of the zero byte: 3 from the string, 4 from the block, 2 and 1
  // from the pieces. The literal is split after \xff because the hex escape would otherwise take
  // in the letters "def" as digits.
  EXPECT_EQ(tree.Read("OUT.LAB"), std::string("abc\x01\x02\x00\xff" "def", 10));

  const std::int16_t readOnly = OpenOrFail("OUT.LAB", 0);
  FileWrite(readOnly, "x");
  EXPECT_EQ(FileStatus, 75) << "a handle open for reading only";
  FileClose(readOnly);
  FileWrite(-1, "x");
  EXPECT_EQ(FileStatus, 52);
}

TEST_F(FileServices, CreateOutcomes) {
  tree.Write("OLD.LAB", "old content");
  tree.Write("LOCKED.LAB", "keep", 0444);
  tree.MakeDir("SUB.LAB");

  // The lookup ignores case and trailing blanks, so this empties OLD.LAB in place. The name on
  // disk keeps its old spelling and no second file appears.
  FileCreate("old.lab  ");
  EXPECT_EQ(FileStatus, 0) << "over an ordinary file, in another case";
  EXPECT_EQ(tree.Read("OLD.LAB"), "");
  EXPECT_FALSE(tree.Exists("old.lab"));

  FileCreate("NewFile.Lab   ");
  EXPECT_EQ(FileStatus, 0);
  EXPECT_TRUE(tree.Exists("NewFile.Lab")) << "a new file keeps the case given";

  FileCreate("LOCKED.LAB");
  EXPECT_EQ(FileStatus, 87) << "over a read-only file";
  EXPECT_EQ(tree.Read("LOCKED.LAB"), "keep");

  // A directory gives plain access denied, 75, whereas a read-only file has 87 to itself. The
  // caller can tell the two refusals apart.
  FileCreate("SUB.LAB");
  EXPECT_EQ(FileStatus, 75) << "over a directory";
  FileCreate("NONE\\X.LAB");
  EXPECT_EQ(FileStatus, 76);
  FileCreate(NameOfLength(65));
  EXPECT_EQ(FileStatus, 64);
  FileCreate("A:X.LAB");
  EXPECT_EQ(FileStatus, 77);
}

TEST_F(FileServices, RenameOutcomes) {
  tree.MakeDir("dir");
  tree.MakeDir("other");
  tree.Write("dir/Letters.lab", "v2");
  tree.Write("dir/LETTERS.BAK", "old backup");
  tree.Write("dir/SECOND.LAB", "2");

  // The new name is looked up without regard to case as well. "letters.bak" finds LETTERS.BAK, so
  // the rename is refused with 58 and both files keep their contents.
  FileRename("DIR\\LETTERS.LAB   ", "DIR\\letters.bak");
  EXPECT_EQ(FileStatus, 58) << "a backup in another case is never replaced";
  EXPECT_EQ(tree.Read("dir/LETTERS.BAK"), "old backup");
  EXPECT_EQ(tree.Read("dir/Letters.lab"), "v2");

  FileRename("DIR\\NONE.LAB", "DIR\\NONE.BAK");
  EXPECT_EQ(FileStatus, 53);
  // Here the source exists and the directory of the new name does not, so 76 refers to the target.
  FileRename("DIR\\SECOND.LAB", "NONE\\SECOND.BAK");
  EXPECT_EQ(FileStatus, 76);
  FileRename(NameOfLength(65), "DIR\\X");
  EXPECT_EQ(FileStatus, 64) << "old name too long";
  FileRename("DIR\\SECOND.LAB", "");
  EXPECT_EQ(FileStatus, 64) << "new name empty";
  FileRename("DIR\\SECOND.LAB", "A:\\SECOND.BAK");
  EXPECT_EQ(FileStatus, 77);

  // Trailing blanks are dropped from both names. The directory is found in any case, while the new
  // file name keeps the case it was given.
  FileRename("DIR\\SECOND.LAB  ", "OTHER\\Second.Bak  ");
  EXPECT_EQ(FileStatus, 0) << "a move to another directory";
  EXPECT_EQ(tree.Read("other/Second.Bak"), "2");
  EXPECT_FALSE(tree.Exists("dir/SECOND.LAB"));
}

TEST_F(FileServices, RenameToAnotherFileSystemIsNotTheSameDevice) {
  struct stat here {}, shm {};
  // The test needs two file systems, recognised by different device numbers. Where both paths are
  // on the same one, the rename would simply succeed.
  if (stat(".", &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  tree.Write("MOVE.LAB", "x");
  // The process number keeps runs at the same time from using the same name in this shared
  // directory.
  const std::string target = "/dev/shm/labelconv_" + std::to_string(getpid()) + ".BAK";
  FileRename("MOVE.LAB", target);
  // A rename is not turned into a copy: status 74 comes back and the source stays where it was.
  EXPECT_EQ(FileStatus, 74);
  EXPECT_TRUE(tree.Exists("MOVE.LAB"));
  unlink(target.c_str());
}

TEST_F(FileServices, CountFilesSeesOnlyShortNamedRegularFiles) {
  tree.MakeDir("src");
  tree.Write("src/ONE.LAB", "");
  tree.Write("src/two.lab", "");
  tree.Write("src/Three.Lab", "", 0444);
  // The stem has 11 characters, more than the 8 of a DOS name, so no pattern finds this file.
  // TWO.LABX is left out likewise for its extension of 4.
  tree.Write("src/LONGNAME123.LAB", "");
  tree.Write("src/NOTE.TXT", "");
  tree.Write("src/TWO.LABX", "");
  tree.MakeDir("src/X.LAB");
  // A link counts as what it leads to. This one reaches a regular file and is counted; the next
  // leads nowhere and is not.
  ASSERT_EQ(symlink("ONE.LAB", (tree.path() + "/src/LINK.LAB").c_str()), 0);
  ASSERT_EQ(symlink("MISSING", (tree.path() + "/src/DANGLE.LAB").c_str()), 0);
  tree.MakeDir("empty");

  struct Case {
    const char* what;
    std::string pattern;
    std::int16_t count;
    std::int16_t status;
  };
  const Case cases[] = {
      {"the driver's pattern", "SRC\\*.LAB", 4, 0},
      {"pattern in lower case", "src/*.lab", 4, 0},
      {"one name", "SRC\\TWO.LAB", 1, 0},
      {"question marks", "SRC\\T??.LAB", 1, 0},
      {"every file", "SRC\\*.*", 5, 0},
      {"nothing matches", "SRC\\*.BAK", 0, 0},
      {"empty directory", "EMPTY\\*.LAB", 0, 0},
      {"missing directory", "NONE\\*.LAB", 0, 76},
      {"drive prefix", "A:*.LAB", 0, 77},
      {"empty pattern", "", 0, 64},
      {"65 characters", NameOfLength(65), 0, 64},
      {"trailing blanks", "SRC\\*.LAB     ", 4, 0},
  };
  for (const Case& c : cases) {
    // A number no search gives, so that the 0 expected from a successful count must have been set
    // by the call. No match is also a success here.
    FileStatus = 99;
    EXPECT_EQ(CountFiles(c.pattern), c.count) << c.what;
    EXPECT_EQ(FileStatus, c.status) << c.what;
    // One search gives the names and their number alike.
    std::vector<std::string> names = {"stale"};
    // The vector starts with a stale entry, so the size check shows that the list is replaced, and
    // emptied when the search fails.
    ListAllFiles(c.pattern, names);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(c.count)) << c.what << ", listed";
    EXPECT_EQ(FileStatus, c.status) << c.what << ", listed";
  }
}

// The listing as the driver makes it: element 0 the pattern, the rest 14 blanks.
std::vector<std::string> Listing(const std::string& pattern, std::size_t elements) {
  // One element more than asked for, because element 0 carries the pattern in and the found names
  // begin at element 1.
  std::vector<std::string> names(elements + 1, std::string(14, ' '));
  names[0] = pattern;
  return names;
}

TEST_F(FileServices, ListFilesFillsElementsInOrder) {
  tree.Write("b.lab", "");
  tree.Write("A.LAB", "");
  tree.Write("LONGNAME.LAB", "");
  tree.Write("_X.LAB", "");
  tree.Write("LONGNAME123.LAB", "");
  tree.MakeDir("X.LAB");

  std::vector<std::string> names = Listing("*.lab  ", 5);
  ListFiles(names);
  EXPECT_EQ(FileStatus, 0);
  // Order ignores case and puts the underscore after the letters, as comparing in capitals does.
  // Plain byte order would put b.lab last. LONGNAME123.LAB and the directory X.LAB are absent, and
  // each name is padded to the 14 characters of its element.
  const std::vector<std::string> expected = {
      "*.lab  ",
      "A.LAB         ",
      "b.lab         ",
      "LONGNAME.LAB  ",
      "_X.LAB        ",
      "              ",  // fewer matches than elements: the rest is untouched
  };
  EXPECT_EQ(names, expected);

  std::vector<std::string> all;
  ListAllFiles("*.lab  ", all);
  EXPECT_EQ(FileStatus, 0);
  // This listing gives the names at their own length, without padding, and without the pattern as
  // a first element.
  EXPECT_EQ(all, (std::vector<std::string>{"A.LAB", "b.lab", "LONGNAME.LAB", "_X.LAB"}));
}

TEST_F(FileServices, ListFilesNeverFillsMoreThanTheArray) {
  for (const char* name : {"A.LAB", "B.LAB", "C.LAB", "D.LAB"}) tree.Write(name, "");
  // Room for two of four matches. The list stops when the array is full, and that is not an error,
  // so a caller has to size the array from a count first.
  std::vector<std::string> names = Listing("*.LAB", 2);
  ListFiles(names);
  EXPECT_EQ(FileStatus, 0);
  EXPECT_EQ(names, (std::vector<std::string>{"*.LAB", "A.LAB         ", "B.LAB         "}));

  // With no element to fill, the call succeeds and leaves the pattern alone.
  std::vector<std::string> patternOnly = {"*.LAB"};
  ListFiles(patternOnly);
  EXPECT_EQ(FileStatus, 0);
  EXPECT_EQ(patternOnly, std::vector<std::string>{"*.LAB"});
}

TEST_F(FileServices, ListFilesFailures) {
  tree.Write("A.LAB", "");
  tree.Write("B.LAB", "");

  // Unlike a count, a listing that matches nothing fails with 53. The blank elements stay as they
  // were.
  std::vector<std::string> none = Listing("*.BAK", 2);
  ListFiles(none);
  EXPECT_EQ(FileStatus, 53) << "nothing matches";
  EXPECT_EQ(none, Listing("*.BAK", 2));

  std::vector<std::string> missing = Listing("NONE\\*.LAB", 2);
  ListFiles(missing);
  EXPECT_EQ(FileStatus, 76);

  std::vector<std::string> shortElement = Listing("*.LAB", 3);
  // An element needs 12 characters, the longest 8.3 name. This one has 11 and is refused with 83
  // although B.LAB would fit in it; the element before it has already been filled and stays so.
  shortElement[2] = std::string(11, '-');
  ListFiles(shortElement);
  EXPECT_EQ(FileStatus, 83);
  EXPECT_EQ(shortElement[1], "A.LAB         ");
  EXPECT_EQ(shortElement[2], std::string(11, '-'));
  EXPECT_EQ(shortElement[3], std::string(14, ' '));

  // Twelve is just enough: "A.LAB" is followed by 7 blanks, which shows that the padding follows
  // the element's length and not a fixed 14.
  std::vector<std::string> exactlyTwelve = {"*.LAB", std::string(12, '-')};
  ListFiles(exactlyTwelve);
  EXPECT_EQ(FileStatus, 0);
  EXPECT_EQ(exactlyTwelve[1], "A.LAB       ");

  std::vector<std::string> empty;
  ListFiles(empty);
  EXPECT_EQ(FileStatus, 64) << "no pattern at all";
}

// The longest name a search can give still leaves the two blanks of a 14-character element.
TEST_F(FileServices, ListFilesTwelveCharacterName) {
  tree.Write("ABCDEFGH.LAB", "");
  std::vector<std::string> names = Listing("*.LAB", 1);
  ListFiles(names);
  EXPECT_EQ(names[1], "ABCDEFGH.LAB  ");
}

TEST_F(FileServices, LinesToBlockAppendsCrLfAndTouchesNoStatus) {
  // Three lines of 4 characters and their line ends take 18 of the 24 bytes, so 6 dots must
  // remain. The fourth line lies beyond the count and must not show up.
  const std::string lines[] = {"abcd", "efgh", "ijkl", "NOT!"};
  char block[24];
  std::memset(block, '.', sizeof block);
  // A leftover failure number that must survive the call: LinesToBlock is no file operation, so it
  // neither sets nor clears FileStatus.
  FileStatus = 62;
  LinesToBlock(lines, block, 3);
  EXPECT_EQ(std::string(block, sizeof block), "abcd\r\nefgh\r\nijkl\r\n......");
  EXPECT_EQ(FileStatus, 62);

  std::memset(block, '.', sizeof block);
  LinesToBlock(lines, block, 0);
  EXPECT_EQ(std::string(block, sizeof block), std::string(24, '.'));

  // An empty line still takes up its two bytes of line end, 5 bytes in all with the "x" line.
  const std::string withEmpty[] = {"", "x"};
  LinesToBlock(withEmpty, block, 2);
  EXPECT_EQ(std::string(block, 5), "\r\nx\r\n");
}

TEST_F(FileServices, SameDirectoryHoweverTyped) {
  tree.MakeDir("labels");
  tree.MakeDir("labels/old");
  tree.MakeDir("other");
  // Two directories that differ only in case, which the host allows. They are there to show that
  // an exact spelling wins over a match that ignores case.
  tree.MakeDir("a");
  tree.MakeDir("A");
  ASSERT_EQ(symlink("labels", "link"), 0);
  ASSERT_EQ(symlink("a", "to_a"), 0);
  struct Case {
    const char* first;
    const char* second;
    std::int16_t same;
    std::int16_t status;
  };
  // The answer is -1 for the same directory and 0 otherwise. A 0 may also mean that one of them
  // could not be looked up, so the status has to be read with it: 76 for a missing directory, 77
  // for an unknown drive.
  const Case cases[] = {
      {"LABELS\\", "labels\\", -1, 0},
      {"LABELS\\", ".\\LABELS\\", -1, 0},
      {"LABELS\\", "LABELS\\OLD\\..\\", -1, 0},
      {"LINK\\", "LABELS", -1, 0},  // a link reaches the directory it names
      {"", ".\\", -1, 0},             // both the current directory
      {"", "LABELS\\", 0, 0},
      {"LABELS\\", "OTHER\\", 0, 0},
      // Two directories of names that differ only in case stay two, also through a link
      // (their listed paths differ as their names do).
      {"a\\", "A\\", 0, 0},
      {"TO_A\\", "a\\", -1, 0},
      {"TO_A\\", "A\\", 0, 0},
      {"LABELS\\", "MISSING\\", 0, 76},
      {"A:", "A:", 0, 77},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(SameDirectory(k.first, k.second), k.same) << k.first << " / " << k.second;
    EXPECT_EQ(FileStatus, k.status) << k.first << " / " << k.second;
  }
}

TEST_F(FileServices, NewFilesStandCompleteOrNotAtAll) {
  tree.MakeDir("out");
  tree.Write("out/Kept.lab", "old", 0600);
  tree.Write("out/LOCKED.LAB", "locked", 0444);
  // Creates and fills a new file and returns its handle still open, leaving the choice between
  // commit and discard to the caller. Its checks in between show that the directory's label files
  // have not changed yet.
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::int16_t handle = -1;
    FileCreateNew(name, handle);
    EXPECT_EQ(FileStatus, 0) << name;
    FileWrite(handle, bytes);
    EXPECT_EQ(FileStatus, 0) << name;
    // Before the commit no label file is new or changed.
    const std::int16_t labelFiles = 2 + tree.Exists("out/NEW.LAB");
    // Two label files stand from the start, Kept.lab and LOCKED.LAB. Once the first commit has
    // added NEW.LAB the later calls expect three.
    EXPECT_EQ(CountFiles("OUT\\*.LAB"), labelFiles) << name;
    EXPECT_EQ(tree.Read("out/LOCKED.LAB"), "locked");
    return handle;
  };

  FileCommit(write("OUT\\NEW.LAB   ", "fresh"));
  EXPECT_EQ(FileStatus, 0);
  EXPECT_EQ(tree.Read("out/NEW.LAB"), "fresh");

  // The exact spelling is replaced and keeps its permissions.
  FileCommit(write("OUT\\Kept.lab", "newer"));
  EXPECT_EQ(FileStatus, 0);
  EXPECT_EQ(tree.Read("out/Kept.lab"), "newer");
  struct stat status {};
  ASSERT_EQ(stat(tree.File("out/Kept.lab").c_str(), &status), 0);
  // The new content arrives as another file, so the old one's permissions have to be carried over.
  // Without that, a private file could become readable to others by being converted.
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  FileDiscard(write("OUT\\Kept.lab", "dropped"));
  EXPECT_EQ(FileStatus, 0);
  EXPECT_EQ(tree.Read("out/Kept.lab"), "newer");

  // A read-only file is not replaced, and the new file is gone.
  FileCommit(write("OUT\\LOCKED.LAB", "x"));
  // The refusal comes at the commit; creating and writing the new file both succeeded. A caller
  // must therefore check the status after FileCommit before it reports success.
  EXPECT_EQ(FileStatus, 75);
  EXPECT_EQ(tree.Read("out/LOCKED.LAB"), "locked");
  EXPECT_EQ(tree.Names("out"), (std::vector<std::string>{"Kept.lab", "LOCKED.LAB", "NEW.LAB"}));

  struct Failure {
    std::string name;
    std::int16_t status;
  };
  // In the last row the directory exists but no file name follows it, which counts as file not
  // found.
  const Failure failures[] = {
      {"NONE\\X.LAB", 76}, {NameOfLength(65), 64}, {"", 64}, {"A:X.LAB", 77}, {"OUT\\", 53},
  };
  for (const Failure& f : failures) {
    // The handle starts as a plausible number, so that -1 afterwards shows the failed call cleared
    // it and nothing can be written through it by mistake.
    std::int16_t handle = 7;
    FileCreateNew(f.name, handle);
    EXPECT_EQ(FileStatus, f.status) << f.name;
    EXPECT_EQ(handle, -1) << f.name;
  }
  EXPECT_EQ(tree.Names("out"), (std::vector<std::string>{"Kept.lab", "LOCKED.LAB", "NEW.LAB"}));
  FileCommit(-1);
  EXPECT_EQ(FileStatus, 52);
}

// What a new file meets at its name, on a file system that has unnamed files and on one
// that refuses them, where a private temporary stands in until the commit. Until then
// no label file is new or changed (a temporary is an 8.3 name whose extension is never
// "LAB"); after it the file stands under the name as given, in place only of a file of
// that exact spelling, with that file's permissions.
TEST_F(FileServices, ANewFileTakesTheNameGivenAndOnlyThatName) {
  // The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask
  // of 022, for example, a new file is expected to have mode 0644.
  const mode_t mask = umask(0);
  umask(mask);
  const mode_t newMode = 0666 & ~mask;
  // A directory part that leaves no room in 64 characters for a temporary's 12 does not
  // matter: the temporary's name never passes through the file services.
  const std::string crowded(52, 'C');
  struct Case {
    const char* what;
    std::string directory;
    std::string name;
    const char* standing;  // what stands in the directory first: a file "old", or nothing
    mode_t standingMode;   // its mode; 0 for a directory
    std::int16_t status;
    std::vector<std::string> after;
    const char* changed;  // the file that holds the new bytes after the commit, if any
    mode_t mode;          // and its mode
  };
  // In the crowded row the name takes 52 + 1 + 5 = 58 characters and passes the limit, while one
  // of 12 characters in the same directory would take 65. The two Kept.lab rows use different
  // modes to show that the mode is copied and not a fixed one.
  const Case cases[] = {
      {"a free name, trailing blanks dropped", "OUT", "NEW.LAB   ", nullptr, 0, 0,
       {"NEW.LAB"}, "NEW.LAB", newMode},
      {"the case given", "OUT", "New.Lab", nullptr, 0, 0, {"New.Lab"}, "New.Lab", newMode},
      {"the exact spelling, private", "OUT", "Kept.lab", "Kept.lab", 0600, 0, {"Kept.lab"},
       "Kept.lab", 0600},
      {"the exact spelling, for the group", "OUT", "Kept.lab", "Kept.lab", 0640, 0,
       {"Kept.lab"}, "Kept.lab", 0640},
      {"another spelling is another file", "OUT", "KEPT.LAB", "Kept.lab", 0600, 0,
       {"KEPT.LAB", "Kept.lab"}, "KEPT.LAB", newMode},
      {"a read-only file is not replaced", "OUT", "LOCKED.LAB", "LOCKED.LAB", 0444, 75,
       {"LOCKED.LAB"}, nullptr, 0},
      {"a directory is not replaced", "OUT", "SUB.LAB", "SUB.LAB", 0, 75, {"SUB.LAB"}, nullptr,
       0},
      {"a crowded directory part", crowded, "A.LAB", nullptr, 0, 0, {"A.LAB"}, "A.LAB",
       newMode},
  };
  for (const bool unnamed : {true, false}) {
    test::FaultHostCalls calls;
    // Refusing the open of an unnamed file with EOPNOTSUPP makes the layer take its other path,
    // the one with a named temporary, on whatever file system the test runs.
    if (!unnamed) calls.Refuse(test::HostCall::openUnnamed, EOPNOTSUPP);
    const std::unique_ptr<platform::DosFiles> host = platform::MakeHostDosFiles(calls);
    UseDosFiles(*host);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed, " : "temporary, ") + c.what);
      test::TempTree fresh;
      fresh.MakeDir(c.directory);
      const std::string standing = c.directory + "/" + (c.standing ? c.standing : "");
      // A mode of 0 in the table marks a directory; any other makes a file with that mode and the
      // content "old".
      if (c.standing != nullptr && c.standingMode == 0) fresh.MakeDir(standing);
      if (c.standing != nullptr && c.standingMode != 0) {
        fresh.Write(standing, "old", c.standingMode);
      }
      // Taken before the new file is begun, so the checks below compare against what already stood
      // there.
      const std::int32_t labelFiles = CountFiles(c.directory + "\\*.LAB");
      const std::int32_t files = CountFiles(c.directory + "\\*.*");

      std::int16_t handle = -1;
      FileCreateNew(c.directory + "\\" + c.name, handle);
      ASSERT_EQ(FileStatus, 0);
      FileWrite(handle, "new");
      ASSERT_EQ(FileStatus, 0);
      EXPECT_EQ(CountFiles(c.directory + "\\*.LAB"), labelFiles) << "no new label file yet";
      // The temporary is visible to *.* because its name fits 8.3, but not to *.LAB. With an
      // unnamed file neither count changes.
      EXPECT_EQ(CountFiles(c.directory + "\\*.*"), files + (unnamed ? 0 : 1))
          << "nothing, or a temporary with an 8.3 name";

      FileCommit(handle);
      EXPECT_EQ(FileStatus, c.status);
      EXPECT_EQ(fresh.Names(c.directory), c.after) << "nothing else left";
      if (c.changed != nullptr) {
        const std::string changed = c.directory + "/" + c.changed;
        EXPECT_EQ(fresh.Read(changed), "new");
        struct stat status {};
        ASSERT_EQ(stat(fresh.File(changed).c_str(), &status), 0);
        // The wider mask 07777 also catches a set-user, set-group or sticky bit that should not be
        // there.
        EXPECT_EQ(status.st_mode & 07777, c.mode);
      }
      // Only an exact spelling counts as replaced. For KEPT.LAB beside Kept.lab this is false, so
      // the next check also reads the standing file and expects its old content.
      const bool replaced = c.changed != nullptr && c.standing != nullptr &&
                            std::string(c.changed) == c.standing;
      if (c.standing != nullptr && c.standingMode != 0 && !replaced) {
        EXPECT_EQ(fresh.Read(standing), "old") << "left as it was";
      }
    }
    // The functions in place belong to this round's local object, which is destroyed at the
    // closing brace. The host's must be back before that.
    UseDosFiles(test::HostFiles());
  }
}

// A front end puts its functions in place for a scope; the ones before come back after
// it, also from inside another such scope.
TEST_F(FileServices, ScopedFunctionsPutTheFormerBack) {
  tree.Write("IN.LAB", "x");
  test::FaultDosFiles outer(test::HostFiles());
  test::FaultDosFiles inner(test::HostFiles());
  const auto openAndClose = [] {
    std::int16_t handle = -1;
    FileOpen("IN.LAB", 0, 0, handle);
    ASSERT_EQ(FileStatus, 0);
    FileClose(handle);
  };
  const std::vector<DosFunction> once = {DosFunction::open, DosFunction::close};
  const std::vector<DosFunction> twice = {DosFunction::open, DosFunction::close,
                                          DosFunction::open, DosFunction::close};
  {
    const UseDosFilesDuring useOuter(outer);
    openAndClose();
    {
      const UseDosFilesDuring useInner(inner);
      openAndClose();
    }
    EXPECT_EQ(inner.calls(), once);
    openAndClose();
  }
  EXPECT_EQ(outer.calls(), twice);
  openAndClose();
  EXPECT_EQ(outer.calls(), twice) << "the host's functions are back";
  EXPECT_EQ(inner.calls(), once);
}

// Long names and substituted drives: what the command line works with.
TEST_F(FileServices, SubstitutedDrivesAndLongNames) {
  // The path has 241 characters, or 250 with the file name, which is well above the usual 64.
  // Through the drive the same file is named with 11.
  const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e');
  tree.MakeDir(deep.substr(0, 120));
  tree.MakeDir(deep);
  tree.Write(deep + "/Addr.lab", "labels");
  // The drive letter is accepted in either case: it is substituted as "s", used as "S" and taken
  // away as "S". The limit applies to the name as given, not to the long path behind the drive.
  ASSERT_EQ(test::HostFiles().SubstituteDrive('s', tree.File(deep).c_str()), 0);
  std::int16_t handle = -1;
  FileOpen("S:\\ADDR.LAB", 0, 0, handle);
  EXPECT_EQ(FileStatus, 0);
  FileClose(handle);
  // Without a separator after the colon the pattern still refers to the directory the drive stands
  // for.
  EXPECT_EQ(CountFiles("S:*.LAB"), 1);
  FileOpen("T:\\ADDR.LAB", 0, 0, handle);
  EXPECT_EQ(FileStatus, 77) << "a drive never substituted names nothing";
  // An empty path ends the substitution. The host's functions are shared by all tests, so a drive
  // left behind would still be there for the next one.
  ASSERT_EQ(test::HostFiles().SubstituteDrive('S', ""), 0);
  FileOpen("S:\\ADDR.LAB", 0, 0, handle);
  EXPECT_EQ(FileStatus, 77);

  FileOpen(deep + "/Addr.lab", 0, 0, handle);
  EXPECT_EQ(FileStatus, 64) << "64 characters at most unless raised";
  UseNameLimit(kLongestNameLimit);
  FileOpen(deep + "/Addr.lab", 0, 0, handle);
  EXPECT_EQ(FileStatus, 0);
  FileClose(handle);
  // The limit stays in force until it is changed again and TearDown does not reset it, so it is
  // put back here for the other tests that expect 64.
  UseNameLimit(kDosNameLimit);
}

// A file-size limit stands for a disk that fills up: the write comes back short.
TEST_F(FileServices, WriteIsShortWhenTheDiskFills) {
  // The limit applies to a whole process, and a lowered hard limit cannot in general be raised
  // again, so the work is done in a child.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::int16_t handle = -1;
    FileCreate("FULL.LAB");
    FileOpen("FULL.LAB", 2, 0, handle);
    // Each step leaves with its own number, which the parent reports. _exit ends the child without
    // running destructors, so it does not remove the directory the parent still needs.
    if (FileStatus != 0) _exit(1);
    FileWrite(handle, "0123456");
    if (FileStatus != 0) _exit(2);
    // Seven bytes are in the file and the limit is 10, so "789" fits and "abc" does not. The write
    // after it starts at the limit and moves nothing, which is reported as 61 as well.
    FileWrite(handle, "789abc");
    if (FileStatus != 61) _exit(3);
    FileWrite(handle, "d");
    if (FileStatus != 61) _exit(4);
    FileClose(handle);
    _exit(FileStatus == 0 ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Writing at the limit raises SIGXFSZ, which kills a process that does not deal with it. This
  // check tells such a death apart from a step that returned the wrong status.
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of a signal";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed";
  EXPECT_EQ(tree.Read("FULL.LAB"), "0123456789");
}

TEST_F(FileServices, WriteToAFullDeviceIsShort) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  std::int16_t handle = -1;
  FileOpen("/dev/full", 1, 0, handle);
  ASSERT_EQ(FileStatus, 0);
  // The open succeeds and the write is refused for lack of space. The service reports 61, as it
  // does when part of the data was written.
  FileWrite(handle, "x");
  EXPECT_EQ(FileStatus, 61);
  FileClose(handle);
}

// A device without a driver is a drive that is not ready: no prompt, 71, no handle.
TEST_F(FileServices, DriveNotReadyOnTheHost) {
  // Making a device node usually needs privileges, so the test is skipped where the host refuses
  // it.
  if (mknod((tree.path() + "/NODEV.LAB").c_str(), S_IFCHR | 0666, makedev(240, 0)) != 0) {
    GTEST_SKIP() << "cannot make a device node here";
  }
  std::int16_t handle = 1234;
  FileOpen("NODEV.LAB", 2, 0, handle);
  EXPECT_EQ(FileStatus, 71);
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(test::HostFiles().GetCriticalVector(), nullptr) << "the trap is gone";
}

// The critical-error paths, through the stand-in.
class FileServicesFaults : public FileServices {
 protected:
  void SetUp() override {
    FileServices::SetUp();
    fake.SetCriticalVector(PreviousHook);
    UseDosFiles(fake);
  }
  // Runs after every test of this class: an operation that left its own critical-error handler
  // behind, or an injected fault that no call consumed, fails the test here even if its body
  // passed.
  void TearDown() override {
    EXPECT_EQ(fake.GetCriticalVector(), &PreviousHook) << "the previous hook is back";
    EXPECT_EQ(fake.pendingFaults(), 0u) << "a fault was never used";
    fake.SetCriticalVector(nullptr);
    FileServices::TearDown();
  }

  // Stands for a handler that was installed before. The services put their own in its place during
  // an operation, so a call to this one means that an error escaped them.
  static std::uint8_t PreviousHook(std::uint16_t) {
    ADD_FAILURE() << "the previous critical-error handler was called";
    return 3;
  }

  // Passes calls to the real file system and changes the result of those for which a fault was
  // injected, so files and contents in these tests are real.
  test::FaultDosFiles fake{test::HostFiles()};
};

TEST_F(FileServicesFaults, CriticalErrorsAbandonTheOperation) {
  tree.Write("IN.LAB", "0123456789");
  struct Case {
    const char* what;
    std::uint8_t version;
    Fault fault;
    std::int16_t status;
  };
  // The low byte of the code picks the number, so 0x0102 counts as 2 and gives 71. From DOS 3 on,
  // an extended error of 32 or 33 overrides it with 86 or 85, while 21 changes nothing. Codes from
  // 13 up share 127.
  const Case cases[] = {
      {"drive not ready", 5, Critical(DosFunction::open, 2), 71},
      {"write-protected", 5, Critical(DosFunction::open, 0), 70},
      {"unknown unit", 5, Critical(DosFunction::open, 1), 68},
      {"unknown media", 5, Critical(DosFunction::open, 7), 72},
      {"general failure", 5, Critical(DosFunction::open, 12), 57},
      {"code 13", 5, Critical(DosFunction::open, 13), 127},
      {"code above 13", 5, Critical(DosFunction::open, 40), 127},
      {"only the low 8 bits count", 5, Critical(DosFunction::open, 0x0102), 71},
      {"sharing violation", 5, Critical(DosFunction::open, 2, 32), 86},
      {"lock violation", 5, Critical(DosFunction::open, 2, 33), 85},
      {"another extended error", 5, Critical(DosFunction::open, 2, 21), 71},
      {"DOS 2 asks no extended error", 2, Critical(DosFunction::open, 2, 32), 71},
  };
  for (const Case& c : cases) {
    fake.SetVersion(c.version);
    fake.Inject(c.fault);
    std::int16_t handle = 1234;
    FileOpen("IN.LAB", 2, 0, handle);
    EXPECT_EQ(FileStatus, c.status) << c.what;
    EXPECT_EQ(handle, -1) << c.what;
  }
}

TEST_F(FileServicesFaults, OpenRefinesAccessDenied) {
  tree.Write("IN.LAB", "x");
  struct Case {
    const char* what;
    std::uint8_t version;
    std::uint16_t extendedError;
    std::int16_t status;
  };
  // Access denied, 5, is a broad answer, so the extended error is asked for the reason: 32 gives
  // 86, 33 gives 85, and anything else stays 75. Under version 2 it is not asked, and the same 32
  // stays 75.
  const Case cases[] = {
      {"sharing violation", 3, 32, 86},
      {"lock violation", 4, 33, 85},
      {"plain refusal", 5, 5, 75},
      {"DOS 2", 2, 32, 75},
  };
  for (const Case& c : cases) {
    fake.SetVersion(c.version);
    fake.Inject(Failing(DosFunction::open, 5, c.extendedError));
    std::int16_t handle = 1234;
    FileOpen("IN.LAB", 0, 1, handle);
    EXPECT_EQ(FileStatus, c.status) << c.what;
    EXPECT_EQ(handle, -1) << c.what;
  }
  // Error 32 returned directly is the layer's own reason 32.
  fake.Inject(Failing(DosFunction::open, 32));
  std::int16_t handle = 1234;
  FileOpen("IN.LAB", 0, 0, handle);
  EXPECT_EQ(FileStatus, 87);
  EXPECT_EQ(handle, -1);
}

TEST_F(FileServicesFaults, DosErrorsTakeTheirNumbers) {
  tree.Write("IN.LAB", "x");
  struct Case {
    platform::DosError error;
    std::int16_t status;
  };
  // These errors come straight from the call, so 33 has no entry of its own and gives 127,
  // although as an extended error it gives 85. Numbers outside the table end in 127 too, up to the
  // largest, 0xFFFF.
  const Case cases[] = {
      {1, 127}, {2, 53},  {3, 76},  {4, 78},  {6, 52},  {7, 127}, {14, 127}, {15, 77},
      {16, 75}, {17, 74}, {18, 53}, {19, 64}, {24, 80}, {25, 81}, {28, 84},  {29, 73},
      {30, 85}, {31, 86}, {33, 127}, {83, 127}, {0xFFFF, 127},
  };
  for (const Case& c : cases) {
    fake.Inject(Failing(DosFunction::open, c.error));
    std::int16_t handle = 0;
    FileOpen("IN.LAB", 0, 0, handle);
    EXPECT_EQ(FileStatus, c.status) << "DOS error " << c.error;
  }
}

TEST_F(FileServicesFaults, AbandonedTransfersSkipTheirRemainingSteps) {
  tree.Write("IN.LAB", "0123456789");
  const std::int16_t handle = OpenOrFail("IN.LAB", 2);

  // Bytes DOS delivered before the critical error stay; no short-read number.
  std::string buffer(8, '#');
  fake.Inject(Critical(DosFunction::read, 11).AfterTransferring(3));
  // Three bytes had arrived before the error, so "012" stands in the buffer and the other five
  // places are untouched. The status names the fault, 57, and not 62 for a short read.
  FileRead(handle, buffer);
  EXPECT_EQ(FileStatus, 57);
  EXPECT_EQ(buffer, "012#####");

  // A short transfer without an error is the end of the file or a full disk.
  fake.Inject(Short(DosFunction::read, 2));
  FileRead(handle, buffer);
  EXPECT_EQ(FileStatus, 62);
  fake.Inject(Short(DosFunction::write, 1));
  FileWrite(handle, "abc");
  EXPECT_EQ(FileStatus, 61);

  fake.Inject(Critical(DosFunction::write, 0).AfterTransferring(1));
  FileWrite(handle, "xyz");
  EXPECT_EQ(FileStatus, 70) << "write-protected, not a short write";
  const unsigned char block[4] = {};
  // Block writes translate critical errors like string writes do: code 10 gives 25, and code 2
  // with the extended error 33 gives 85 instead of 71.
  fake.Inject(Critical(DosFunction::write, 10));
  FileWriteBlock(handle, block, sizeof block);
  EXPECT_EQ(FileStatus, 25);
  fake.Inject(Critical(DosFunction::write, 2, 33));
  FileWriteBlock(handle, block, sizeof block);
  EXPECT_EQ(FileStatus, 85);

  fake.Inject(Critical(DosFunction::close, 2));
  FileClose(handle);
  EXPECT_EQ(FileStatus, 71);
  FileClose(handle);
  EXPECT_EQ(FileStatus, 0) << "the handle stayed open after the abandoned close";
}

// A transfer that fails ends the block read; only the transfers before it count.
TEST_F(FileServicesFaults, ABlockReadCountsTheTransfersBeforeAFailure) {
  tree.Write("F.LAB", std::string(150000, 'x'));
  struct Case {
    const char* what;
    Fault fault;
    std::int16_t status;
    std::size_t read;
  };
  // After(1) lets the first transfer of 65,535 bytes through. A critical error in the second adds
  // nothing to the count, while a short one adds its 10 bytes and makes 65,545. If the first
  // transfer fails, the count is 0.
  const Case cases[] = {
      {"read fault in the second transfer", Critical(DosFunction::read, 11).After(1), 57, 65535},
      {"short second transfer", Short(DosFunction::read, 10).After(1), 62, 65545},
      {"DOS error in the first", Failing(DosFunction::read, 5), 75, 0},
  };
  for (const Case& c : cases) {
    const std::int16_t handle = OpenOrFail("F.LAB", 0);
    // Injected after the open, so that the open itself runs undisturbed and the fault waits for
    // the reads.
    fake.Inject(c.fault);
    std::string block(150000, '#');
    std::size_t read = 12345;
    FileReadBlock(handle, block.data(), block.size(), read);
    EXPECT_EQ(FileStatus, c.status) << c.what;
    EXPECT_EQ(read, c.read) << c.what;
    FileClose(handle);
  }
}

TEST_F(FileServicesFaults, CreateRefinesAccessDenied) {
  tree.Write("LOCKED.LAB", "x", 0444);
  tree.Write("PLAIN.LAB", "x");

  // DOS answers 5 for several reasons, so the service looks at the name's attributes. No such file
  // gives 67, a plain file 75 and a read-only one 87.
  fake.Inject(Failing(DosFunction::create, 5));
  FileCreate("NEW.LAB");
  EXPECT_EQ(FileStatus, 67) << "no such file: the directory is full";
  fake.Inject(Failing(DosFunction::create, 5));
  FileCreate("PLAIN.LAB");
  EXPECT_EQ(FileStatus, 75);
  fake.Inject(Failing(DosFunction::create, 5));
  FileCreate("LOCKED.LAB");
  EXPECT_EQ(FileStatus, 87);

  // A critical error in the attribute query does not abandon the refinement.
  fake.Inject(Failing(DosFunction::create, 5));
  fake.Inject(Critical(DosFunction::getAttributes, 2));
  FileCreate("PLAIN.LAB");
  // The failed query leaves nothing known about the name, which is treated as if no file stood
  // there. PLAIN.LAB does exist, yet the result is 67 and not 75 or the query's own 71.
  EXPECT_EQ(FileStatus, 67);

  // A critical error in the create itself is final: it gives 70 straight away, without the
  // refinement used for access denied.
  fake.Inject(Critical(DosFunction::create, 0));
  FileCreate("NEW.LAB");
  EXPECT_EQ(FileStatus, 70);

  // The fresh handle is closed and the close's outcome does not count.
  fake.Inject(Failing(DosFunction::close, 6));
  FileCreate("OTHER.LAB");
  EXPECT_EQ(FileStatus, 0);
}

TEST_F(FileServicesFaults, RenameRefinesAccessDenied) {
  tree.Write("A.LAB", "x");
  tree.Write("A.BAK", "x");
  // The refinement looks at whether the new name is taken. A.BAK exists, so the refusal becomes
  // 58; B.BAK does not, so it stays 75.
  fake.Inject(Failing(DosFunction::rename, 5));
  FileRename("A.LAB", "A.BAK");
  EXPECT_EQ(FileStatus, 58);
  fake.Inject(Failing(DosFunction::rename, 5));
  FileRename("A.LAB", "B.BAK");
  EXPECT_EQ(FileStatus, 75);
  fake.Inject(Failing(DosFunction::rename, 17));
  FileRename("A.LAB", "B.BAK");
  EXPECT_EQ(FileStatus, 74);
  fake.Inject(Critical(DosFunction::rename, 0));
  FileRename("A.LAB", "B.BAK");
  EXPECT_EQ(FileStatus, 70);
  EXPECT_TRUE(tree.Exists("A.LAB"));
}

TEST_F(FileServicesFaults, AbandonedSearches) {
  for (const char* name : {"A.LAB", "B.LAB", "C.LAB"}) tree.Write(name, "");

  // The first find next succeeds and the second fails. Two files had been found by then, but an
  // abandoned count returns 0 and not the partial number.
  fake.Inject(Critical(DosFunction::findNext, 2).After(1));
  EXPECT_EQ(CountFiles("*.LAB"), 0);
  EXPECT_EQ(FileStatus, 71);

  fake.Inject(Critical(DosFunction::findFirst, 2));
  EXPECT_EQ(CountFiles("*.LAB"), 0);
  EXPECT_EQ(FileStatus, 71);

  // The first failing find next ends the count, whatever its error.
  fake.Inject(Failing(DosFunction::findNext, 5));
  // The find first had given A.LAB, so the count is 1 and the search counts as finished. An
  // ordinary error here is taken for the end of the matches; a critical error is not.
  EXPECT_EQ(CountFiles("*.LAB"), 1);
  EXPECT_EQ(FileStatus, 0);

  fake.Inject(Failing(DosFunction::findFirst, 2));
  EXPECT_EQ(CountFiles("*.LAB"), 0);
  EXPECT_EQ(FileStatus, 0) << "file not found is no failure for a count";

  std::vector<std::string> names = Listing("*.LAB", 3);
  fake.Inject(Critical(DosFunction::findNext, 2).After(1));
  // A listing keeps what it had stored when it is abandoned: two names are filled in, the third
  // element stays blank, and the status tells that the list is incomplete.
  ListFiles(names);
  EXPECT_EQ(FileStatus, 71);
  EXPECT_EQ(names, (std::vector<std::string>{"*.LAB", "A.LAB         ", "B.LAB         ",
                                             std::string(14, ' ')}));

  std::vector<std::string> stopped = Listing("*.LAB", 3);
  // As with the count, an ordinary error from find next just ends the list, so the status is 0
  // although B.LAB and C.LAB are missing from it.
  fake.Inject(Failing(DosFunction::findNext, 1));
  ListFiles(stopped);
  EXPECT_EQ(FileStatus, 0);
  EXPECT_EQ(stopped[2], std::string(14, ' '));
}

// A critical error in any step of a new file leaves nothing of it behind.
TEST_F(FileServicesFaults, NewFilesReportCriticalErrors) {
  tree.Write("A.LAB", "old");
  std::int16_t handle = 7;
  fake.Inject(Critical(DosFunction::createNew, 2));
  FileCreateNew("A.LAB", handle);
  EXPECT_EQ(FileStatus, 71);
  EXPECT_EQ(handle, -1);

  FileCreateNew("A.LAB", handle);
  ASSERT_EQ(FileStatus, 0);
  FileWrite(handle, "new");
  fake.Inject(Critical(DosFunction::commit, 0));
  FileCommit(handle);
  EXPECT_EQ(FileStatus, 70);
  // The failed commit took the new file away with it, and the old one still has its content. No
  // discard is needed afterwards.
  EXPECT_EQ(tree.Names(), std::vector<std::string>{"A.LAB"});
  EXPECT_EQ(tree.Read("A.LAB"), "old");

  FileCreateNew("A.LAB", handle);
  ASSERT_EQ(FileStatus, 0);
  // After an abandoned discard the caller still holds an open handle and can try again, unlike
  // after a failed commit.
  fake.Inject(Critical(DosFunction::discard, 12));
  FileDiscard(handle);
  EXPECT_EQ(FileStatus, 57);
  FileDiscard(handle);
  EXPECT_EQ(FileStatus, 0) << "the handle stayed open after the abandoned discard";
  EXPECT_EQ(tree.Names(), std::vector<std::string>{"A.LAB"});
}

TEST_F(FileServicesFaults, NoOperationGoesToDosWithABadName) {
  std::int16_t handle = 0;
  const std::string tooLong = NameOfLength(65);
  FileOpen(tooLong, 0, 0, handle);
  FileCreate(tooLong);
  FileRename(tooLong, "X");
  // Both positions of a rename are tried, since the check has to cover the new name as well as the
  // old one before anything is sent on.
  FileRename("X", tooLong);
  FileCreateNew(tooLong, handle);
  EXPECT_EQ(CountFiles(tooLong), 0);
  std::vector<std::string> names = {tooLong, std::string(14, ' ')};
  ListFiles(names);
  // This is the status of the last call, the listing. That the calls before it were refused in
  // time is shown by the empty record at the end.
  EXPECT_EQ(FileStatus, 64);
  // A bad access value is also refused before DOS is asked, so this call must leave no trace in
  // the record either.
  FileOpen("X", 3, 0, handle);
  EXPECT_EQ(FileStatus, 82);
  EXPECT_TRUE(fake.calls().empty());
}

}  // namespace
