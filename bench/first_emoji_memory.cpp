// What the first colour emoji costs in resident memory, in this process: a line of
// Latin text drawn through the raster back end, then a CJK character (which starts
// fontconfig and maps an installed font, as any character the embedded fonts lack
// does), then the first emoji (the colour font mapped, its face opened, a strike
// glyph decoded and scaled), a second size of it, and a hundred more emoji. Each
// step's resident memory is read from /proc/self/status after it; the steps before
// the emoji keep fontconfig's own cost out of the emoji's.
//
//   bench_first_emoji_memory
//
// The GL back end adds its colour atlas on the first colour glyph: a 512 × 512 RGBA
// texture (1 MiB, in process memory under a software GL), growing to 2048 × 2048
// (16 MiB) at most; it is not in these figures.

#include <cstdio>
#include <fstream>
#include <string>

#include "toolkit/io/utf8.hpp"
#include "toolkit/paint/display_list.hpp"
#include "toolkit/paint/raster_backend.hpp"
#include "toolkit/text/text_system.hpp"

namespace {

using namespace trellis;

long rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Draws `text` at `size` units and scale 1 into a picture kept for every step, so
// only what the text system and the back end keep shows up as growth.
void draw(Image& picture, const std::string& text, float size) {
  DisplayList list({float(picture.width), float(picture.height)});
  list.text({4, 4}, text, size, rgb(240, 240, 240));
  render_raster(list, 1, TextSystem::shared(), picture);
}

}  // namespace

int main() {
  Image picture(2000, 200, rgb(30, 30, 30));
  long before = rss_kb();
  auto step = [&](const char* name) {
    const long now = rss_kb();
    std::printf("%-46s %8ld KiB  %+7ld KiB\n", name, now, now - before);
    before = now;
  };
  std::printf("%-46s %8s      %s\n", "step", "resident", "growth");
  step("start (picture allocated)");
  draw(picture, "The quick brown fox jumps over the lazy dog", 14);
  step("Latin text drawn (embedded fonts)");
  draw(picture, "\u65E5\u672C", 14);
  step("CJK drawn (fontconfig started, a font mapped)");
  draw(picture, "\U0001F600", 14);
  step("first emoji drawn at 14 px");
  draw(picture, "\U0001F600", 25);
  step("the same emoji at 25 px");
  std::string many;
  for (char32_t cp = 0x1F601; cp < 0x1F601 + 79; ++cp) append_utf8(many, cp);
  for (char32_t cp = 0x1F680; cp < 0x1F680 + 21; ++cp) append_utf8(many, cp);
  draw(picture, many, 14);
  step("100 more emoji at 14 px");
  return 0;
}
