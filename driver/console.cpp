// Placeholder until the console layer lands: plain standard output.
#include "driver/console.h"

#include <cstdio>
#include <cstdlib>

void OpenConsole() {}
// Writes by length, so a zero byte inside the text does not cut it short.
void PrintText(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }
void PrintLine(const std::string& text) { PrintText(text); PrintText("\r\n"); }
// A value of zero or more gets a blank where the minus sign would stand: 7 prints as " 7 " and -7
// as "-7 ".
void PrintInteger(std::int16_t value) { PrintText((value < 0 ? "" : " ") + std::to_string(value) + " "); }
std::string InputLine(const std::string& prompt) { PrintText(prompt + "? "); return ""; }
std::string PollKey() { return ""; }
void WaitForInput() {}
std::int16_t CursorRow() { return 1; }
void MoveCursor(std::int16_t, std::int16_t) {}
void ShowCursor() {}
void EndProgram() { std::fflush(stdout); std::exit(0); }
void FatalError(std::uint16_t) { std::fflush(stdout); std::exit(0); }
