// The software canvas's rasteriser on hand-made draw lists: which pixels a shape
// covers, that each is blended exactly once however many triangles meet at it, and
// that a command stays inside its clip rectangle.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>

#include "toolkit/soft_canvas.hpp"

namespace {

constexpr std::uint32_t background = 0x102030;
constexpr int size = 64;

// Draws what `shapes` puts into the background list of a fresh context, without the
// fringes of antialiasing, so that coverage is exact.
toolkit::PixelFrame draw(const std::function<void(ImDrawList&)>& shapes) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(size, size);
  io.Fonts->AddFontDefault();
  io.Fonts->Build();
  ImGui::GetStyle().AntiAliasedFill = false;
  ImGui::GetStyle().AntiAliasedLines = false;
  ImGui::NewFrame();
  shapes(*ImGui::GetBackgroundDrawList());
  ImGui::Render();
  toolkit::PixelFrame frame{size, size, std::vector<std::uint32_t>(size * size)};
  toolkit::rasterize(*ImGui::GetDrawData(), *io.Fonts, toolkit::Color::from_rgb8(0x10, 0x20, 0x30), frame);
  ImGui::DestroyContext(context);
  return frame;
}

// White at 128/255 over the background, blended once: c + (255 - c) * 128 / 255, rounded.
constexpr std::uint32_t once = 0x889098;
const ImU32 half_white = IM_COL32(255, 255, 255, 128);

struct Case {
  const char* name;
  std::function<void(ImDrawList&)> shapes;
  std::function<bool(int x, int y)> covered;  // by pixel centre
};

TEST(SoftCanvas, EachPixelIsCoveredOnceAndOnlyWhereTheShapeIs) {
  const Case cases[] = {
      {"a rectangle on whole pixels", [](ImDrawList& l) { l.AddRectFilled({8, 8}, {40, 24}, half_white); },
       [](int x, int y) { return x >= 8 && x < 40 && y >= 8 && y < 24; }},
      // Pixels whose centres lie inside: 10.6 .. 30.4 covers the centres 11.5 .. 29.5.
      {"a rectangle between pixels", [](ImDrawList& l) { l.AddRectFilled({10.6f, 5.2f}, {30.4f, 20.5f}, half_white); },
       [](int x, int y) { return x >= 11 && x <= 29 && y >= 5 && y <= 19; }},
      // Two triangles sharing the diagonal of a square: the diagonal's pixels once.
      {"two triangles along a diagonal",
       [](ImDrawList& l) {
         l.AddTriangleFilled({0, 0}, {32, 0}, {0, 32}, half_white);
         l.AddTriangleFilled({32, 0}, {32, 32}, {0, 32}, half_white);
       },
       [](int x, int y) { return x < 32 && y < 32; }},
      // A disc is a fan of thin triangles from one vertex: every centre among them once.
      {"a disc", [](ImDrawList& l) { l.AddCircleFilled({32, 32}, 20, half_white, 40); },
       [](int x, int y) {
         const float dx = static_cast<float>(x) + 0.5f - 32, dy = static_cast<float>(y) + 0.5f - 32;
         return dx * dx + dy * dy < 19.5f * 19.5f;
       }},
      {"a rectangle cut to its clip rectangle",
       [](ImDrawList& l) {
         l.PushClipRect({16, 16}, {48, 40});
         l.AddRectFilled({0, 0}, {64, 64}, half_white);
         l.PopClipRect();
       },
       [](int x, int y) { return x >= 16 && x < 48 && y >= 16 && y < 40; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const toolkit::PixelFrame frame = draw(c.shapes);
    int wrong = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const std::uint32_t pixel = frame.pixels[static_cast<std::size_t>(y * size + x)];
        // The disc's edge is a polygon's: only pixels clearly in or out are judged.
        if (std::string(c.name) == "a disc") {
          const float dx = static_cast<float>(x) + 0.5f - 32, dy = static_cast<float>(y) + 0.5f - 32;
          const float d2 = dx * dx + dy * dy;
          if (d2 > 19 * 19 && d2 < 20.5f * 20.5f) {
            if (pixel != once && pixel != background) ++wrong;
            continue;
          }
        }
        const std::uint32_t expected = c.covered(x, y) ? once : background;
        if (pixel != expected && wrong++ < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << pixel << ", expected " << expected;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// Opaque colours replace what is under them; a colour's channels land where the
// window system reads red, green and blue.
TEST(SoftCanvas, OpaqueColoursAndChannelOrder) {
  const toolkit::PixelFrame frame = draw([](ImDrawList& l) {
    l.AddRectFilled({0, 0}, {8, 8}, IM_COL32(0x12, 0x34, 0x56, 255));
    l.AddRectFilled({4, 4}, {12, 12}, IM_COL32(0xAB, 0xCD, 0xEF, 255));
  });
  EXPECT_EQ(frame.pixels[1 * size + 1], 0x123456u);
  EXPECT_EQ(frame.pixels[5 * size + 5], 0xABCDEFu);
  EXPECT_EQ(frame.pixels[20 * size + 20], background);
}

}  // namespace
