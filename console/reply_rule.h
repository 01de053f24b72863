// What a typed line gives as the reply to a prompt.
#pragma once

#include <string>
#include <string_view>

/// Reads the reply from a line. Leading blanks are skipped. A reply that starts with a
/// double quote runs to the next double quote (or the end of the line) exactly as typed;
/// only blanks may follow the closing quote. Any other reply runs to the end of the line
/// with its trailing blanks removed, and the line may hold no comma. Returns false for
/// an invalid line (`reply` is then empty); a line of blanks gives the empty reply.
bool ReadReply(std::string_view line, std::string& reply);
