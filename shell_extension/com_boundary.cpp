/*
 * Holds the helpers that carry failures to the host: a slot that owns at most one error object
 * between taking it and putting it back, and checks that turn Win32 errors and null arguments into
 * HRESULTs.
 */
#include "shell_extension/com_boundary.hpp"

#include <oleauto.h>

namespace kestrane::shell {

ErrorInfoSlot::~ErrorInfoSlot() {
    if (info_ != nullptr) {
        info_->Release();
    }
}

void ErrorInfoSlot::take() {
    IErrorInfo* info = nullptr;
    // With no error object the answer is S_FALSE, a success code, so the test is against S_OK and
    // not FAILED.
    if (GetErrorInfo(0, &info) != S_OK) {
        info = nullptr;
    }
    if (info_ != nullptr) {
        info_->Release();
    }
    info_ = info;
}

void ErrorInfoSlot::put_back() {
    if (info_ == nullptr) {
        return;
    }
    SetErrorInfo(0, info_);
    // The thread now keeps its own reference, so the slot gives up the one it held.
    info_->Release();
    info_ = nullptr;
}

HRESULT hresult_from_last_error() {
    const DWORD error = GetLastError();
    return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

HRESULT begin_query(const GUID& id, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    return is_null(id) ? E_POINTER : S_OK;
}

bool is_null(const GUID& id) {
    // Read through a volatile so that the compiler cannot assume a reference is never null.
    const GUID* volatile address = &id;
    return address == nullptr;
}

}  // namespace kestrane::shell
