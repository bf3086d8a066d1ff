/*
 * Implements what widgets share: the tree, the link to the window, and default drawing, hit
 * testing, focus order and animation deadlines, found by walking the children. The host pointer
 * decides how a call behaves: inside a window, changes are made under its mutex and mark it for
 * redraw; outside one, lock() returns an empty lock and there is nothing to mark. adopt() and
 * attach() pass the pointer down a subtree, and forget() makes the window drop its plain links to
 * a widget that leaves.
 */
#include "toolkit/widget/widget.hpp"

#include <algorithm>

#include "toolkit/widget/widget_host.hpp"

namespace trellis {

Widget::~Widget() {
  // Children go first so that each of them leaves the window while its parent exists.
  children_.clear();
  // A widget detached beforehand finds no host here and has no links left to drop.
  if (WidgetHost* h = host()) {
    std::lock_guard guard(h->mutex());
    h->forget(this);
  }
}

void Widget::arrange(Rect r, const LayoutContext&) {
  rect_ = r;
}

void Widget::paint(DisplayList& out, const Theme& theme) const {
  paint_children(out, theme);
}

void Widget::paint_children(DisplayList& out, const Theme& theme) const {
  for (const auto& c : children_) {
    if (c->visible_) c->paint(out, theme);
  }
}

void Widget::set_visible(bool visible) {
  auto guard = lock();
  if (visible_ == visible) return;
  visible_ = visible;
  if (WidgetHost* h = host()) {
    // A widget that is hidden cannot keep the focus or the pointer.
    if (!visible) {
      // The focus may sit on a descendant, so the walk climbs from it; meeting this widget means
      // the hidden subtree holds the focus.
      for (Widget* w = h->focused_widget(); w; w = w->parent_) {
        if (w == this) {
          h->focus_widget(nullptr);
          break;
        }
      }
    }
    h->mark_dirty();
  }
}

bool Widget::visible() const {
  auto guard = lock();
  return visible_;
}

bool Widget::shown() const {
  auto guard = lock();
  for (const Widget* w = this; w; w = w->parent_) {
    if (!w->visible_) return false;
  }
  return true;
}

void Widget::refresh() {
  if (WidgetHost* h = host()) h->mark_dirty();
}

bool Widget::has_focus() const {
  WidgetHost* h = host();
  if (!h) return false;
  std::lock_guard guard(h->mutex());
  return h->focused_widget() == this;
}

bool Widget::focus_visible() const {
  WidgetHost* h = host();
  if (!h) return false;
  std::lock_guard guard(h->mutex());
  return h->focused_widget() == this && h->window_active() && h->keyboard_in_use();
}

void Widget::paint_focus_ring(DisplayList& out, const Theme& theme, Rect r, float radius) const {
  if (!focus_visible()) return;
  const ThemeSizes& s = theme.sizes;
  // With a gap of 2 and a width of 2, an outline of 100 by 30 gives a ring of 108 by 38, and the
  // corner radius grows by the same 4.
  const float out_by = s.focus_gap + s.focus_width;
  const Rect ring{r.x - out_by, r.y - out_by, r.w + 2 * out_by, r.h + 2 * out_by};
  // The focus colour is half transparent: over the foreground colour it is a darker
  // accent in the light variant and a lighter one in the dark, clear of the window's
  // colours for every primary colour.
  out.stroke_rect(ring, theme.colors.foreground, s.focus_width, radius + out_by);
  out.stroke_rect(ring, theme.focus, s.focus_width, radius + out_by);
}

void Widget::grab_focus() {
  WidgetHost* h = host();
  if (!h) return;
  std::lock_guard guard(h->mutex());
  if (accepts_focus() && shown()) h->focus_widget(this);
}

void Widget::reveal() {
  if (parent_) parent_->reveal_child_rect(rect_);
}

void Widget::reveal_child_rect(Rect r) {
  if (parent_) parent_->reveal_child_rect(r);
}

Widget* Widget::hit_test(Point p) {
  if (!visible_ || !rect_.contains(p)) return nullptr;
  // paint_children() draws first to last, so later children lie on top, and searching backwards
  // finds the one that is seen.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    if (Widget* hit = (*it)->hit_test(p)) return hit;
  }
  return this;
}

void Widget::collect_focus_chain(std::vector<Widget*>& out) {
  // Returning here leaves out the whole subtree, so a visible child of a hidden widget is not
  // reached by Tab.
  if (!visible_) return;
  if (accepts_focus()) out.push_back(this);
  for (const auto& c : children_) c->collect_focus_chain(out);
}

std::optional<Widget::Clock::time_point> Widget::next_frame_due(
    Clock::time_point last_frame) const {
  std::optional<Clock::time_point> due;
  for (const auto& c : children_) {
    if (!c->visible_) continue;
    if (auto d = c->next_frame_due(last_frame); d && (!due || *d < *due)) due = d;
  }
  return due;
}

void Widget::attach(WidgetHost* h) {
  WidgetHost* old = host();
  // The old window drops its links while the widget still points to it. Attaching to the same
  // window again leaves focus and hover alone.
  if (old && old != h) old->forget(this);
  host_.store(h, std::memory_order_release);
  for (const auto& c : children_) c->attach(h);
}

Widget& Widget::adopt(std::unique_ptr<Widget> child) {
  auto guard = lock();
  Widget& w = *child;
  w.parent_ = this;
  // Attaching covers the child's whole subtree, so a tree built outside a window joins it in one
  // call.
  w.attach(host());
  children_.push_back(std::move(child));
  if (WidgetHost* h = host()) h->mark_dirty();
  return w;
}

std::unique_lock<std::recursive_mutex> Widget::lock() const {
  // The mutex is recursive, so a setter can be called by code that already holds the lock, such as
  // an input method.
  if (WidgetHost* h = host()) return std::unique_lock(h->mutex());
  return {};
}

bool Widget::hovered() const {
  // Unlike has_focus() this takes no lock, so the caller must already hold the window's.
  WidgetHost* h = host();
  return h && h->hovered_widget() == this;
}

void Widget::defer(std::function<void()> handler) const {
  if (!handler) return;
  if (WidgetHost* h = host()) {
    h->defer(std::move(handler));
  } else {
    handler();
  }
}

Widget::Clock::time_point Widget::frame_time() const {
  if (WidgetHost* h = host()) return h->frame_time();
  return Clock::now();
}

Widget::Clock::time_point Widget::clock_now() const {
  if (WidgetHost* h = host()) return h->now();
  return Clock::now();
}

}  // namespace trellis
