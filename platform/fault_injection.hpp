// Test seam of the platform layer: a test can make the n-th call of an operation fail with a
// chosen errno value, or run a hook just before or just after it (to plant a file at a move's
// target, re-create a source, delete a file between a listing and its stat...).
//
// Any thread. Production code never arms it; an unarmed seam costs one relaxed atomic load
// per call. Hooks run on the thread that makes the call, with the seam suspended for that
// thread, so a hook may call the platform layer itself without triggering faults or hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace kestrane::platform::faults {

// The operations the seam can reach. Each platform function names the one it performs.
enum class Op : std::uint8_t {
    move_no_replace,  // a move that never replaces its target
    replace_file,     // the rename that replaces a whole file by its new content
    link,
    unlink,
    open_file,
    read_file,
    write_file,
    sync_file,
    file_status,  // metadata, following links or not
    list_folder,
    make_folder,
    remove_folder,
    set_file_times,
    final_path,
    volume_status,
    start_thread,
    start_process,
    open_folder,        // a handle on a folder, for operations relative to it
    read_folder_entry,  // the next entry of a listing
    image_codec,        // a system codec opening a file for its size
    set_permissions,    // the permission bits of a file
    count_
};

// What a hook learns of the call it surrounds.
struct Call {
    Op op;
    std::string_view path;    // the operation's (first) path, empty when it has none
    std::string_view target;  // a move's or link's destination, else empty
};

using Hook = std::function<void(const Call&)>;
using CallFilter = std::function<bool(const Call&)>;

// From now on, the `nth` call (1-based) of `op` that passes `filter` (every call when the filter
// is empty) and the `repeat - 1` calls after it fail with `error_code` without being performed.
void fail(Op op, int error_code, int nth = 1, int repeat = 1, CallFilter filter = {});

// Runs `hook` before (or after) every call of `op`; the after-hook also runs for failed calls.
void before(Op op, Hook hook);
void after(Op op, Hook hook);

// Removes every planned failure and hook and the call counts.
void reset();

// How many calls of `op` reached the seam since the last reset (injected failures included).
[[nodiscard]] int calls(Op op);

// Resets the seam when it goes out of scope; tests hold one for their whole body.
class Scope {
  public:
    Scope() { reset(); }
    ~Scope() { reset(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// --- for the platform implementations ---

// Called first by a platform operation: runs the before-hook and answers the errno value of
// an injected failure, if this call is to fail.
[[nodiscard]] std::optional<int> enter(const Call& call);
// Called by a platform operation when it is done, whatever its outcome.
void leave(const Call& call);
// True when any failure or hook is planned; a cheap test that lets callers skip building a Call.
[[nodiscard]] bool armed();

}  // namespace kestrane::platform::faults
