#pragma once
// A line of text. By default it has the theme's text size and foreground colour and
// stands at the left of its rectangle, centred top to bottom; it may have a size and
// a colour of its own and be centred sideways too. What it takes from the theme it
// takes each time it is measured or drawn. Never takes the focus.

#include <optional>
#include <string>

#include "toolkit/widget/widget.hpp"

namespace trellis {

class Label : public Widget {
 public:
  struct Look {
    std::optional<float> size;                // in units; none: the theme's text size
    std::optional<Color> color;               // none: the theme's foreground colour
    bool centred = false;                     // centred sideways as well
    TextWeight weight = TextWeight::Regular;  // Heading for the title of a page or group
    // The baseline where a line as tall as the rectangle has it, rather than centred:
    // labels of different sizes in rectangles of one height share a baseline.
    bool shared_baseline = false;
  };

  explicit Label(std::string text = {});
  Label(std::string text, Look look);

  void set_text(std::string text);
  std::string text() const;
  // A text size of its own, in units (a negative size counts as zero); nullopt
  // follows the theme's.
  void set_text_size(std::optional<float> size);
  std::optional<float> text_size() const;
  void set_color(std::optional<Color> color);

  Size min_size(const LayoutContext& ctx) const override;
  void arrange(Rect r, const LayoutContext& ctx) override;
  void paint(DisplayList& out, const Theme& theme) const override;
  // A label named by its text, which it offers as read-only text too, with where
  // each character shows.
  void describe(AccessibleInfo& out) const override;

 private:
  float size_in(const Theme& theme) const { return look_.size.value_or(theme.sizes.text); }

  std::string text_;
  Look look_;
  Point origin_;
  // Where the text was laid out last (for assistive technology): the text it was
  // laid out for, its caret stops and its line's box.
  std::string laid_out_;
  CaretStops stops_;
  Rect line_;
};

}  // namespace trellis
