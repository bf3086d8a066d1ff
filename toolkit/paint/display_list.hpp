#pragma once
// What widgets paint into: a small flat list of drawing commands in toolkit units.
// Clipping is applied when a command is added: every command carries the clip
// rectangle in force at that moment. Widgets never call GL; a back end (OpenGL for
// windows, raster for pictures and tests) draws the list.

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "toolkit/paint/color.hpp"
#include "toolkit/paint/geometry.hpp"
#include "toolkit/paint/image.hpp"
#include "toolkit/text/text_measure.hpp"

namespace trellis {

// A filled rectangle, optionally with rounded corners.
struct FillRectCmd {
  Rect rect;
  Color color;
  float radius = 0;
  friend bool operator==(const FillRectCmd&, const FillRectCmd&) = default;
};

// The outline of a rectangle, `width` units wide, drawn inside `rect`.
struct StrokeRectCmd {
  Rect rect;
  Color color;
  float width = 1;
  float radius = 0;
  friend bool operator==(const StrokeRectCmd&, const StrokeRectCmd&) = default;
};

// A run of UTF-8 text on one line. `origin` is the top-left corner of the line box;
// the baseline lies at origin.y + the font's ascent for `size`.
struct TextCmd {
  Point origin;
  std::string text;
  float size = 14;  // text size in units
  Color color;
  TextWeight weight = TextWeight::Regular;
  friend bool operator==(const TextCmd&, const TextCmd&) = default;
};

// An icon glyph (Material Icons code point) drawn to fill the square `rect`.
struct IconCmd {
  Rect rect;
  char32_t codepoint = 0;
  Color color;
  friend bool operator==(const IconCmd&, const IconCmd&) = default;
};

// A picture scaled into `rect` (the caller keeps proportions).
struct ImageCmd {
  Rect rect;
  std::shared_ptr<const Image> image;
  friend bool operator==(const ImageCmd&, const ImageCmd&) = default;
};

using DrawOp = std::variant<FillRectCmd, StrokeRectCmd, TextCmd, IconCmd, ImageCmd>;

struct DrawCommand {
  DrawOp op;
  Rect clip;  // in units; nothing outside it is drawn
  friend bool operator==(const DrawCommand&, const DrawCommand&) = default;
};

class DisplayList {
 public:
  // `bounds` is the whole drawing area in units; it is the outermost clip.
  explicit DisplayList(Size bounds = {1e9f, 1e9f});

  void fill_rect(Rect r, Color c, float radius = 0);
  void stroke_rect(Rect r, Color c, float width = 1, float radius = 0);
  void text(Point origin, std::string text, float size, Color c,
            TextWeight weight = TextWeight::Regular);
  void icon(Rect r, char32_t codepoint, Color c);
  void image(Rect r, std::shared_ptr<const Image> img);

  // Clip stack: push intersects with the current clip.
  void push_clip(Rect r);
  void pop_clip();

  const std::vector<DrawCommand>& commands() const { return commands_; }
  Size bounds() const { return bounds_; }
  void clear();

 private:
  void add(DrawOp op, const Rect& extent);

  Size bounds_;
  std::vector<Rect> clips_;
  std::vector<DrawCommand> commands_;
};

}  // namespace trellis
