// The engine thread: it owns the open folder and performs every change to it. The user
// interface (and the tests) talk to it only through `EngineCommand` and `EngineUpdate` over
// the channels of its start record.
//
// `start_engine_thread` and `run_engine` may be called from any thread; everything the engine
// holds belongs to its own thread from then on. It ends when the command channel closes or an
// update can no longer be sent.
#pragma once

#include <chrono>
#include <functional>

#include "app/channel.hpp"
#include "app/duplicates.hpp"
#include "app/engine_messages.hpp"
#include "app/photo.hpp"
#include "app/repaint.hpp"
#include "platform/error.hpp"

namespace kestrane {

// A monotonic clock; the engine times its listing snapshots by it.
using EngineClock = std::function<std::chrono::nanoseconds()>;

// The channel ends and callables the engine thread holds for its whole life.
struct EngineStart {
    Receiver<EngineCommand> commands;
    Sender<EngineUpdate> updates;
    Sender<PhotoInfoBatch> info_requests;
    Receiver<PhotoInfoResults> info_results;
    Receiver<DuplicateSearchResult> copy_results;
    Sender<DuplicateSearchRequest> copy_requests;
    RepaintCallback repaint;
    EngineClock clock;  // empty: the system's steady clock
};

// Runs the command loop on the calling thread until the engine ends.
void run_engine(EngineStart start);

// Starts `run_engine` on a detached thread with the program's stack size.
platform::SysResult<void> start_engine_thread(EngineStart start);

}  // namespace kestrane
