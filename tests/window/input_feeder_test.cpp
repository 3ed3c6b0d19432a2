#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cmath>

#include "ui/input_events.hpp"

namespace kestrane::ui {
namespace {

TEST(InputFeeder, ASecondChangeOfAButtonOrKeyWaitsForTheNextFrame) {
    ImGuiIO io;
    InputFeeder feeder;
    const ImVec2 at(10, 20);
    const ImVec2 later(30, 40);
    feeder.add({
        PointerMoved{at},
        ButtonEvent{PointerButton::Primary, true, at, {}},
        KeyEvent{GLFW_KEY_K, true, false, {true, false, false, false}},
        KeyEvent{GLFW_KEY_K, true, true, {true, false, false, false}},  // a repeat changes nothing
        WheelEvent{ImVec2(0, 80), WheelUnit::Points, {true, false, false, false}},
        WheelEvent{ImVec2(0, NAN), WheelUnit::Lines, {true, false, false, false}},
        ButtonEvent{PointerButton::Primary, false, at, {}},
        KeyEvent{GLFW_KEY_K, false, false, {}},
        PointerMoved{later},
    });
    // Frame 1: the press, the key down, the wheel; the release waits.
    EXPECT_EQ(feeder.feed(io).size(), 6U);
    EXPECT_TRUE(io.MouseDown[0]);
    EXPECT_TRUE(io.KeysDown[GLFW_KEY_K]);
    EXPECT_TRUE(io.KeyCtrl);
    EXPECT_FLOAT_EQ(io.MouseWheel, 2);
    EXPECT_EQ(io.MousePos.x, at.x);
    EXPECT_TRUE(feeder.has_waiting_events());
    // Frame 2: the release happens where the press did; the move after it waits once more.
    EXPECT_EQ(feeder.feed(io).size(), 2U);
    EXPECT_FALSE(io.MouseDown[0]);
    EXPECT_FALSE(io.KeysDown[GLFW_KEY_K]);
    EXPECT_FALSE(io.KeyCtrl);
    EXPECT_EQ(io.MousePos.x, at.x);
    // Frame 3: the move.
    EXPECT_EQ(feeder.feed(io).size(), 1U);
    EXPECT_EQ(io.MousePos.x, later.x);
    EXPECT_FALSE(feeder.has_waiting_events());
}

TEST(InputFeeder, WheelUnitsInLines) {
    EXPECT_FLOAT_EQ(wheel_lines({ImVec2(0, 120), WheelUnit::Points, {}}), 3);
    EXPECT_FLOAT_EQ(wheel_lines({ImVec2(0, -1), WheelUnit::Pages, {}}), -5);
    EXPECT_FLOAT_EQ(wheel_lines({ImVec2(0, 2), WheelUnit::Lines, {}}), 2);
}

}  // namespace
}  // namespace kestrane::ui
