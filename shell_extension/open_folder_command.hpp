// The "Open with Kestrane" command of the file manager's folder menu: its labels in the
// user's language, its icon, and starting the program on the chosen folder. Any thread: the
// object keeps no state beyond its COM identity, and every method works from its arguments,
// the stored language and the library's own location.
#pragma once

#include <windows.h>

#include <shobjidl.h>

#include "shell_extension/com_object.hpp"

namespace kestrane::shell {

class OpenFolderCommand final
    : public ComObject<IExplorerCommand, interface_ids::explorer_command> {
  public:
    OpenFolderCommand() = default;

    HRESULT STDMETHODCALLTYPE GetTitle(IShellItemArray* items, LPWSTR* name) override;
    HRESULT STDMETHODCALLTYPE GetIcon(IShellItemArray* items, LPWSTR* icon) override;
    HRESULT STDMETHODCALLTYPE GetToolTip(IShellItemArray* items, LPWSTR* tooltip) override;
    HRESULT STDMETHODCALLTYPE GetCanonicalName(GUID* name) override;
    // Enabled for a selection of exactly one item of any kind, hidden otherwise.
    HRESULT STDMETHODCALLTYPE GetState(IShellItemArray* items, BOOL ok_to_be_slow,
                                       EXPCMDSTATE* state) override;
    // Starts kestrane.exe, found beside this library, with the one selected folder as its only
    // argument, and does not wait for it.
    HRESULT STDMETHODCALLTYPE Invoke(IShellItemArray* items, IBindCtx* bind_context) override;
    HRESULT STDMETHODCALLTYPE GetFlags(EXPCMDFLAGS* flags) override;
    HRESULT STDMETHODCALLTYPE EnumSubCommands(IEnumExplorerCommand** commands) override;
};

}  // namespace kestrane::shell
