/*
 * Couples an atomic flag with a GLFW empty event; the flag is stored first, so the woken thread
 * finds it.
 */
#include "ui/repaint.hpp"

#include <GLFW/glfw3.h>

namespace kestrane::ui {

void RepaintSignal::request() {
    pending_.store(true);
    std::lock_guard lock(mutex_);
    if (alive_) {
        glfwPostEmptyEvent();
    }
}

bool RepaintSignal::take() {
    return pending_.exchange(false);
}

void RepaintSignal::end() {
    std::lock_guard lock(mutex_);
    alive_ = false;
}

}  // namespace kestrane::ui
