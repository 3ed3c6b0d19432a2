// The start of a test mode in the App: its state is built from the command line, and the
// result files of an earlier run that this run may write are removed first, so that no old
// verdict can be taken for this one. UI thread only.
#include "ui/app.hpp"
#include "ui/result_files.hpp"

namespace kestrane::ui {

void App::start_test_mode(const LaunchOptions& options) {
    if (!options.probe_dir) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (options.benchmark) {
        remove_stale_result_files(*options.probe_dir, TestMode::benchmark);
        BenchmarkState state;
        state.probe_dir = *options.probe_dir;
        state.started = now;
        state.last_frame = now;
        benchmark_state_ = std::move(state);
    } else if (!options.session_mode) {
        remove_stale_result_files(*options.probe_dir, TestMode::diagnostic);
        DiagnosticState state;
        state.probe_dir = *options.probe_dir;
        state.started = now;
        state.last_stage = now;
        diagnostic_state_ = std::move(state);
    }
}

void App::start_session_probe(std::string mode, const std::filesystem::path& probe_dir) {
    diagnostic_state_.reset();
    benchmark_state_.reset();
    remove_stale_result_files(probe_dir, TestMode::session, mode);
    session_probe_ = SessionProbe{std::move(mode),         probe_dir,
                                  loaded_settings_.resume, std::chrono::steady_clock::now(),
                                  loaded_settings_.window, false};
}

}  // namespace kestrane::ui
