/*
 * Makes four small version 2 files in memory, three that load and one that the reader refuses.
 * Sheet turns line names and label texts into a Version2File whose counts match its contents; the
 * functions behind it add or spoil single fields, and ExampleFiles turns the results into bytes.
 */
#include "tools/examples.h"

#include "tools/version2_builder.h"

namespace {

Version2File Sheet(std::int16_t width, std::vector<std::string> lineNames,
                   std::vector<std::vector<std::string>> labels) {
  Version2File file;
  const auto lines = static_cast<std::int16_t>(lineNames.size());
  // The label count is taken here, before the labels are moved away below. The marker at index 6
  // is 0, so a caller that adds settings must also set it.
  file.header = {static_cast<std::int16_t>(labels.size()), width, lines, 1, 1, 1, 0, 0, 0};
  for (std::size_t j = 0; j < lineNames.size(); ++j) {
    file.lineDefinitions.push_back({static_cast<std::int16_t>(j == 0 ? 1 : 0), lineNames[j]});
  }
  file.labels = std::move(labels);
  return file;
}

Version2File Addresses() {
  Version2File file = Sheet(40, {"Name", "Street", "Town", "Postcode", "Country"},
                            {{"Ada Quill", "12 Lantern Row", "Brackwater", "BW4 7QT", "England"},
                             {"Tomas Reyes", "Calle del Pozo 3", "Alcaraz", "02300", "Spain"},
                             {"Ines Marlow", "88 Harbour Street", "Port Ellis", "PE1 2AA", ""}});
  // The builder writes the block because settings is filled, but the reader takes it only at
  // marker 22; otherwise it would read those 306 bytes as label text.
  file.header[v2SettingsMarker] = 22;
  Version2Settings settings;
  settings.words = {1, 90, 25, 10, 78, 1, 1, 0, 1, 0, 66, 3, 3, 0};
  settings.textA = "Customer addresses";
  settings.textB = "Winter mailing";
  const char* fields[] = {"Name", "Street", "Town", "Postcode", "Country"};
  for (std::size_t e = 0; e < settings.entries.size(); ++e) {
    // Needs one name in fields for each of the five entries; the codes run from 1 to 5.
    settings.entries[e] = {fields[e], static_cast<std::int16_t>(e + 1), 1};
  }
  file.settings = settings;
  return file;
}

Version2File Shipping() {
  return Sheet(35, {"To", "Address", "Contents", "Weight"},
               {{"Brackwater Library", "1 Market Square, Brackwater", "Books (24)", "11 kg"},
                {"Harbour Clinic", "5 Quay Lane, Port Ellis", "Supplies", "3 kg"}});
}

Version2File Badges() {
  return Sheet(30, {"Name", "Role", "Day"},
               {{"Ada Quill", "Speaker", "Tuesday"},
                {"Tomas Reyes", "Volunteer", "Tuesday"},
                {"Ines Marlow", "Organiser", "All days"},
                {"Jun Okafor", "Guest", "Wednesday"}});
}

// A file whose header announces a label line of 20 characters, below the least width.
Version2File Broken() {
  Version2File file = Sheet(30, {"Name", "Town"}, {{"Nobody", "Nowhere"}});
  // Changed after Sheet, so the builder cuts and pads to 20 as well: 18 + 2 * 22 + 2 * 20 = 102
  // bytes. The reader stops at the width with result 1.
  file.header[v2LabelWidth] = 20;
  return file;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ExampleFiles() {
  return {
      {"ADDRESS.LAB", Version2Bytes(Addresses())},
      {"BADGES.LAB", Version2Bytes(Badges())},
      {"BROKEN.LAB", Version2Bytes(Broken())},
      {"SHIPPING.LAB", Version2Bytes(Shipping())},
  };
}
