/*
 * Narrows a view of the typed line step by step and copies into the reply only once the line
 * proves valid.
 */
#include "console/reply_rule.h"

bool ReadReply(std::string_view line, std::string& reply) {
  reply.clear();
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return true;
  line.remove_prefix(start);
  if (line.front() == '"') {
    line.remove_prefix(1);
    const std::size_t close = line.find('"');
    if (close == std::string_view::npos) {
      reply = line;
      return true;
    }
    if (line.find_first_not_of(' ', close + 1) != std::string_view::npos) return false;
    reply = line.substr(0, close);
    return true;
  }
  if (line.find(',') != std::string_view::npos) return false;
  // A nonblank character is certain here, so "ab  " gives 1 + 1 = 2 characters.
  reply = line.substr(0, line.find_last_not_of(' ') + 1);
  return true;
}
