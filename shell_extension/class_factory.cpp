/*
 * Answers the host's requests to create the command: a class id leads to a factory, the factory
 * makes commands, and a last export tells whether the library may be unloaded. Factory and command
 * come from the same helper, so both are created, queried and let go in one way. Arguments are
 * checked and the answer cleared before anything is allocated.
 */
#include "shell_extension/class_factory.hpp"

#include "shell_extension/open_folder_command.hpp"

namespace kestrane::shell {
namespace {

// A new object of type T queried for `id`; the creation reference is released afterwards, so
// a failed query frees the object again.
template <class T>
HRESULT create_and_query(REFIID id, void** out) {
    T* object = new T;
    const HRESULT result = object->QueryInterface(id, out);
    // For a plain interface the count goes from one to two in the query and back to one here,
    // which is the caller's reference.
    object->Release();
    return result;
}

}  // namespace

HRESULT OpenFolderCommandFactory::CreateInstance(IUnknown* outer, REFIID id, void** out) {
    return guarded([&] {
        if (is_null(id) || out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        return create_and_query<OpenFolderCommand>(id, out);
    });
}

HRESULT OpenFolderCommandFactory::LockServer(BOOL lock) {
    lock_server(lock != FALSE);
    return S_OK;
}

}  // namespace kestrane::shell

STDAPI DllGetClassObject(REFCLSID class_id, REFIID id, LPVOID* out) {
    using namespace kestrane::shell;
    return guarded([&] {
        if (is_null(class_id) || is_null(id) || out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        if (class_id != open_folder_command_class) {
            return CLASS_E_CLASSNOTAVAILABLE;
        }
        return create_and_query<OpenFolderCommandFactory>(id, out);
    });
}

STDAPI DllCanUnloadNow() {
    return kestrane::shell::can_unload() ? S_OK : S_FALSE;
}
