// Placeholder until the file services land.
#include "files/file_services.h"

std::int16_t FileStatus = 0;
std::int16_t ErrorPending() { return FileStatus != 0 ? -1 : 0; }
void FileOpen(const std::string&, std::int16_t, std::int16_t, std::int16_t& handle) { handle = -1; FileStatus = 53; }
void FileClose(std::int16_t) {}
void FileCreate(const std::string&) {}
void FileRead(std::int16_t, std::string&) {}
void FileWrite(std::int16_t, const std::string&) {}
void FileWriteBlock(std::int16_t, const void*, std::uint16_t) {}
void FileRename(const std::string&, const std::string&) {}
std::int16_t CountFiles(const std::string&) { return 0; }
void ListFiles(std::vector<std::string>&) {}
void LinesToBlock(const std::string*, void*, std::int16_t) {}
