// One file's conversion on real temporary directories, through the fault-injecting
// stand-in: every outcome, the steps a front end is shown, the backup guard (nothing is
// written when the backup failed), a cancel at each point, and the dry run.
#include "convert/file_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/cancel.h"
#include "files/file_services_setup.h"
#include "support/fault_dos_files.h"
#include "support/host_files.h"
#include "support/sample_files.h"
#include "support/temp_tree.h"
#include "tools/version2_builder.h"

namespace {

using test::DosFunction;
using Names = std::vector<std::string>;
using Steps = std::vector<ConversionStep>;

// FilesIn takes a file for version 3 when its first 23 bytes are this text and the byte 0x1A that
// closes it. The rest of such a file is not compared here.
const std::string kSignature = std::string("Quillmartoven Ver III ") + '\x1a';

const std::string& Good() { return test::SampleBytes(30, 5, 2, true); }
// The largest file: the long save a cancel is most likely to find in progress.
const std::string& Large() { return test::SampleBytes(74, 15, 600, true); }
// Starts from a well-formed sample of 2 lines and then makes the header claim 16. The rows that
// use it expect invalidFile after the loading step, with the source left as it was and no backup
// made.
std::string Invalid() {
  auto file = SampleVersion2(30, 2, 1, false);
  file.header[v2LineCount] = 16;
  return Version2Bytes(file);
}

constexpr const char* kV3 = "version 3";  // a file that starts with the signature

// One row of the table. The rows are aggregates filled by position, so a new field in the middle
// shifts the values of every row after it.
struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // in old/ and new/
  FileConversion conversion;
  // All of these must have fired by the end of the run; the test checks that none is pending.
  std::vector<test::Fault> faults;
  // Requests a cancel just before the call of this function that follows `skip` calls.
  std::optional<std::pair<DosFunction, int>> cancelBefore;
  ConversionOutcome outcome;
  // The exact sequence shown to the front end. A step is announced before its work begins, so a
  // missing source still gives loading.
  Steps steps;
  // Every file afterwards with its bytes (kV3 for a version 3 file).
  std::vector<std::pair<std::string, std::string>> after;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name for a failing
// parameter instead of a dump of its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The values are the source, the target, the backup name and the dry-run flag. An empty backup
// name means that no backup is made, and source and target are equal for a conversion in place.
const FileConversion kIntoNew{"old/ONE.LAB", "new/ONE.LAB", "", false};
const FileConversion kInPlaceWithBackup{"old/ONE.LAB", "old/ONE.LAB", "old/ONE.BAK", false};
const FileConversion kInPlaceNoBackup{"old/ONE.LAB", "old/ONE.LAB", "", false};

// Takes its argument by value, so the shared constants above keep dryRun false for the other rows.
FileConversion DryRun(FileConversion conversion) {
  conversion.dryRun = true;
  return conversion;
}

const Steps kBoth = {ConversionStep::loading, ConversionStep::saving};
// Also what a failed backup and a successful dry run show: saving is announced after the backup
// has been made, and a dry run stops before it.
const Steps kLoadOnly = {ConversionStep::loading};

// The two rows that end a save after the backup differ on purpose. A failed write leaves the
// version 2 bytes under ONE.BAK and nothing at ONE.LAB, while a cancel during the save renames the
// backup back, so ONE.LAB stands again and ONE.BAK is gone. In both directories an older target
// survives a save that does not complete.
std::vector<Case> Cases() {
  const std::string good = Good(), large = Large(), invalid = Invalid();
  return {
      {"into_another_directory", {{"old/ONE.LAB", good}}, kIntoNew, {}, {},
       ConversionOutcome::converted, kBoth, {{"old/ONE.LAB", good}, {"new/ONE.LAB", kV3}}},
      {"over_an_older_file", {{"old/ONE.LAB", good}, {"new/ONE.LAB", "older"}}, kIntoNew, {}, {},
       ConversionOutcome::converted, kBoth, {{"old/ONE.LAB", good}, {"new/ONE.LAB", kV3}}},
      {"in_place_with_backup", {{"old/ONE.LAB", good}}, kInPlaceWithBackup, {}, {},
       ConversionOutcome::converted, kBoth, {{"old/ONE.BAK", good}, {"old/ONE.LAB", kV3}}},
      {"in_place_without_backup", {{"old/ONE.LAB", good}}, kInPlaceNoBackup, {}, {},
       ConversionOutcome::converted, kBoth, {{"old/ONE.LAB", kV3}}},
      {"invalid_header", {{"old/ONE.LAB", invalid}}, kInPlaceWithBackup, {}, {},
       ConversionOutcome::invalidFile, kLoadOnly, {{"old/ONE.LAB", invalid}}},
      {"missing_file", {}, kIntoNew, {}, {}, ConversionOutcome::loadFailed, kLoadOnly, {}},
      {"read_fails", {{"old/ONE.LAB", good}}, kIntoNew,
       {test::Critical(DosFunction::read, 11)}, {},
       ConversionOutcome::loadFailed, kLoadOnly, {{"old/ONE.LAB", good}}},
      {"backup_name_taken", {{"old/ONE.LAB", good}, {"old/ONE.BAK", "earlier"}},
       kInPlaceWithBackup, {}, {}, ConversionOutcome::backupFailed, kLoadOnly,
       {{"old/ONE.BAK", "earlier"}, {"old/ONE.LAB", good}}},
      {"backup_name_taken_in_another_case", {{"old/ONE.LAB", good}, {"old/one.bak", "earlier"}},
       kInPlaceWithBackup, {}, {}, ConversionOutcome::backupFailed, kLoadOnly,
       {{"old/ONE.LAB", good}, {"old/one.bak", "earlier"}}},
      {"backup_rename_fails", {{"old/ONE.LAB", good}}, kInPlaceWithBackup,
       {test::Failing(DosFunction::rename, 5)}, {}, ConversionOutcome::backupFailed, kLoadOnly,
       {{"old/ONE.LAB", good}}},
      {"save_fails", {{"old/ONE.LAB", good}, {"new/ONE.LAB", "older"}}, kIntoNew,
       {test::Short(DosFunction::write, 0)}, {}, ConversionOutcome::saveFailed, kBoth,
       {{"old/ONE.LAB", good}, {"new/ONE.LAB", "older"}}},
      {"save_fails_after_backup", {{"old/ONE.LAB", good}}, kInPlaceWithBackup,
       {test::Short(DosFunction::write, 0)}, {}, ConversionOutcome::saveFailed, kBoth,
       {{"old/ONE.BAK", good}}},
      {"cancel_after_loading", {{"old/ONE.LAB", good}}, kInPlaceWithBackup, {},
       std::pair{DosFunction::close, 0}, ConversionOutcome::cancelled, kLoadOnly,
       {{"old/ONE.LAB", good}}},
      {"cancel_while_saving", {{"old/ONE.LAB", large}, {"new/ONE.LAB", "older"}}, kIntoNew, {},
       std::pair{DosFunction::write, 0}, ConversionOutcome::cancelled, kBoth,
       {{"old/ONE.LAB", large}, {"new/ONE.LAB", "older"}}},
      {"cancel_while_saving_puts_the_backup_back", {{"old/ONE.LAB", large}}, kInPlaceWithBackup,
       {}, std::pair{DosFunction::write, 0}, ConversionOutcome::cancelled, kBoth,
       {{"old/ONE.LAB", large}}},
      {"cancel_before_the_commit", {{"old/ONE.LAB", good}}, kInPlaceNoBackup, {},
       std::pair{DosFunction::commit, 0}, ConversionOutcome::cancelled, kBoth,
       {{"old/ONE.LAB", good}}},
      {"dry_run", {{"old/ONE.LAB", good}}, DryRun(kInPlaceWithBackup), {}, {},
       ConversionOutcome::converted, kLoadOnly, {{"old/ONE.LAB", good}}},
      {"dry_run_backup_name_taken", {{"old/ONE.LAB", good}, {"old/One.Bak", "earlier"}},
       DryRun(kInPlaceWithBackup), {}, {}, ConversionOutcome::backupFailed, kLoadOnly,
       {{"old/ONE.LAB", good}, {"old/One.Bak", "earlier"}}},
      {"dry_run_invalid", {{"old/ONE.LAB", invalid}}, DryRun(kIntoNew), {}, {},
       ConversionOutcome::invalidFile, kLoadOnly, {{"old/ONE.LAB", invalid}}},
  };
}

// Every file under old/ and new/ with its bytes, version 3 files shown as kV3.
std::vector<std::pair<std::string, std::string>> FilesIn(const test::TempTree& tree) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string directory : {"new", "old"}) {
    for (const std::string& name : tree.Names(directory)) {
      const std::string path = directory + "/" + name;
      std::string bytes = tree.Read(path);
      // Comparing from position 0 is also valid for a file shorter than the signature: the 5 bytes
      // of "older" simply compare unequal, as an empty file would.
      if (bytes.compare(0, kSignature.size(), kSignature) == 0) bytes = kV3;
      files.emplace_back(path, bytes);
    }
  }
  // The expected list is sorted by the same rule, so the rows may name their files in any order.
  std::sort(files.begin(), files.end());
  return files;
}

class FileConversionTest : public testing::TestWithParam<Case> {
 protected:
  void TearDown() override {
    UseDosFiles(test::HostFiles());
    ClearCancel();
  }
};

TEST_P(FileConversionTest, OutcomeStepsAndFiles) {
  const Case& c = GetParam();
  test::TempTree tree;
  // Both directories are made even when a row puts nothing in them, because the names in the rows
  // are relative to the tree and FilesIn lists both.
  tree.MakeDir("old");
  tree.MakeDir("new");
  for (const auto& [path, bytes] : c.files) tree.Write(path, bytes);

  // The faults stand in front, so that a cancel they request reaches the wrapper in
  // the very call it comes before.
  CancellingDosFiles cancelling(test::HostFiles());
  test::FaultDosFiles faults(cancelling);
  for (const auto& fault : c.faults) faults.Inject(fault);
  // A skip count of 0 requests the cancel before the very first call of that function. With close,
  // the load is then finished but the backup is not yet made; with commit, all bytes are written
  // but the target is not yet replaced.
  if (c.cancelBefore) faults.RunBefore(c.cancelBefore->first, c.cancelBefore->second, RequestCancel);
  UseDosFiles(faults);

  Steps steps;
  const ConversionOutcome outcome =
      ConvertFile(c.conversion, [&steps](ConversionStep step) { steps.push_back(step); });

  EXPECT_EQ(outcome, c.outcome) << OutcomeLine(outcome);
  EXPECT_EQ(steps, c.steps);
  auto expected = c.after;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesIn(tree), expected) << "no partial file, no temporary, nothing else";
  // A fault that never fired would mean that the row reached its outcome by another path than the
  // one it describes.
  EXPECT_EQ(faults.pendingFaults(), 0u);

  // Nothing is written once the backup failed, nor in a dry run.
  if (c.outcome == ConversionOutcome::backupFailed || c.conversion.dryRun) {
    // Rename is not among the forbidden calls, since making the backup is itself a rename and
    // backup_rename_fails gets as far as that call.
    for (const DosFunction call : faults.calls()) {
      EXPECT_TRUE(call != DosFunction::write && call != DosFunction::create &&
                  call != DosFunction::createNew)
          << "a call that writes, number " << static_cast<int>(call);
    }
  }
}

// The row's name becomes the suffix of the test's name, so it has to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FileConversionTest, testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The texts both front ends print, to the byte.
TEST(FileConversion, OutcomeLines) {
  struct Row {
    ConversionOutcome outcome;
    const char* line;
    const char* dryRunLine;
  };
  // For the failures a dry run changes the opening from "Conversion failed." to "Conversion would
  // fail." and keeps the reason. Declined and cancelled read the same in both columns.
  const Row rows[] = {
      {ConversionOutcome::converted, "Converted correctly.", "Would be converted."},
      {ConversionOutcome::declined, "Not converted.", "Not converted."},
      {ConversionOutcome::invalidFile, "Conversion failed. Invalid Version 2.xx label file.",
       "Conversion would fail. Invalid Version 2.xx label file."},
      {ConversionOutcome::loadFailed, "Conversion failed. Error loading ver 2.xx file.",
       "Conversion would fail. Error loading ver 2.xx file."},
      {ConversionOutcome::backupFailed, "Conversion failed. Error making backup file.",
       "Conversion would fail. Error making backup file."},
      {ConversionOutcome::saveFailed, "Conversion failed. Error saving new file.",
       "Conversion would fail. Error saving new file."},
      {ConversionOutcome::cancelled, "Not converted.", "Not converted."},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(OutcomeLine(row.outcome), row.line);
    EXPECT_EQ(OutcomeLine(row.outcome, true), row.dryRunLine);
  }
}

// Trailing blanks go first, then the last extension is replaced, or ".BAK" is appended where there
// is none. "2024.addresses.lab" therefore loses ".lab" and keeps ".addresses".
TEST(FileConversion, BackupName) {
  struct Case {
    const char* name;
    const char* backup;
  };
  const Case cases[] = {
      {"LETTERS.LAB", "LETTERS.BAK"},
      {"A.LAB         ", "A.BAK"},         // a listed name, blank-padded
      {"may.lab", "may.BAK"},              // the stem keeps its spelling
      {"NOEXT", "NOEXT.BAK"},
      {"2024.addresses.lab", "2024.addresses.BAK"},  // a Linux name: its last extension
  };
  for (const Case& c : cases) EXPECT_EQ(BackupName(c.name), c.backup) << c.name;
}

}  // namespace
