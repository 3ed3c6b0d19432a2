// The command line that starts the program on a folder. Pure functions: any thread.
#pragma once

#include <string>
#include <string_view>

namespace kestrane::shell {

// `argument` written so that the system's command-line parser gives it back unchanged: put in
// double quotes only when it is empty or holds a blank or a tab; a run of n backslashes before
// a double quote becomes 2n + 1 backslashes, and, when quoted, a run of n backslashes at the
// end becomes 2n before the closing quote. Everything else is copied as it is.
[[nodiscard]] std::wstring quote_argument(std::wstring_view argument);

// The program in double quotes (a Windows path cannot hold one), a blank, then the argument.
[[nodiscard]] std::wstring command_line_for(std::wstring_view program, std::wstring_view argument);

}  // namespace kestrane::shell
