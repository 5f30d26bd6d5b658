// The download percentage and the text the progress messages carry for it.
#pragma once

#include <cstdint>
#include <string>

namespace quorvane::net {

// received / total × 100 in 32-bit float arithmetic, both counts rounded to float
// first. A total of 0 (no declared length) gives infinity, or NaN when nothing has
// been received either.
[[nodiscard]] float download_percentage(std::uint64_t received, std::uint64_t total);

// One digit after the decimal point, rounded to the nearest tenth, no sign or
// percent sign ("33.3", "100.0"); "inf" and "-inf" for the infinities and "NaN" for
// not-a-number. The same in every locale.
[[nodiscard]] std::string percentage_text(float percentage);

}  // namespace quorvane::net
