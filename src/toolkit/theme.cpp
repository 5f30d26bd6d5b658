#include "toolkit/theme.hpp"

namespace toolkit {

Theme Theme::dark() {
  return Theme{Palette{
      Color::from_rgb8(32, 34, 37),
      Color{0.9f, 0.9f, 0.9f, 1.0f},
      Color::from_rgb8(94, 124, 226),
      Color::from_rgb8(18, 102, 79),
      Color::from_rgb8(195, 66, 63),
  }};
}

}  // namespace toolkit
