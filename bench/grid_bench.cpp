// The thumbnail grid of a folder of 50,000 photos in a real window (run it under xvfb-run):
// the folder is opened, and the gallery is then scrolled down with the mouse wheel, one step
// per frame. Reported: the 95th percentile of the frame's CPU time on the UI thread and of the
// interval between frames, without vertical sync. The folder is written for the run and
// removed after it. As in the program, the worker threads are detached and never joined, so
// the process ends without running the destructors of static objects they might still use.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ui/app.hpp"
#include "ui/main_window.hpp"

namespace kestrane::ui {
namespace {

constexpr int photo_count = 50'000;
constexpr int measured_frames = 600;
constexpr int settle_frame_limit = 100'000;

std::string small_jpeg() {
    std::vector<unsigned char> pixels(64 * 48 * 3, 90);
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, pixels.data(), 64, 0, 48, TJPF_RGB, &out, &size, TJSAMP_420, 80, 0);
    std::string jpeg(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(handle);
    return jpeg;
}

struct Folder {
    std::filesystem::path root = std::filesystem::temp_directory_path() / "kestrane-grid-bench";
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    Folder() {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "photos");
        const std::string jpeg = small_jpeg();
        for (int i = 0; i < photo_count; ++i) {
            std::ofstream(root / "photos" / ("IMG_" + std::to_string(100000 + i) + ".jpg"),
                          std::ios::binary)
                << jpeg;
        }
    }
    ~Folder() { std::filesystem::remove_all(root); }
};

double percentile_95(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() * 95 / 100];
}

void GridScroll(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("needs an X display: run under xvfb-run");
        return;
    }
    const Folder folder;
    WindowOptions options;
    options.vertical_sync = false;
    auto window = MainWindow::open(options);
    if (!window) {
        state.SkipWithError(window.error().c_str());
        return;
    }
    LaunchOptions launch;
    launch.probe_dir = folder.root / "probe";
    launch.folder = folder.root / "photos";
    auto app = create_app(**window, launch);
    for (int frame = 0; frame < settle_frame_limit; ++frame) {
        (*window)->step(*app, std::chrono::milliseconds(20));
        if (app->photos().size() == photo_count && !app->busy_state().busy) {
            break;
        }
    }
    const ImVec4 area = app->gallery_rect();
    const ImVec2 centre((area.x + area.z) / 2, (area.y + area.w) / 2);
    // Frames of `frames` steps, each with `events`; the CPU times and intervals in ms.
    const auto measure = [&](int frames, const std::vector<InputEvent>& events) {
        std::pair<std::vector<double>, std::vector<double>> times;
        auto last = std::chrono::steady_clock::now();
        for (int frame = 0; frame < frames; ++frame) {
            (*window)->inject_events(events);
            (*window)->step(*app, std::chrono::milliseconds(100));
            const auto now = std::chrono::steady_clock::now();
            times.first.push_back((*window)->previous_frame_cpu_time().count() * 1000);
            times.second.push_back(std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        }
        return times;
    };
    std::pair<std::vector<double>, std::vector<double>> still;
    std::pair<std::vector<double>, std::vector<double>> scrolling;
    for (auto _ : state) {
        // The same frame redrawn: the cost of the visible rows alone.
        still = measure(measured_frames / 3, {PointerMoved{centre}});
        scrolling = measure(measured_frames, {PointerMoved{centre},
                                              WheelEvent{ImVec2(0, -1), WheelUnit::Lines, {}}});
    }
    state.counters["photos"] = static_cast<double>(app->photos().size());
    state.counters["scrolled_points"] = app->scroll_offset();
    state.counters["still_cpu_p95_ms"] = percentile_95(still.first);
    state.counters["frame_cpu_p95_ms"] = percentile_95(scrolling.first);
    state.counters["frame_interval_p95_ms"] = percentile_95(scrolling.second);
    app.reset();
    window->reset();
}
BENCHMARK(GridScroll)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrane::ui

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(nullptr);
    std::_Exit(0);
}
