// Shell commands and small files for the tests that drive terminals (tmux, screen).
#pragma once

#include <string>

namespace test {

/// Runs a command with /bin/sh and returns what it printed on standard output
/// (standard error is dropped); empty when it could not be run.
std::string RunShell(const std::string& command);

/// A text quoted for the shell.
std::string ShellQuote(const std::string& text);

/// A file's whole contents; empty when it cannot be read.
std::string ReadFileText(const std::string& path);

}  // namespace test
