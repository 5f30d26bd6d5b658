// The built-in dark theme: its base palette and the shades derived from it.
#pragma once

#include "toolkit/color.hpp"

namespace toolkit {

struct Palette {
  Color background, text, primary, success, danger;
};

struct Theme {
  Palette palette;

  static Theme dark();
  friend bool operator==(const Theme& a, const Theme& b) {
    return a.palette.background == b.palette.background && a.palette.text == b.palette.text &&
           a.palette.primary == b.palette.primary && a.palette.success == b.palette.success &&
           a.palette.danger == b.palette.danger;
  }
};

}  // namespace toolkit
