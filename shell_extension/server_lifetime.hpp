// When the host may unload the library: while any of its COM objects lives or any server lock
// is held, it must stay. Any thread; the counts change only by atomic operations.
#pragma once

namespace kestrane::shell {

// Every COM object of the library calls these from its constructor and its destructor.
void object_created();
void object_destroyed();

// IClassFactory::LockServer. Locks are counted apart from objects, so an unbalanced unlock
// can never let the library go while objects are alive; unlocking without a lock does nothing.
void lock_server(bool lock);

// True when no object lives and no lock is held.
[[nodiscard]] bool can_unload();

}  // namespace kestrane::shell
