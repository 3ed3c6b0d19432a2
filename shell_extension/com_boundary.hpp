// What every exported function and COM method does at the edge to the host (the user's file
// manager): no C++ exception leaves the library, and the error information a failing system
// call left on the thread reaches the caller. Any thread; an ErrorInfoSlot belongs to one call.
#pragma once

#include <windows.h>

#include <oaidl.h>

#include <new>
#include <utility>

namespace kestrane::shell {

// Runs `body`, which answers an HRESULT. An exception it throws would end the host process, so
// it is answered instead: E_OUTOFMEMORY for an allocation failure, E_UNEXPECTED for any other.
template <class Body>
[[nodiscard]] HRESULT guarded(Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// The thread's error information, taken when a failure is seen and put back just before the
// method returns, so that releasing interfaces on the way out cannot replace it.
class ErrorInfoSlot {
  public:
    ErrorInfoSlot() = default;
    ErrorInfoSlot(const ErrorInfoSlot&) = delete;
    ErrorInfoSlot& operator=(const ErrorInfoSlot&) = delete;
    ~ErrorInfoSlot();

    // Takes whatever error information the current thread holds (it may hold none).
    void take();
    // Puts the taken information back on the thread; does nothing when none was taken.
    void put_back();

  private:
    IErrorInfo* info_ = nullptr;
};

// The last Win32 error of this thread as an HRESULT; never a success code, even when the
// failing call left no error number.
[[nodiscard]] HRESULT hresult_from_last_error();

// The first step of every QueryInterface: clears the answer and refuses null arguments with
// E_POINTER; S_OK when the query may go on.
[[nodiscard]] HRESULT begin_query(const GUID& id, void** out);

// True when a reference parameter was passed as a null pointer by the caller (COM callers are
// often C code, where REFIID is a plain pointer).
[[nodiscard]] bool is_null(const GUID& id);

}  // namespace kestrane::shell
