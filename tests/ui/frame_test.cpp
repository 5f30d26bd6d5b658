// Real frames of the main screen, drawn by the window's software canvas into memory
// and checked pixel by pixel: colours of background, button, rule and bar, and
// text where the layout puts it; fonts got ready ahead of the first frame change none.
#include <gtest/gtest.h>

#include <stb/stb_truetype.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/colors.hpp"
#include "support/glyphs.hpp"
#include "toolkit/font_lookup.hpp"
#include "toolkit/offscreen.hpp"
#include "toolkit/renderer.hpp"
#include "toolkit/soft_canvas.hpp"
#include "ui/hostile_versions.hpp"
#include "ui/main_screen.hpp"

namespace {

using toolkit::Image;
using toolkit::Rect;
using testsupport::near;
using testsupport::Rgb;

constexpr Rgb background{32, 34, 37};
constexpr Rgb strong_background{154, 154, 155};  // (0.604, 0.605, 0.606)
constexpr Rgb strong_primary{51, 89, 218};       // (0.199, 0.348, 0.856)
constexpr Rgb primary{94, 124, 226};

class Frame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { canvas_ = toolkit::OffscreenCanvas::create(16).release(); }
  static void TearDownTestSuite() {
    delete canvas_;
    canvas_ = nullptr;
  }
  // Renders the screen for a state; the tree is kept so the layout stays valid.
  Image render(const quorvane::InstallerApp& state, toolkit::OffscreenFrame frame = {}) {
    tree_ = quorvane::ui::view_for_year(state, 2031).root;
    return canvas_->render(*tree_, toolkit::Theme::dark(), frame);
  }

  template <class T>
  Rect bounds_of() const {
    for (const auto& node : canvas_->layout().nodes)
      if (std::holds_alternative<T>(node.element->node)) return node.bounds;
    ADD_FAILURE() << "element not laid out";
    return {};
  }

  Rect text_bounds(std::string_view prefix) const {
    for (const auto& node : canvas_->layout().nodes)
      if (const auto* text = std::get_if<toolkit::Text>(&node.element->node))
        if (text->content.rfind(prefix, 0) == 0) return node.bounds;
    ADD_FAILURE() << "no text " << prefix;
    return {};
  }

  static toolkit::OffscreenCanvas* canvas_;
  std::optional<toolkit::Element> tree_;
};

toolkit::OffscreenCanvas* Frame::canvas_ = nullptr;

// The brightest pixel in a rectangle (logical = physical pixels at scale 1), and
// how many differ clearly from the background.
struct Ink {
  Rgb brightest{0, 0, 0};
  int pixels = 0;
};

Ink ink_in(const Image& image, Rect r) {
  Ink ink;
  for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.height); ++y)
    for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width); ++x) {
      if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
      const Rgb p = image.rgb(x, y);
      const int distance = std::abs(p[0] - background[0]) + std::abs(p[1] - background[1]) + std::abs(p[2] - background[2]);
      if (distance > 60) ++ink.pixels;
      if (p[0] + p[1] + p[2] > ink.brightest[0] + ink.brightest[1] + ink.brightest[2]) ink.brightest = p;
    }
  return ink;
}

// For looking at a frame: a binary PPM, which every image viewer and ImageMagick read.
void save_ppm(const Image& image, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image.width << ' ' << image.height << "\n255\n";
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) out.write(reinterpret_cast<const char*>(&image.rgba[i]), 3);
}

TEST_F(Frame, IdleScreenColoursAndText) {
  const Image image = render(quorvane::InstallerApp{});
  ASSERT_EQ(image.width, 1024);
  ASSERT_EQ(image.height, 768);
  EXPECT_TRUE(near(image.rgb(2, 2), background));
  EXPECT_TRUE(near(image.rgb(1021, 765), background));

  // The rule: one line of the strong background shade, in the middle of its band.
  const Rect band = bounds_of<toolkit::HorizontalRule>();
  const int line_y = static_cast<int>(band.y + band.height / 2);
  EXPECT_TRUE(near(image.rgb(512, line_y), strong_background));
  EXPECT_TRUE(near(image.rgb(512, line_y - 2), background));
  EXPECT_TRUE(near(image.rgb(512, line_y + 2), background));
  EXPECT_TRUE(near(image.rgb(static_cast<int>(band.x) + 1, line_y), strong_background));
  EXPECT_TRUE(near(image.rgb(static_cast<int>(band.x) - 2, line_y), background));

  // The button at rest, in its padding (the label is in the middle).
  const Rect button = bounds_of<toolkit::Button>();
  EXPECT_TRUE(near(image.rgb(static_cast<int>(button.x) + 4, static_cast<int>(button.y + button.height / 2)), strong_primary));

  // Every text has ink inside its box, in its colour; the version line is grey,
  // the button label white, the rest the theme's text colour.
  struct Case {
    const char* prefix;
    Rgb colour;
  } texts[] = {
      {"Quorvane", {230, 230, 230}},
      {"Latest Available Version: Checking...", {179, 179, 179}},
      {"Available Modules:", {230, 230, 230}},
      {"\u2022 Mega Database 2031", {230, 230, 230}},
      {"\u2022 Advanced", {230, 230, 230}},
      {"Start Download", {255, 255, 255}},
      {"Phone: ", {230, 230, 230}},
  };
  for (const auto& c : texts) {
    SCOPED_TRACE(c.prefix);
    const Rect box = text_bounds(c.prefix);
    const Ink ink = ink_in(image, box);
    EXPECT_GT(ink.pixels, static_cast<int>(box.width * box.height / 40));
    EXPECT_TRUE(near(ink.brightest, c.colour));
  }
  // The bullet is drawn, not a replacement box: ink in the first few pixels of a module line.
  const Rect module_line = text_bounds("\u2022 AI");
  EXPECT_GT(ink_in(image, {module_line.x, module_line.y, 8, module_line.height}).pixels, 4);
  // Nothing between the module list and the footer.
  const Rect space = bounds_of<toolkit::VerticalSpace>();
  EXPECT_EQ(ink_in(image, {0, space.y + 2, 1024, space.height - 4}).pixels, 0);
}

TEST_F(Frame, ButtonUnderThePointer) {
  render(quorvane::InstallerApp{});
  const Rect button = bounds_of<toolkit::Button>();
  const toolkit::Point over{button.x + button.width / 2, button.y + button.height / 2};
  const toolkit::Point beside{button.x - 5, over.y};
  struct Case {
    const char* name;
    toolkit::Pointer pointer;
    Rgb colour;
  } cases[] = {
      {"pointer elsewhere", {beside, std::nullopt}, strong_primary},
      {"pointer outside the window", {std::nullopt, std::nullopt}, strong_primary},
      {"pointer over it", {over, std::nullopt}, primary},
      {"held down under the pointer: as at rest", {over, 0}, strong_primary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toolkit::OffscreenFrame frame;
    frame.pointer = c.pointer;
    const Image image = render(quorvane::InstallerApp{}, frame);
    EXPECT_TRUE(near(image.rgb(static_cast<int>(button.x) + 4, static_cast<int>(over.y)), c.colour));
    EXPECT_TRUE(near(image.rgb(static_cast<int>(button.x + button.width) - 4, static_cast<int>(button.y) + 4), c.colour));
    EXPECT_TRUE(near(ink_in(image, text_bounds("Start Download")).brightest, {255, 255, 255}));
  }
}

// The keyboard's focus ring: 2 pixels of the text colour, 2 pixels outside the
// button's edge on every side, with the background between.
TEST_F(Frame, FocusRingAroundTheButton) {
  toolkit::OffscreenFrame frame;
  frame.focus_ring = 0;
  const Image image = render(quorvane::InstallerApp{}, frame);
  const Rect b = bounds_of<toolkit::Button>();
  const int left = static_cast<int>(std::lround(b.x)), right = static_cast<int>(std::lround(b.x + b.width));
  const int top = static_cast<int>(std::lround(b.y)), bottom = static_cast<int>(std::lround(b.y + b.height));
  const int mid_x = (left + right) / 2, mid_y = (top + bottom) / 2;
  const Rgb ring{230, 230, 230};
  struct Side {
    const char* name;
    int x, y, dx, dy;  // the button's last pixel on that side, and the way out
  } sides[] = {{"left", left, mid_y, -1, 0}, {"right", right - 1, mid_y, 1, 0},
               {"top", mid_x, top, 0, -1}, {"bottom", mid_x, bottom - 1, 0, 1}};
  for (const auto& s : sides) {
    SCOPED_TRACE(s.name);
    EXPECT_TRUE(near(image.rgb(s.x, s.y), strong_primary));
    const Rgb expected[] = {background, background, ring, ring, background};
    for (int step = 1; step <= 5; ++step)
      EXPECT_TRUE(near(image.rgb(s.x + s.dx * step, s.y + s.dy * step), expected[step - 1])) << step << " out";
  }
  // Without the ring the frame is the one a mouse user has always seen.
  const Image plain = render(quorvane::InstallerApp{});
  const Image unfocused = render(quorvane::InstallerApp{}, toolkit::OffscreenFrame{});
  EXPECT_TRUE(plain.rgba == unfocused.rgba);
  EXPECT_TRUE(near(plain.rgb(left - 3, mid_y), background));
}

TEST_F(Frame, ProgressBarFillsItsShare) {
  struct Case {
    const char* progress;
    int filled;  // pixels of the 400
  } cases[] = {{"37.5", 150}, {"0.0", 0}, {"150.0", 400}, {"-3.0", 0}, {"nan", 0}, {"inf", 400}, {"garbage", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.progress);
    quorvane::InstallerApp state;
    state.is_downloading = true;
    state.progress = c.progress;
    const Image image = render(state);
    const Rect bar = bounds_of<toolkit::ProgressBar>();
    EXPECT_EQ(bar.width, 400);
    EXPECT_EQ(bar.height, 30);
    EXPECT_FLOAT_EQ(bar.x + bar.width / 2, 512);
    const int x0 = static_cast<int>(bar.x);
    const int y = static_cast<int>(bar.y + bar.height / 2);
    // Away from the rounded corners: the fill's last pixel and the track's first.
    if (c.filled > 0) {
      EXPECT_TRUE(near(image.rgb(x0 + 3, y), primary));
      EXPECT_TRUE(near(image.rgb(x0 + c.filled - 1, y), primary));
    }
    if (c.filled < 400) {
      EXPECT_TRUE(near(image.rgb(x0 + c.filled, y), strong_background));
      EXPECT_TRUE(near(image.rgb(x0 + 396, y), strong_background));
    }
    EXPECT_TRUE(near(image.rgb(x0 - 2, y), background));
    EXPECT_TRUE(near(image.rgb(x0 + 402, y), background));
    EXPECT_GT(ink_in(image, text_bounds("Latest Version Downloading")).pixels, 50);
  }
}

// The height of a text's ink at an em size, from the face's own outlines of its
// characters (the ASCII ones: the bullet lies within them): the highest top to
// the lowest bottom.
float outline_height(const stbtt_fontinfo& face, const std::string& text, float size) {
  int top = INT_MIN, bottom = INT_MAX;
  for (const unsigned char c : text) {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (c < 0x80 && c != ' ' && stbtt_GetCodepointBox(&face, c, &x0, &y0, &x1, &y1)) {
      top = std::max(top, y1);
      bottom = std::min(bottom, y0);
    }
  }
  return static_cast<float>(top - bottom) * stbtt_ScaleForMappingEmToPixels(&face, size);
}

// The rows of a box that hold ink: from the first to the last.
int ink_rows(const Image& image, Rect r) {
  int first = -1, last = -1;
  for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.height); ++y)
    for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width); ++x) {
      const Rgb p = image.rgb(x, y);
      if (std::abs(p[0] - background[0]) + std::abs(p[1] - background[1]) + std::abs(p[2] - background[2]) > 24) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  return first < 0 ? 0 : last - first + 1;
}

// Text sizes are em sizes in pixels: each text's ink is as tall as the face's
// outlines of its characters at its size (a pixel more or less for the edges'
// partial pixels), not merely in proportion to the others.
TEST_F(Frame, TextsAreDrawnAtTheirSizesInPixels) {
  const auto face_file = toolkit::make_system_font_lookup()->sans_serif();
  ASSERT_TRUE(face_file);
  std::ifstream in(face_file->path, std::ios::binary);
  const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  stbtt_fontinfo face{};
  ASSERT_TRUE(stbtt_InitFont(&face, data.data(), stbtt_GetFontOffsetForIndex(data.data(), face_file->index)));

  struct Case {
    const char* prefix;
    float size;
    bool downloading;
  } cases[] = {
      {"Quorvane", 40, false},
      {"Latest Available Version: ", 14, false},
      {"Available Modules:", 20, false},
      {"\u2022 Real-time Game Analytics", 16, false},
      {"Support: ", 14, false},
      {"Latest Version Downloading...", 22, true},
      {"0.0% Complete", 18, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    quorvane::InstallerApp state;
    state.is_downloading = c.downloading;
    const Image image = render(state);
    std::string content;
    for (const auto& node : canvas_->layout().nodes)
      if (const auto* text = std::get_if<toolkit::Text>(&node.element->node))
        if (text->content.rfind(c.prefix, 0) == 0) content = text->content;
    const int rows = ink_rows(image, text_bounds(c.prefix));
    const float outlines = outline_height(face, content, c.size);
    EXPECT_GE(rows, outlines - 1) << "outlines " << outlines;
    EXPECT_LE(rows, outlines + 2) << "outlines " << outlines;
  }
}

// How far a pixel is from what lies under a shape toward the shape's colour: 0
// nothing of the shape, 1 the shape alone.
double share_of(Rgb pixel, Rgb colour, Rgb under) {
  double along = 0, length = 0;
  for (int i = 0; i < 3; ++i) {
    along += double(pixel[i] - under[i]) * (colour[i] - under[i]);
    length += double(colour[i] - under[i]) * (colour[i] - under[i]);
  }
  return along / length;
}

// Corners rounded with radius 2: the corner pixel itself lies mostly outside the
// quarter circle, the pixels two in along either edge and the one diagonally in are
// fully inside. A square corner fills the corner pixel; a radius of 3 or more leaves
// the pixel two in along an edge partly empty.
TEST_F(Frame, ButtonAndBarCornersHaveRadius2) {
  quorvane::InstallerApp idle;
  quorvane::InstallerApp empty_bar;
  empty_bar.is_downloading = true;
  quorvane::InstallerApp full_bar = empty_bar;
  full_bar.progress = "100.0";
  struct Case {
    const char* name;
    const quorvane::InstallerApp& state;
    bool button;
    Rgb colour;
    const quorvane::InstallerApp* drawn_over;  // the fill lies on the track; the rest on the background
  } cases[] = {{"button", idle, true, strong_primary, nullptr},
               {"bar track", empty_bar, false, strong_background, nullptr},
               {"bar fill", full_bar, false, primary, &empty_bar}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Image> under = c.drawn_over ? std::optional(render(*c.drawn_over)) : std::nullopt;
    const Image image = render(c.state);
    const Rect r = c.button ? bounds_of<toolkit::Button>() : bounds_of<toolkit::ProgressBar>();
    const int left = static_cast<int>(std::lround(r.x)), right = static_cast<int>(std::lround(r.x + r.width)) - 1;
    const int top = static_cast<int>(std::lround(r.y)), bottom = static_cast<int>(std::lround(r.y + r.height)) - 1;
    struct Corner {
      const char* name;
      int x, y, in_x, in_y;
    } corners[] = {{"top left", left, top, 1, 1},
                   {"top right", right, top, -1, 1},
                   {"bottom left", left, bottom, 1, -1},
                   {"bottom right", right, bottom, -1, -1}};
    for (const auto& k : corners) {
      SCOPED_TRACE(k.name);
      const double corner =
          share_of(image.rgb(k.x, k.y), c.colour, under ? under->rgb(k.x, k.y) : background);
      EXPECT_GT(corner, 0.02);
      EXPECT_LT(corner, 0.5);
      EXPECT_TRUE(near(image.rgb(k.x + 2 * k.in_x, k.y), c.colour));
      EXPECT_TRUE(near(image.rgb(k.x, k.y + 2 * k.in_y), c.colour));
      EXPECT_TRUE(near(image.rgb(k.x + k.in_x, k.y + k.in_y), c.colour));
      EXPECT_TRUE(near(image.rgb(k.x - k.in_x, k.y), background));
    }
  }
}

TEST_F(Frame, ScaledByTheMonitorScale) {
  const Image plain = render(quorvane::InstallerApp{});
  const int plain_title_ink = ink_in(plain, text_bounds("Quorvane")).pixels;
  toolkit::OffscreenFrame frame;
  frame.pixel_width = 2048;
  frame.pixel_height = 1536;
  frame.scale = 2;
  const Image image = render(quorvane::InstallerApp{}, frame);
  // The layout stays in logical pixels; the picture is twice as large.
  const Rect button = bounds_of<toolkit::Button>();
  const Rect title = text_bounds("Quorvane");
  EXPECT_FLOAT_EQ(title.y, 20);
  EXPECT_TRUE(near(image.rgb(static_cast<int>(button.x * 2) + 6, static_cast<int>((button.y + button.height / 2) * 2)),
                   strong_primary));
  EXPECT_TRUE(near(image.rgb(static_cast<int>(button.x * 2) - 3, static_cast<int>((button.y + button.height / 2) * 2)),
                   background));
  const Ink ink = ink_in(image, {title.x * 2, title.y * 2, title.width * 2, title.height * 2});
  // Glyphs drawn at twice the size: about four times the ink.
  EXPECT_GT(ink.pixels, 3 * plain_title_ink);
  EXPECT_LT(ink.pixels, 5 * plain_title_ink);
}

// Whatever the version text holds, it is drawn on the version line's one line and
// every other pixel of the window is the one a plain version gives (within the
// step of rounding a rebuilt atlas may bring): the title, the rule, the module
// list, the button and the footer do not move by a pixel.
TEST_F(Frame, AnyVersionTextDrawsOneLineAndMovesNoOtherPixel) {
  quorvane::InstallerApp plain_state;
  plain_state.version_text = quorvane::ui::testing::plain_version;
  const Image plain = render(plain_state);
  const Rect plain_box = text_bounds("Latest Available");
  for (const auto& version : quorvane::ui::testing::hostile_versions()) {
    SCOPED_TRACE(version.name);
    quorvane::InstallerApp state;
    state.version_text = version.text;
    const Image image = render(state);
    const Rect box = text_bounds("Latest Available");
    EXPECT_EQ(box.y, plain_box.y);
    EXPECT_EQ(box.height, plain_box.height);
    EXPECT_LE(box.x + box.width, 1024 - 20);
    EXPECT_GT(ink_in(image, box).pixels, 100);
    EXPECT_TRUE(near(ink_in(image, box).brightest, {179, 179, 179}));
    const int line_top = static_cast<int>(box.y), line_bottom = static_cast<int>(std::ceil(box.y + box.height));
    int differing_outside = 0;
    for (int y = 0; y < image.height; ++y) {
      if (y >= line_top && y < line_bottom) continue;
      for (int x = 0; x < image.width; ++x)
        if (!near(image.rgb(x, y), plain.rgb(x, y))) ++differing_outside;
    }
    EXPECT_EQ(differing_outside, 0);
    if (const char* folder = std::getenv("QUORVANE_SCREENSHOTS")) {
      const std::string name = std::string(folder) + "/version " + version.name + ".ppm";
      save_ppm(image, name);
    }
  }
}

// The fonts for a character are looked up once, when it is first shown, and only
// for what the line can show: a version text holding all of the Basic Multilingual
// Plane asks the system about a few hundred characters, not 65,000, and later
// frames ask nothing.
TEST_F(Frame, FontFallbackIsLookedUpOncePerCharacterShown) {
  class Counting final : public toolkit::FontLookup {
   public:
    explicit Counting(std::unique_ptr<toolkit::FontLookup> system) : system_(std::move(system)) {}
    std::optional<toolkit::FontFace> sans_serif() override { return system_->sans_serif(); }
    bool sans_serif_covers(char32_t c) override {
      ++*asked;
      return system_->sans_serif_covers(c);
    }
    std::optional<toolkit::FontFace> fallback_for(char32_t c) override {
      ++*asked;
      return system_->fallback_for(c);
    }
    std::shared_ptr<int> asked = std::make_shared<int>(0);

   private:
    std::unique_ptr<toolkit::FontLookup> system_;
  };
  auto lookup = std::make_unique<Counting>(toolkit::make_system_font_lookup());
  const std::shared_ptr<int> asked = lookup->asked;
  toolkit::OffscreenCanvas canvas(
      std::make_unique<toolkit::SoftCanvas>(std::make_unique<toolkit::Renderer>(std::move(lookup), 16)));
  quorvane::InstallerApp state;
  state.version_text = quorvane::ui::testing::basic_multilingual_plane();
  const toolkit::Element tree = quorvane::ui::view_for_year(state, 2031).root;
  (void)canvas.render(tree, toolkit::Theme::dark(), {});
  const int first_frame = *asked;
  EXPECT_GT(first_frame, 0);
  EXPECT_LT(first_frame, 600);
  for (int frame = 0; frame < 3; ++frame) (void)canvas.render(tree, toolkit::Theme::dark(), {});
  EXPECT_EQ(*asked, first_frame) << "later frames ask the system nothing";
  // A wider window shows more of the text: only its new characters are asked about.
  toolkit::OffscreenFrame wide;
  wide.pixel_width = 3840;
  (void)canvas.render(tree, toolkit::Theme::dark(), wide);
  EXPECT_GT(*asked, first_frame);
  EXPECT_LT(*asked, 1200);
}

TEST_F(Frame, GlyphsForEveryCharacterShown) {
  quorvane::InstallerApp state;
  // What a server might send: accents, Cyrillic, CJK (from a fallback face), and
  // a character beyond the Basic Multilingual Plane (mathematical bold A).
  state.version_text = "2.0 \u00e9\u00df \u041f\u0440\u0438\u0432\u0435\u0442 \u65e5\u672c \U0001D400";
  const Image image = render(state);
  const auto& fonts = canvas_->fonts();
  for (char32_t c : {U'\u2022', U'Q', U'&', U'|', U'.', U'@', U'+', U'\u00e9', U'\u00df', U'\u041f', U'\u65e5',
                     U'\U0001D400'})
    for (float size : {14.0f, 16.0f, 20.0f, 40.0f}) {
      SCOPED_TRACE(static_cast<unsigned>(c));
      EXPECT_TRUE(testsupport::has_glyph(fonts, c, size));
    }
  // Drawn where the layout says, in the version line's grey.
  EXPECT_TRUE(near(ink_in(image, text_bounds("Latest Available")).brightest, {179, 179, 179}));
}

TEST_F(Frame, CharacterBeyondTheBasicPlaneIsItsOwnGlyph) {
  // The same line with the character and with the replacement character must differ.
  quorvane::InstallerApp with_character, with_replacement;
  with_character.version_text = "\U0001D400";
  with_replacement.version_text = "\uFFFD";
  const Image a = render(with_character);
  const Rect box = text_bounds("Latest Available");
  const Image b = render(with_replacement);
  int differing = 0;
  for (int y = static_cast<int>(box.y); y < static_cast<int>(box.y + box.height); ++y)
    for (int x = static_cast<int>(box.x); x < static_cast<int>(box.x + box.width); ++x)
      if (a.rgb(x, y) != b.rgb(x, y)) ++differing;
  EXPECT_GT(differing, 20);
}

}  // namespace

// Fonts got ready ahead of the first frame (as the window does on another thread
// while it is made) change no pixel of any frame: not when the first frame shows
// the tree they were made for, nor another text, nor another scale.
TEST(FirstFrame, FontsReadyAheadDrawTheSamePixels) {
  struct Case {
    const char* name;
    float ahead_scale, drawn_scale;
    const char* version;  // of the tree drawn; the tree got ready for has none
  } cases[] = {{"the tree got ready for", 1, 1, nullptr},
               {"the same at scale 2", 2, 2, nullptr},
               {"a version with characters beyond the atlas's own", 1, 1, "9.9.9 \xce\xb2 \xe4\xb8\xad \xf0\x9f\x99\x82"},
               {"another scale than got ready for", 1, 1.5f, nullptr}};
  const toolkit::Element expected = quorvane::ui::view_for_year(quorvane::InstallerApp{}, 2031).root;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quorvane::InstallerApp state;
    if (c.version) state.version_text = c.version;
    const toolkit::Element drawn = quorvane::ui::view_for_year(state, 2031).root;
    toolkit::SoftCanvas plain(std::make_unique<toolkit::Renderer>(toolkit::make_system_font_lookup(), 16));
    auto renderer = std::make_unique<toolkit::Renderer>(toolkit::make_system_font_lookup(), 16);
    renderer->prepare_ahead(expected, c.ahead_scale);
    toolkit::SoftCanvas ahead(std::move(renderer));
    const int width = static_cast<int>(1024 * c.drawn_scale), height = static_cast<int>(768 * c.drawn_scale);
    const toolkit::PixelFrame& want = plain.draw(drawn, toolkit::Theme::dark(), width, height, c.drawn_scale, {});
    const toolkit::PixelFrame& got = ahead.draw(drawn, toolkit::Theme::dark(), width, height, c.drawn_scale, {});
    ASSERT_EQ(got.pixels.size(), want.pixels.size());
    EXPECT_TRUE(got.pixels == want.pixels);
    EXPECT_EQ(ahead.renderer().fonts().scale(), c.drawn_scale);
  }
}
