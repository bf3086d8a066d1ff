/*
 * Stacks a dialog over content and, while the dialog is visible, sends pointer hits and the focus
 * chain to it alone. The content is still arranged and painted beneath, under an overlay.
 */
#include "toolkit/widget/modal_layer.hpp"

#include <algorithm>

#include "toolkit/widget/widget_host.hpp"

namespace trellis {

ModalLayer::ModalLayer(std::unique_ptr<Widget> content, std::unique_ptr<Widget> dialog,
                       bool shown) {
  adopt(std::move(content));
  // Must come before the move below, after which this pointer can't be used; the dialog may not be
  // null.
  dialog->set_visible(shown);
  adopt(std::move(dialog));
}

void ModalLayer::set_dialog_shown(bool shown) {
  auto guard = lock();
  dialog().set_visible(shown);
  WidgetHost* h = host();
  if (!shown || !h) return;
  // The focus may not stay behind the dialog.
  for (Widget* w = h->focused_widget(); w; w = w->parent()) {
    // Climbing from the focused widget meets the content only if the focus is inside it; focus
    // within the dialog is left alone.
    if (w == &content()) {
      h->focus_widget(nullptr);
      break;
    }
  }
}

bool ModalLayer::dialog_shown() const {
  return dialog().visible();
}

Size ModalLayer::min_size(const LayoutContext& ctx) const {
  // The dialog counts even while hidden, so showing it asks for no more room.
  const Size c = content().min_size(ctx), d = dialog().min_size(ctx);
  return {std::max(c.w, d.w), std::max(c.h, d.h)};
}

void ModalLayer::arrange(Rect r, const LayoutContext& ctx) {
  Widget::arrange(r, ctx);
  content().arrange(r, ctx);
  const Size d = dialog().min_size(ctx);
  const float w = std::min(d.w, r.w), h = std::min(d.h, r.h);
  // A 200 by 100 dialog in a 300 by 80 area is cut to 200 by 80 and starts 50 in.
  dialog().arrange({r.x + (r.w - w) / 2, r.y + (r.h - h) / 2, w, h}, ctx);
}

void ModalLayer::paint(DisplayList& out, const Theme& theme) const {
  if (content().visible()) content().paint(out, theme);
  if (!dialog().visible()) return;
  out.fill_rect(rect(), theme.colors.overlay);
  const Rect d = dialog().rect();
  // Painted before the dialog, so only the strips past its right and bottom edges show.
  out.fill_rect({d.x + 2, d.y + 4, d.w, d.h}, theme.colors.shadow, theme.sizes.corner_radius);
  dialog().paint(out, theme);
}

Widget* ModalLayer::hit_test(Point p) {
  if (!dialog().visible()) return Widget::hit_test(p);
  if (!visible() || !rect().contains(p)) return nullptr;
  // The backdrop takes what misses the dialog.
  Widget* hit = dialog().hit_test(p);
  return hit ? hit : this;
}

void ModalLayer::collect_focus_chain(std::vector<Widget*>& out) {
  if (!visible()) return;
  if (dialog().visible()) {
    dialog().collect_focus_chain(out);
  } else {
    content().collect_focus_chain(out);
  }
}

}  // namespace trellis
