// Draws a laid-out element tree into a Dear ImGui draw list with the theme's
// default styles: text, rule, button and progress bar. Knows nothing of the
// graphics API that later submits the list.
#pragma once

#include <imgui.h>


#include "toolkit/element.hpp"
#include "toolkit/font_set.hpp"
#include "toolkit/interaction.hpp"
#include "toolkit/layout.hpp"
#include "toolkit/theme.hpp"

namespace toolkit {

// Radius of the rounded corners of buttons and progress bars, in logical pixels.
inline constexpr float corner_radius = 2;
// The focus ring: this thick, this far outside the button's edge, in logical pixels.
inline constexpr float focus_ring_width = 2;
inline constexpr float focus_ring_gap = 2;

// Paints the tree that `layout` was made from. Sizes are scaled by the font
// set's scale; rectangles are snapped to whole pixels so edges stay sharp.
void paint(const Layout& layout, const Theme& theme, const FontSet& fonts, const InputLook& input,
           float default_text_size, ImDrawList& list);

}  // namespace toolkit
