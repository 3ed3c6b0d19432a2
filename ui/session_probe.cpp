/*
 * Decides whether a session probe passed and drives it frame by frame. `App::session_probe_step`
 * first checks the time limit, then waits for the application to be idle; the store probe sets up
 * its view and window once, and after the settling time one verdict is written and the window
 * closed. The verdict functions only read the view and the probe passed to them.
 */
#include "ui/session_probe.hpp"

#include <cmath>

#include "app/resume.hpp"
#include "ui/app.hpp"
#include "ui/result_files.hpp"

namespace kestrane::ui {

bool window_values_differ(std::array<float, 2> a, std::array<float, 2> b) {
    for (std::size_t i = 0; i < 2; ++i) {
        const float difference = std::fabs(a[i] - b[i]);
        // Written as a negated `<` because a comparison with NaN is false. 80 against 82.5 is
        // close enough, 80 against 83 is not.
        if (!(difference < 3)) {
            return true;
        }
    }
    return false;
}

bool session_passed(const SessionProbe& probe, const SessionView& view) {
    if (probe.mode == session_store_flag) {
        return view.scroll_offset > 100 && view.resume && view.window;
    }
    if (probe.mode == session_other_flag) {
        // With two resume points the folders must differ; with just one the place counts as
        // different, with none it does not.
        const bool elsewhere = view.resume && probe.saved_resume
                                   ? !is_same_path(view.resume->folder, probe.saved_resume->folder)
                                   : view.resume.has_value() != probe.saved_resume.has_value();
        return view.scroll_offset < 1 && elsewhere;
    }
    // No resume point before and none now counts as the same photo.
    const bool same_photo = view.resume && probe.saved_resume
                                ? is_same_path(view.resume->photo, probe.saved_resume->photo)
                                : !view.resume && !probe.saved_resume;
    return same_photo && view.scroll_offset > 100 && view.window && probe.saved_window &&
           !window_values_differ(view.window->size, probe.saved_window->size) &&
           !window_values_differ(view.window->position_pixels, probe.saved_window->position_pixels);
}

std::string session_result_line(std::string_view mode, bool passed, const SessionView& view) {
    return std::string(mode) + ": result=" + (passed ? "true" : "false") +
           ", offset=" + shortest_float_text(view.scroll_offset) +
           ", resume=" + resume_text(view.resume) + ", window=" + window_text(view.window);
}

void App::session_probe_step(MainWindow& window) {
    SessionProbe& probe = *session_probe_;
    const auto now = std::chrono::steady_clock::now();
    // Comes before the idle test, so a run that never gets idle still ends.
    if (now - probe.started > session_time_limit) {
        (void)write_result_file(probe.probe_dir / fail_file_name, "Session probe timeout");
        window.close_window();
        return;
    }
    if (busy_.busy || !busy_.pending_sorts.empty() || copy_search_running_ ||
        displayed_.photos.empty() || !catalog_complete_) {
        return;
    }
    if (probe.mode == session_store_flag && !probe.setup_done) {
        settings_.thumbnail_size = session_thumbnail_size;
        // The list is not empty here, so `size() - 1` cannot wrap; with 10 photos index 9 is taken
        // instead of 18.
        displayed_.current_index =
            std::min<std::uint64_t>(displayed_.photos.size() - 1, session_store_index);
        scroll_to_current_ = true;
        window.set_inner_size(session_store_size);
        window.set_outer_position(session_store_position);
        probe.setup_done = true;
        return;
    }
    if (now - probe.started < session_settle_time || textures_->ready_count() == 0) {
        return;
    }
    const SessionView view{scroll_offset_, settings_.resume, settings_.window};
    const bool passed = session_passed(probe, view);
    const auto name = passed ? session_pass_file_name(probe.mode) : std::string(fail_file_name);
    (void)write_result_file(probe.probe_dir / name, session_result_line(probe.mode, passed, view));
    window.close_window();
}

}  // namespace kestrane::ui
