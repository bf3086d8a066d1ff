#include "toolkit/paint/display_list.hpp"

#include <cassert>

namespace trellis {

DisplayList::DisplayList(Size bounds) : bounds_(bounds) {
  clips_.push_back({0, 0, bounds.w, bounds.h});
}

void DisplayList::add(DrawOp op, const Rect& extent) {
  const Rect& clip = clips_.back();
  // Commands that cannot show are dropped here, so back ends see only visible work.
  if (clip.empty() || extent.intersect(clip).empty()) return;
  commands_.push_back({std::move(op), clip});
}

void DisplayList::fill_rect(Rect r, Color c, float radius) {
  if (c.a == 0) return;
  add(FillRectCmd{r, c, radius}, r);
}

void DisplayList::stroke_rect(Rect r, Color c, float width, float radius) {
  if (c.a == 0 || width <= 0) return;
  add(StrokeRectCmd{r, c, width, radius}, r);
}

void DisplayList::text(Point origin, std::string t, float size, Color c, TextWeight weight) {
  if (t.empty() || c.a == 0) return;
  // The exact extent is known only to the back end; the clip decides there.
  commands_.push_back({TextCmd{origin, std::move(t), size, c, weight}, clips_.back()});
  if (clips_.back().empty()) commands_.pop_back();
}

void DisplayList::icon(Rect r, char32_t codepoint, Color c) {
  if (c.a == 0) return;
  add(IconCmd{r, codepoint, c}, r);
}

void DisplayList::image(Rect r, std::shared_ptr<const Image> img) {
  if (!img || img->width == 0 || img->height == 0) return;
  add(ImageCmd{r, std::move(img)}, r);
}

void DisplayList::push_clip(Rect r) {
  clips_.push_back(clips_.back().intersect(r));
}

void DisplayList::pop_clip() {
  assert(clips_.size() > 1);
  if (clips_.size() > 1) clips_.pop_back();
}

void DisplayList::clear() {
  commands_.clear();
  clips_.resize(1);
}

}  // namespace trellis
