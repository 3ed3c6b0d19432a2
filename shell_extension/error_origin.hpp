// Attaching a failure's own text to the thread's error information, so that the file manager
// can show it. Any thread. The originator can be replaced for the whole process: Wine has no
// RoOriginateErrorW and aborts when it is called, so the tests put a recorder in its place.
#pragma once

#include <windows.h>

#include <string_view>

namespace kestrane::shell {

using ErrorOriginator = BOOL(WINAPI*)(HRESULT error, UINT length, PCWSTR message);

// Makes `originator` the one used from now on (RoOriginateErrorW until then) and answers the
// previous one.
ErrorOriginator replace_error_originator(ErrorOriginator originator);

// Attaches `message` to `error` on this thread; an empty message attaches nothing.
void originate_error(HRESULT error, std::wstring_view message);

}  // namespace kestrane::shell
