#include "toolkit/soft_canvas.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace toolkit {

namespace {

// Positions in 1/256 of a pixel. Edge functions on these are exact, so two triangles
// that share an edge (a rectangle's two halves, a fan's slices) cover each pixel
// along it exactly once, however the edge runs.
constexpr std::int64_t subpixel = 256;

std::int64_t to_fixed(float v) { return static_cast<std::int64_t>(std::lround(static_cast<double>(v) * subpixel)); }

std::int64_t floor_div(std::int64_t a, std::int64_t b) {  // b > 0
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }  // b > 0

struct Vertex {
  std::int64_t x, y;
  float attributes[6];  // red, green, blue, alpha (0 to 1), u, v
};

Vertex vertex_of(const ImDrawVert& v, float offset_x, float offset_y) {
  const ImU32 c = v.col;
  constexpr float unit = 1.0f / 255.0f;
  return {to_fixed(v.pos.x - offset_x),
          to_fixed(v.pos.y - offset_y),
          {static_cast<float>((c >> IM_COL32_R_SHIFT) & 0xFF) * unit, static_cast<float>((c >> IM_COL32_G_SHIFT) & 0xFF) * unit,
           static_cast<float>((c >> IM_COL32_B_SHIFT) & 0xFF) * unit, static_cast<float>((c >> IM_COL32_A_SHIFT) & 0xFF) * unit,
           v.uv.x, v.uv.y}};
}

struct ClipBox {
  int x0, y0, x1, y1;  // pixels [x0, x1) x [y0, y1)
};

// The glyph atlas as a graphics card samples a one-channel texture with linear
// filtering: texel centres at half-integers, the edge texels repeated beyond it.
struct Coverage {
  const unsigned char* texels;
  int width, height;
  ImVec2 white;  // where the atlas holds full coverage: untextured shapes sample it

  [[nodiscard]] float sample(float u, float v) const {
    const float x = u * static_cast<float>(width) - 0.5f, y = v * static_cast<float>(height) - 0.5f;
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    const float fx = x - fx0, fy = y - fy0;
    const int x0 = static_cast<int>(fx0), y0 = static_cast<int>(fy0);
    const auto at = [&](int tx, int ty) {
      tx = std::clamp(tx, 0, width - 1);
      ty = std::clamp(ty, 0, height - 1);
      return static_cast<float>(texels[static_cast<std::size_t>(ty) * static_cast<std::size_t>(width) + static_cast<std::size_t>(tx)]);
    };
    const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
    const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
    return (top + (bottom - top) * fy) * (1.0f / 255.0f);
  }
};

std::uint32_t pack(float r, float g, float b) {
  const auto channel = [](float c) { return static_cast<std::uint32_t>(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return channel(r) << 16 | channel(g) << 8 | channel(b);
}

// Source-alpha over: what the window's frames have always been blended with.
void blend(std::uint32_t& pixel, float r, float g, float b, float a) {
  if (a <= 0) return;
  if (a >= 1) {
    pixel = pack(r, g, b);
    return;
  }
  constexpr float unit = 1.0f / 255.0f;
  const float dr = static_cast<float>(pixel >> 16 & 0xFF) * unit, dg = static_cast<float>(pixel >> 8 & 0xFF) * unit,
              db = static_cast<float>(pixel & 0xFF) * unit;
  pixel = pack(dr + (r - dr) * a, dg + (g - dg) * a, db + (b - db) * a);
}

// Whether pixels exactly on the edge from a to b belong to the triangle: the
// top-left rule of graphics cards, so that of two triangles sharing the edge exactly
// one takes them. The triangle runs clockwise on the screen (rows downwards): a top
// edge runs to the right, a left edge upwards.
bool owns_edge(const Vertex& a, const Vertex& b) {
  const std::int64_t dy = b.y - a.y, dx = b.x - a.x;
  return dy < 0 || (dy == 0 && dx > 0);
}

void draw_triangle(Vertex v0, Vertex v1, Vertex v2, const Coverage& coverage, const ClipBox& clip, PixelTarget frame) {
  std::int64_t area = (v1.x - v0.x) * (v2.y - v0.y) - (v1.y - v0.y) * (v2.x - v0.x);
  if (area == 0) return;
  if (area < 0) {
    std::swap(v1, v2);
    area = -area;
  }
  const Vertex* v[3] = {&v0, &v1, &v2};

  // Each attribute as a plane over pixel centres: value = base + dx * x + dy * y,
  // from the barycentric weights (edge function of the opposite edge / area).
  float base[6], step_x[6], step_y[6];
  {
    const double a = static_cast<double>(area);
    double wx[3], wy[3], w0[3];
    for (int i = 0; i < 3; ++i) {
      const Vertex& p = *v[(i + 1) % 3];
      const Vertex& q = *v[(i + 2) % 3];
      // E(px, py) = (q.x - p.x) * (py - p.y) - (q.y - p.y) * (px - p.x), per whole pixel.
      wx[i] = -static_cast<double>(q.y - p.y) * subpixel / a;
      wy[i] = static_cast<double>(q.x - p.x) * subpixel / a;
      const double centre = subpixel / 2.0;
      w0[i] = (static_cast<double>(q.x - p.x) * (centre - static_cast<double>(p.y)) -
               static_cast<double>(q.y - p.y) * (centre - static_cast<double>(p.x))) /
              a;
    }
    for (int k = 0; k < 6; ++k) {
      double b = 0, sx = 0, sy = 0;
      for (int i = 0; i < 3; ++i) {
        b += w0[i] * v[i]->attributes[k];
        sx += wx[i] * v[i]->attributes[k];
        sy += wy[i] * v[i]->attributes[k];
      }
      base[k] = static_cast<float>(b);
      step_x[k] = static_cast<float>(sx);
      step_y[k] = static_cast<float>(sy);
    }
  }

  const bool flat_colour = step_x[0] == 0 && step_y[0] == 0 && step_x[1] == 0 && step_y[1] == 0 && step_x[2] == 0 &&
                           step_y[2] == 0 && step_x[3] == 0 && step_y[3] == 0;
  bool untextured = true;
  for (const Vertex* p : v) untextured = untextured && p->attributes[4] == coverage.white.x && p->attributes[5] == coverage.white.y;

  const std::int64_t min_y = std::min({v0.y, v1.y, v2.y}), max_y = std::max({v0.y, v1.y, v2.y});
  const std::int64_t min_x = std::min({v0.x, v1.x, v2.x}), max_x = std::max({v0.x, v1.x, v2.x});
  // Pixels whose centres (i + 1/2) lie within the bounds.
  const int row_begin = static_cast<int>(std::max<std::int64_t>(clip.y0, ceil_div(min_y - subpixel / 2, subpixel)));
  const int row_end = static_cast<int>(std::min<std::int64_t>(clip.y1, floor_div(max_y - subpixel / 2, subpixel) + 1));
  const int column_begin = static_cast<int>(std::max<std::int64_t>(clip.x0, ceil_div(min_x - subpixel / 2, subpixel)));
  const int column_end = static_cast<int>(std::min<std::int64_t>(clip.x1, floor_div(max_x - subpixel / 2, subpixel) + 1));
  if (row_begin >= row_end || column_begin >= column_end) return;

  for (int y = row_begin; y < row_end; ++y) {
    const std::int64_t py = static_cast<std::int64_t>(y) * subpixel + subpixel / 2;
    std::int64_t from = column_begin, to = column_end - 1;  // inclusive
    for (int i = 0; i < 3 && from <= to; ++i) {
      const Vertex& p = *v[i];
      const Vertex& q = *v[(i + 1) % 3];
      // E(x) = e0 + k * x at pixel centre x + 1/2; inside when E > 0, or E == 0 on an owned edge.
      const std::int64_t k = -(q.y - p.y) * subpixel;
      const std::int64_t e0 = (q.x - p.x) * (py - p.y) - (q.y - p.y) * (subpixel / 2 - p.x);
      const bool inclusive = owns_edge(p, q);
      if (k == 0) {
        if (e0 < 0 || (e0 == 0 && !inclusive)) from = to + 1;
      } else if (k > 0) {
        from = std::max(from, inclusive ? ceil_div(-e0, k) : floor_div(-e0, k) + 1);
      } else {
        to = std::min(to, inclusive ? floor_div(e0, -k) : ceil_div(e0, -k) - 1);
      }
    }
    if (from > to) continue;
    std::uint32_t* row = frame.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width);
    float at[6];
    for (int k = 0; k < 6; ++k)
      at[k] = base[k] + step_x[k] * static_cast<float>(from) + step_y[k] * static_cast<float>(y);
    if (flat_colour && untextured) {
      const float a = at[3];
      if (a >= 1) {
        std::fill(row + from, row + to + 1, pack(at[0], at[1], at[2]));
      } else {
        for (std::int64_t x = from; x <= to; ++x) blend(row[x], at[0], at[1], at[2], a);
      }
      continue;
    }
    for (std::int64_t x = from; x <= to; ++x) {
      const float alpha = untextured ? at[3] : at[3] * coverage.sample(at[4], at[5]);
      blend(row[x], at[0], at[1], at[2], alpha);
      for (int k = 0; k < 6; ++k) at[k] += step_x[k];
    }
  }
}

}  // namespace

void rasterize(const ImDrawData& data, const ImFontAtlas& atlas, const Color& background, PixelTarget frame) {
  std::fill_n(frame.pixels, static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height),
              pack(background.r, background.g, background.b));
  if (atlas.TexPixelsAlpha8 == nullptr) return;  // nothing was built to draw with
  const Coverage coverage{atlas.TexPixelsAlpha8, atlas.TexWidth, atlas.TexHeight, atlas.TexUvWhitePixel};
  const ImVec2 origin = data.DisplayPos;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList& list = *data.CmdLists[n];
    for (const ImDrawCmd& command : list.CmdBuffer) {
      if (command.UserCallback != nullptr || command.ElemCount == 0) continue;
      // Cut as a scissor rectangle cuts: whole pixels from the rectangle's truncated corner.
      const float left = command.ClipRect.x - origin.x, top = command.ClipRect.y - origin.y;
      const float right = command.ClipRect.z - origin.x, bottom = command.ClipRect.w - origin.y;
      if (right <= left || bottom <= top) continue;
      ClipBox clip{static_cast<int>(left), static_cast<int>(top), 0, 0};
      clip.x1 = clip.x0 + static_cast<int>(right - left);
      clip.y1 = clip.y0 + static_cast<int>(bottom - top);
      clip = {std::max(clip.x0, 0), std::max(clip.y0, 0), std::min(clip.x1, frame.width), std::min(clip.y1, frame.height)};
      if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) continue;
      const ImDrawIdx* indices = list.IdxBuffer.Data + command.IdxOffset;
      const ImDrawVert* vertices = list.VtxBuffer.Data + command.VtxOffset;
      for (unsigned i = 0; i + 2 < command.ElemCount; i += 3)
        draw_triangle(vertex_of(vertices[indices[i]], origin.x, origin.y),
                      vertex_of(vertices[indices[i + 1]], origin.x, origin.y),
                      vertex_of(vertices[indices[i + 2]], origin.x, origin.y), coverage, clip, frame);
    }
  }
}

std::string settings_refusal(const WindowSettings& settings) {
  if (settings.antialiasing) return "the renderer has no multisampling";
  if (settings.transparent) return "the renderer draws opaque windows only";
  return {};
}

SoftCanvas::SoftCanvas(std::unique_ptr<Renderer> renderer) : renderer_(std::move(renderer)) {
  renderer_->make_current();
  // Draw lists may then use more than 65,536 vertices each, as the rasteriser reads
  // each command's vertex offset.
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  ImGui::GetIO().BackendRendererName = "quorvane_soft_canvas";
}

SoftCanvas::~SoftCanvas() {
  renderer_->make_current();
  ImGui::GetIO().BackendRendererName = nullptr;
}

const PixelFrame& SoftCanvas::draw(const Element& root, const Theme& theme, int pixel_width, int pixel_height,
                                   float scale, const InputLook& input) {
  if (frame_.width != pixel_width || frame_.height != pixel_height) {
    frame_.width = pixel_width;
    frame_.height = pixel_height;
    frame_.pixels.assign(static_cast<std::size_t>(pixel_width) * static_cast<std::size_t>(pixel_height), 0);
  }
  draw(root, theme, frame_.target(), scale, input);
  return frame_;
}

void SoftCanvas::draw(const Element& root, const Theme& theme, PixelTarget target, float scale, const InputLook& input) {
  renderer_->make_current();
  // The atlas keeps its one-byte coverage, the only copy of its pixels there is.
  renderer_->prepare(root, scale);
  const ImDrawData* data = renderer_->paint(root, theme, target.width, target.height, input);
  rasterize(*data, renderer_->atlas(), theme.palette.background, target);
}

}  // namespace toolkit
