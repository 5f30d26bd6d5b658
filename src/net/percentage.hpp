// The download percentage: how much of the archive has arrived.
#pragma once

#include <cstdint>

namespace quorvane::net {

// received / total × 100 in 32-bit float arithmetic, both counts rounded to float
// first. A total of 0 (no declared length) gives infinity, or NaN when nothing has
// been received either. base::percentage_text writes it for the progress messages.
[[nodiscard]] float download_percentage(std::uint64_t received, std::uint64_t total);

}  // namespace quorvane::net
