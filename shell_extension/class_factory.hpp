// The class factory of the command, handed out by DllGetClassObject (the library's exports are
// defined with it). Any thread: the factory is agile and keeps no state.
#pragma once

#include <windows.h>

#include <unknwn.h>

#include "shell_extension/com_object.hpp"

namespace kestrane::shell {

class OpenFolderCommandFactory final
    : public ComObject<IClassFactory, interface_ids::class_factory> {
  public:
    OpenFolderCommandFactory() = default;

    // A new command for each request; aggregation is refused.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID id, void** out) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;
};

}  // namespace kestrane::shell
