#include "shell_extension/error_origin.hpp"

#include <atomic>

// Exported by the system's WinRT error API; the SDK headers of the cross compiler lack it.
extern "C" BOOL WINAPI RoOriginateErrorW(HRESULT error, UINT length, PCWSTR message);

namespace kestrane::shell {
namespace {

std::atomic<ErrorOriginator> current_originator{&RoOriginateErrorW};

}  // namespace

ErrorOriginator replace_error_originator(ErrorOriginator originator) {
    return current_originator.exchange(originator);
}

void originate_error(HRESULT error, std::wstring_view message) {
    if (message.empty()) {
        return;
    }
    current_originator.load()(error, static_cast<UINT>(message.size()), message.data());
}

}  // namespace kestrane::shell
