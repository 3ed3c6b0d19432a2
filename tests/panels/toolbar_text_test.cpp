// Texts of the panels laid out by the toolkit without a window: a user's text is measured and
// cut as written, "##" included.
#include <gtest/gtest.h>

#include <imgui.h>

#include "ui/toolbar.hpp"

namespace kestrane::ui {
namespace {

class ToolkitText : public ::testing::Test {
  protected:
    void SetUp() override {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 600);
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        ImGui::NewFrame();
    }
    void TearDown() override {
        ImGui::EndFrame();
        ImGui::DestroyContext(context_);
    }
    ImGuiContext* context_ = nullptr;
};

float width_of(const std::string& text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size(), false).x;
}

TEST_F(ToolkitText, EllipsisKeepsDoubleHashesAndWholeCharacters) {
    EXPECT_EQ(ellipsized("Alps ##2024 100%", 1000), "Alps ##2024 100%");
    const std::string long_name = "Été ##hidden? no: a very long folder name indeed";
    const float room = width_of("Été ##hid");
    const std::string cut = ellipsized(long_name, room);
    EXPECT_TRUE(cut.starts_with("Été ##")) << cut;
    EXPECT_TRUE(cut.ends_with("\u2026")) << cut;
    EXPECT_LE(width_of(cut), room);
    // Nothing fits but the ellipsis: no half character is left before it.
    EXPECT_EQ(ellipsized("É", 0.5F), "\u2026");
}

}  // namespace
}  // namespace kestrane::ui
