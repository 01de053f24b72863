// Placeholder until the writer lands.
#include "version3/version3_writer.h"

void SaveVersion3(const std::string&, std::int16_t& saveFailed) { saveFailed = 1; }
