// The console layer: the driver's only way to the user. Text goes to a text screen
// through a cursor the layer tracks itself; rows and columns are 1-based.
#pragma once

#include <cstdint>
#include <string>

/// Writes text at the cursor; it moves to the next row first when the text would not fit.
void PrintText(const std::string& text);
/// PrintText, then a line end.
void PrintLine(const std::string& text);
/// Writes a sign (blank or "-"), the digits and a blank.
void PrintInteger(std::int32_t value);
/// Writes the prompt and "? ", edits one line and returns the reply.
std::string InputLine(const std::string& prompt);
/// The key waiting, if any: "" for none, one character, or character 0 and a scan code.
std::string PollKey();
/// Sleeps until a key may be waiting (at once when one is). A key wait calls it between
/// polls, so that waiting uses no CPU.
void WaitForInput();
/// The row where the next character will appear.
std::int16_t CursorRow();
/// Places the cursor; a position outside the screen is fatal error 5.
void MoveCursor(std::int16_t row, std::int16_t column);
/// Makes the cursor visible for the rest of the run.
void ShowCursor();
/// Normal end, exit code 0.
[[noreturn]] void EndProgram();
/// Reports an error number, then ends with exit code 0.
[[noreturn]] void FatalError(std::uint16_t number);
