/*
 * Builds a Windows command line, counting each run of backslashes and writing it only once the
 * next character, or the end, shows whether it must be doubled.
 */
#include "shell_extension/command_line.hpp"

namespace kestrane::shell {

std::wstring quote_argument(std::wstring_view argument) {
    // An empty argument without quotes would vanish from the parsed command line.
    const bool quoted = argument.empty() || argument.find_first_of(L" \t") != argument.npos;
    std::wstring written;
    written.reserve(argument.size() + 2);
    if (quoted) {
        written += L'"';
    }
    std::size_t backslashes = 0;
    for (const wchar_t unit : argument) {
        if (unit == L'\\') {
            ++backslashes;
            continue;
        }
        if (unit == L'"') {
            // For one backslash before a quote this writes 2 * 1 + 1 = 3, which parse back to one
            // backslash and a literal quote.
            written.append(2 * backslashes + 1, L'\\');
        } else {
            written.append(backslashes, L'\\');
        }
        written += unit;
        backslashes = 0;
    }
    if (quoted) {
        // The folder `D:\my pics\` ends in two backslashes here; a single one would escape the
        // closing quote.
        written.append(2 * backslashes, L'\\');
        written += L'"';
    } else {
        written.append(backslashes, L'\\');
    }
    return written;
}

std::wstring command_line_for(std::wstring_view program, std::wstring_view argument) {
    std::wstring line;
    line.reserve(program.size() + argument.size() + 6);
    line += L'"';
    line += program;
    line += L"\" ";
    line += quote_argument(argument);
    return line;
}

}  // namespace kestrane::shell
