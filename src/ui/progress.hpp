// The download percentage as the screen reads it: the text the download stream
// wrote, read back as a 32-bit float, shown on the bar and in the percentage line.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::ui {

// Decimal notation with an optional sign and exponent, or "inf", "infinity",
// "nan" in any case; no blanks. Anything else reads as 0. Out-of-range numbers
// become infinity or zero, as a float would hold them.
[[nodiscard]] float read_progress_number(std::string_view text);

// The bar's value: limited to 0..100; NaN stays NaN (no filled part).
[[nodiscard]] float progress_bar_value(float progress_number);

// "37.5% Complete", with the number itself (not the limited value): one digit
// after the point, "inf"/"-inf" for infinities, "NaN" for not-a-number.
[[nodiscard]] std::string percentage_line(float progress_number);

}  // namespace quorvane::ui
