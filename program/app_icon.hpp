// The program's icon as PNG bytes, kept in the program's data (made at build time from
// program/app_icon.png). Constant data; any thread.
#pragma once

#include <cstddef>

extern const unsigned char APP_ICON_PNG[];
extern const std::size_t APP_ICON_PNG_SIZE;
