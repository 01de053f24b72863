// Placeholder until the reader lands.
#include "version2/version2_reader.h"

void LoadVersion2(const std::string&, std::int16_t& loadResult) { loadResult = 2; }
