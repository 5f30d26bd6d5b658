// The text a download percentage travels as: written by the download stream, read
// back and shown by the screen.
#pragma once

#include <string>

namespace quorvane::base {

// One digit after the decimal point, rounded to the nearest tenth, no sign for
// positive numbers and no percent sign ("33.3", "100.0", "-3.0"); "inf" and "-inf"
// for the infinities and "NaN" for not-a-number. The same in every locale.
[[nodiscard]] std::string percentage_text(float percentage);

}  // namespace quorvane::base
