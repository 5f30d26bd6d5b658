// What one frame of the main screen costs while a download reports progress:
// `view` + layout + draw lists (the work the main thread does per batch of
// messages), and, for comparison, the whole frame drawn by the software canvas.
// Goal: view + layout + draw under 1 ms, so a burst of progress messages costs
// nothing visible. Then each version text a server could send to take the version
// line over (line breaks, 1 MiB, 500,000 combining marks, the whole Basic
// Multilingual Plane) beside a plain one, frame by frame in turn: a hostile text
// should cost what a plain one costs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/renderer.hpp"
#include "toolkit/soft_canvas.hpp"
#include "ui/hostile_versions.hpp"
#include "ui/main_screen.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Stats {
  double median_us, p99_us;
};

Stats stats(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

quorvane::InstallerApp downloading(int frame) {
  quorvane::InstallerApp state;
  state.is_downloading = true;
  state.version_text = "2.4.1";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", (frame % 1001) / 10.0);
  state.progress = text;
  return state;
}

// One whole frame of the idle screen with this version text, view included.
double frame_us(toolkit::SoftCanvas& canvas, const std::string& version, const toolkit::Theme& theme) {
  quorvane::InstallerApp state;
  state.version_text = version;
  const auto start = Clock::now();
  const toolkit::Element tree = quorvane::ui::view(state).root;
  canvas.draw(tree, theme, 1920, 1080, 1.0f, {});
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const toolkit::Theme theme = toolkit::Theme::dark();
  constexpr int frames = 5000;
  {
    toolkit::Renderer renderer(toolkit::make_system_font_lookup(), 16);
    renderer.prepare(quorvane::ui::view(downloading(0)).root, 1);  // the first frame builds the atlas
    std::vector<double> samples;
    samples.reserve(frames);
    for (int i = 0; i < frames; ++i) {
      const auto start = Clock::now();
      const toolkit::Element tree = quorvane::ui::view(downloading(i)).root;
      renderer.prepare(tree, 1);
      renderer.paint(tree, theme, 1920, 1080, {});
      samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    const Stats s = stats(samples);
    std::printf("view + layout + draw lists, 1920x1080: median %.1f us, p99 %.1f us over %d frames (goal: < 1000 us; %.0fx under)\n",
                s.median_us, s.p99_us, frames, 1000.0 / s.median_us);
  }

  // The pixels the window then hands to the window system as they are, at the
  // restored size and at a maximized one on a 1080p and a 4K screen.
  toolkit::SoftCanvas canvas(std::make_unique<toolkit::Renderer>(toolkit::make_system_font_lookup(), 16));
  constexpr int whole_frames = 200;
  for (const auto& [width, height] : {std::pair{1024, 768}, std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    std::vector<double> samples;
    for (int i = 0; i < whole_frames; ++i) {
      const auto start = Clock::now();
      const toolkit::Element tree = quorvane::ui::view(downloading(i)).root;
      canvas.draw(tree, theme, width, height, width > 1920 ? 2.0f : 1.0f, {});
      samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    const Stats s = stats(samples);
    std::printf("whole frame drawn by the software canvas, %dx%d: median %.1f us, p99 %.1f us over %d frames\n", width,
                height, s.median_us, s.p99_us, whole_frames);
  }

  // Each hostile text beside the plain one, each with a canvas of its own so that
  // neither rebuilds its atlas for the other; the first frames build them.
  constexpr int pairs = 200;
  for (const auto& hostile : quorvane::ui::testing::hostile_versions()) {
    toolkit::SoftCanvas plain(std::make_unique<toolkit::Renderer>(toolkit::make_system_font_lookup(), 16));
    toolkit::SoftCanvas other(std::make_unique<toolkit::Renderer>(toolkit::make_system_font_lookup(), 16));
    const std::string plain_version = quorvane::ui::testing::plain_version;
    const double first_plain = frame_us(plain, plain_version, theme), first_other = frame_us(other, hostile.text, theme);
    std::vector<double> ours, theirs, ratios;
    for (int i = 0; i < pairs; ++i) {
      theirs.push_back(frame_us(plain, plain_version, theme));
      ours.push_back(frame_us(other, hostile.text, theme));
      ratios.push_back(ours.back() / theirs.back());
    }
    std::printf("frame with %s beside a plain version, 1920x1080: %d pairs, in turn; median %.1f us, plain %.1f us; "
                "hostile/plain %.3f, the median of the pairs (first frames, atlas built: %.0f us, plain %.0f us)\n",
                hostile.name, pairs, median(ours), median(theirs), median(ratios), first_other, first_plain);
  }
}
