#include "toolkit/layout/scroll_view.hpp"

#include <algorithm>

namespace trellis {

ScrollView::ScrollView(std::unique_ptr<Widget> child, float inset) : inset_(inset) {
  if (child) adopt(std::move(child));
}

Widget* ScrollView::child() const {
  return children().empty() ? nullptr : children().front().get();
}

Size ScrollView::min_size(const LayoutContext& ctx) const {
  Size s;
  if (Widget* c = child(); c && c->visible()) s = c->min_size(ctx);
  return {s.w + 2 * inset_, s.h + 2 * inset_};
}

Size ScrollView::overflow() const {
  const Rect r = rect();
  return {std::max(0.f, content_.w - r.w), std::max(0.f, content_.h - r.h)};
}

bool ScrollView::clamp_offset() {
  const Size over = overflow();
  const Point before = offset_;
  offset_.x = std::clamp(offset_.x, 0.f, over.w);
  offset_.y = std::clamp(offset_.y, 0.f, over.h);
  return !(offset_.x == before.x && offset_.y == before.y);
}

void ScrollView::arrange(Rect r, const LayoutContext& ctx) {
  Widget::arrange(r, ctx);
  const Size need = min_size(ctx);
  content_ = {std::max(r.w, need.w), std::max(r.h, need.h)};
  clamp_offset();
  if (Widget* c = child()) {
    c->arrange({r.x - offset_.x + inset_, r.y - offset_.y + inset_, content_.w - 2 * inset_,
                content_.h - 2 * inset_},
               ctx);
  }
}

void ScrollView::paint(DisplayList& out, const Theme& theme) const {
  const Rect r = rect();
  out.push_clip(r);
  paint_children(out, theme);
  const Size over = overflow();
  Color bar = theme.colors.foreground;
  bar.a = 0x70;
  if (over.h > 0) {
    const float length = std::max(r.h * r.h / content_.h, std::min(r.h, 16.f));
    const float y = r.y + (r.h - length) * (offset_.y / over.h);
    out.fill_rect({r.right() - kBarWidth - kBarGap, y, kBarWidth, length}, bar, kBarWidth / 2);
  }
  if (over.w > 0) {
    const float length = std::max(r.w * r.w / content_.w, std::min(r.w, 16.f));
    const float x = r.x + (r.w - length) * (offset_.x / over.w);
    out.fill_rect({x, r.bottom() - kBarWidth - kBarGap, length, kBarWidth}, bar, kBarWidth / 2);
  }
  out.pop_clip();
}

bool ScrollView::on_scroll(const ScrollEvent& e) {
  const Size over = overflow();
  if (over.w <= 0 && over.h <= 0) return false;
  float dx = e.dx, dy = e.dy;
  // A plain wheel with Shift held, or over a view that only overflows sideways, scrolls
  // it sideways.
  if (dx == 0 && ((e.mods & ModShift) || over.h <= 0)) std::swap(dx, dy);
  offset_.x -= dx * kWheelStep;
  offset_.y -= dy * kWheelStep;
  clamp_offset();
  refresh();
  return true;
}

Widget* ScrollView::hit_test(Point p) {
  // Nothing of the child outside the view takes the pointer, and the view itself takes
  // none: what lies around the child is as empty as without the view (the wheel over
  // the child's empty parts bubbles up to the view).
  if (!rect().contains(p)) return nullptr;
  Widget* hit = Widget::hit_test(p);
  return hit == this ? nullptr : hit;
}

void ScrollView::reveal_child_rect(Rect r) {
  const Rect view = rect();
  const Point before = offset_;
  // Far enough that the focus ring around it shows too.
  const float room = inset_;
  if (r.bottom() + room > view.bottom()) offset_.y += r.bottom() + room - view.bottom();
  if (r.y - room < view.y) offset_.y -= view.y - (r.y - room);
  if (r.right() + room > view.right()) offset_.x += r.right() + room - view.right();
  if (r.x - room < view.x) offset_.x -= view.x - (r.x - room);
  clamp_offset();
  if (!(offset_.x == before.x && offset_.y == before.y)) refresh();
  // What the view now shows of it, for views further out.
  Widget::reveal_child_rect({r.x - (offset_.x - before.x), r.y - (offset_.y - before.y), r.w, r.h});
}

Point ScrollView::offset() const {
  return read(offset_);
}

void ScrollView::set_inset(float inset) {
  inset_ = inset;
}

}  // namespace trellis
