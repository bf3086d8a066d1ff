/*
 * Draws a field with the current choice and runs a popup list of the options. open() creates the
 * List, hands its ownership to the window and keeps a plain pointer; close() and
 * on_popup_dismissed() drop that pointer. The list has no state of its own beyond its
 * measurements: it reads the selector's options and shares its highlight, so keys and pointer move
 * the same one. Picks by key, pointer or assistive technology all go through choose(), which
 * closes the list before it records the choice and defers the change handler.
 */
#include "toolkit/widget/selector.hpp"

#include <algorithm>

#include "toolkit/text/icons.hpp"
#include "toolkit/widget/widget_host.hpp"

namespace trellis {

namespace {
constexpr char32_t kArrowFallback = 0xE5C5;  // arrow_drop_down
// Falls back to a fixed code point when the icon lookup has no entry for the name.
char32_t arrow_icon() {
  return icon_codepoint("arrowDropDown").value_or(kArrowFallback);
}
}  // namespace

// The open list: one row per option under the field. It draws and hit-tests from the
// selector's own state; the window owns it while it is open.
class Selector::List final : public Widget {
 public:
  // Holds a reference, so the selector must outlive the list.
  explicit List(Selector& owner) : owner_(owner) {}

  // Text starts 3 pads in and has as much room after it, hence 6. With a line height of 20,
  // spacing 4 and three options, a row is 28 and the list 3 * 28 + 8 = 92 high.
  Size min_size(const LayoutContext& ctx) const override {
    const float pad = ctx.spacing();
    float w = 0;
    for (const auto& o : owner_.options_) w = std::max(w, ctx.text.width(o, ctx.theme.sizes.text));
    return {w + 6 * pad, owner_.options_.size() * row_height(ctx) + 2 * pad};
  }

  // Keeps the measurements, since paint() and on_pointer() get no layout context.
  void arrange(Rect r, const LayoutContext& ctx) override {
    Widget::arrange(r, ctx);
    row_h_ = row_height(ctx);
    pad_ = ctx.spacing();
    line_ = ctx.text.line_metrics(ctx.theme.sizes.text).line_height;
  }

  void paint(DisplayList& out, const Theme& theme) const override {
    const Rect r = rect();
    const ThemeSizes& s = theme.sizes;
    const float radius = s.corner_radius;
    // An even, soft shadow all round: rings of it fading outward.
    const Color shadow = theme.colors.shadow;
    // The layers overlap, so each takes a share of the alpha. At alpha 80 each has 20: the
    // outermost unit gets one layer, the unit next to the list all four.
    const Color layer = shadow.with_alpha(uint8_t(shadow.a / kShadowLayers));
    for (int i = kShadowLayers; i >= 1; --i) out.fill_rect(r.inset(-float(i)), layer, radius + i);
    out.fill_rect(r, theme.colors.menu_background, radius);
    out.push_clip(r);
    for (size_t i = 0; i < owner_.options_.size(); ++i) {
      const Rect row = row_rect(int(i));
      const bool lit = int(i) == owner_.highlight_;
      // The highlighted row is a solid band of the primary colour inside the border.
      if (lit)
        out.fill_rect({row.x + s.separator, row.y, row.w - 2 * s.separator, row.h}, theme.primary);
      out.text({row.x + 3 * pad_, row.y + (row.h - line_) / 2}, owner_.options_[i], s.text,
               lit ? theme.on_primary : theme.colors.foreground);
    }
    out.pop_clip();
    // Stroked last, so the row fills cannot cover the border.
    out.stroke_rect(r, theme.colors.field_border, s.separator, radius);
  }

  bool on_pointer(const PointerEvent& e) override {
    using Kind = PointerEvent::Kind;
    const std::optional<int> row = row_at(e.pos);
    // Off the rows the highlight stays where it was, so Return still has a row to choose.
    if (row && e.kind != Kind::Leave && *row != owner_.highlight_) {
      owner_.highlight_ = *row;
      refresh();
    }
    if (e.kind == Kind::Press) return e.button == PointerButton::Primary;
    // The release alone decides; no earlier press on the list is required.
    if (e.kind == Kind::Release && e.button == PointerButton::Primary && row) {
      owner_.choose(*row);  // closes the list; the window destroys it after this event
      return true;
    }
    return e.kind == Kind::Move;
  }

  Rect row_rect(int i) const { return {rect().x, rect().y + pad_ + i * row_h_, rect().w, row_h_}; }

 private:
  static float row_height(const LayoutContext& ctx) {
    return ctx.text.line_metrics(ctx.theme.sizes.text).line_height + 2 * ctx.spacing();
  }
  // The inverse of row_rect(). The test against the top padding is needed because int() truncates
  // towards zero: with pad 4 and row height 28, a point 2 below the top gives -2 / 28, which would
  // become row 0. The row height is zero until arrange() has run, hence the check before dividing.
  std::optional<int> row_at(Point p) const {
    if (!rect().contains(p) || row_h_ <= 0) return std::nullopt;
    const int i = int((p.y - rect().y - pad_) / row_h_);
    if (p.y < rect().y + pad_ || i < 0 || i >= int(owner_.options_.size())) return std::nullopt;
    return i;
  }

  static constexpr int kShadowLayers = 4;  // one unit each

  Selector& owner_;
  float row_h_ = 0, pad_ = 0, line_ = 0;
};

Selector::Selector(std::vector<std::string> options, std::string placeholder)
    : options_(std::move(options)), placeholder_(std::move(placeholder)) {}

// The list closes first because it draws straight from the options being replaced. The choice is
// kept by index, not by text: index 1 survives a change to two options, index 2 is cleared. The
// change handler does not run.
void Selector::set_options(std::vector<std::string> options) {
  auto guard = lock();
  close();
  options_ = std::move(options);
  if (selected_ && *selected_ >= int(options_.size())) selected_.reset();
  refresh();
}

std::vector<std::string> Selector::options() const {
  return read(options_);
}

void Selector::set_selected(std::optional<int> index) {
  auto guard = lock();
  // paint() and describe() index the options with the choice unchecked, so an index out of range
  // must not be stored.
  if (index && (*index < 0 || *index >= int(options_.size()))) index.reset();
  selected_ = index;
  refresh();
}

// Among equal options the first is chosen. set_selected() locks again under the lock held here, so
// lock() has to allow nesting.
bool Selector::select_text(const std::string& text) {
  auto guard = lock();
  const auto it = std::find(options_.begin(), options_.end(), text);
  set_selected(it == options_.end() ? std::nullopt
                                    : std::optional<int>(int(it - options_.begin())));
  return it != options_.end();
}

std::optional<int> Selector::selected() const {
  return read(selected_);
}

void Selector::set_on_change(ChangeHandler handler) {
  auto guard = lock();
  on_change_.set(std::move(handler));
}

bool Selector::is_open() const {
  return read(open_);
}

std::optional<int> Selector::highlighted() const {
  auto guard = lock();
  // The highlight keeps its last value after the list closes, so it means nothing then.
  if (!open_) return std::nullopt;
  return highlight_;
}

// The widest of the placeholder and the options counts, so a new choice does not change the size.
// With spacing 4, text 80 and icon 20 the width is 12 + 80 + 4 + 20 + 8 = 124. arrange() uses the
// same margins.
Size Selector::min_size(const LayoutContext& ctx) const {
  const ThemeSizes& s = ctx.theme.sizes;
  float text = ctx.text.width(placeholder_, s.text);
  for (const auto& o : options_) text = std::max(text, ctx.text.width(o, s.text));
  const float h = std::max(s.inline_icon, ctx.text.line_metrics(s.text).line_height);
  return {3 * ctx.spacing() + text + ctx.spacing() + s.inline_icon + 2 * ctx.spacing(),
          h + 4 * ctx.spacing()};
}

void Selector::arrange(Rect r, const LayoutContext& ctx) {
  Widget::arrange(r, ctx);
  const ThemeSizes& s = ctx.theme.sizes;
  const float line = ctx.text.line_metrics(s.text).line_height;
  text_origin_ = {r.x + 3 * ctx.spacing(), r.y + (r.h - line) / 2};
  arrow_rect_ = {r.right() - 2 * ctx.spacing() - s.inline_icon, r.y + (r.h - s.inline_icon) / 2,
                 s.inline_icon, s.inline_icon};
}

void Selector::paint(DisplayList& out, const Theme& theme) const {
  const Rect r = rect();
  const float radius = theme.sizes.corner_radius;
  out.fill_rect(r, theme.colors.input_background, radius);
  // Outlined like an entry, so the field shows on a surface of its own colour.
  out.stroke_rect(r, theme.colors.field_border, theme.sizes.separator, radius);
  if (hovered()) out.fill_rect(r, theme.colors.hover, radius);
  // Keeps a long option from running under the arrow; the width stops at zero when the field is
  // narrower than the arrow's place.
  out.push_clip({r.x, r.y, std::max(0.f, arrow_rect_.x - r.x), r.h});
  if (selected_) {
    out.text(text_origin_, options_[size_t(*selected_)], theme.sizes.text, theme.colors.foreground);
  } else {
    out.text(text_origin_, placeholder_, theme.sizes.text, theme.colors.disabled);
  }
  out.pop_clip();
  out.icon(arrow_rect_, arrow_icon(), theme.colors.foreground);
  paint_focus_ring(out, theme, r, radius);
}

// Does nothing when already open, outside a window, or without options; on_key() relies on an open
// list having at least one row.
void Selector::open() {
  WidgetHost* h = host();
  if (open_ || !h || options_.empty()) return;
  highlight_ = selected_.value_or(0);
  open_ = true;
  auto list = std::make_unique<List>(*this);
  // Taken before the move, which leaves the unique_ptr empty.
  list_ = list.get();
  h->open_popup(this, std::move(list));
  refresh();
}

void Selector::close() {
  if (!open_) return;
  // The state is cleared before the window is called, so a nested close() returns at once.
  open_ = false;
  list_ = nullptr;
  if (WidgetHost* h = host()) h->close_popup(this);
  refresh();
}

// Choosing the current option just closes the list, without running the handler.
void Selector::choose(int index) {
  close();
  if (index < 0 || index >= int(options_.size()) || selected_ == index) return;
  selected_ = index;
  refresh();
  defer(on_change_.bind(index, options_[size_t(index)]));
}

bool Selector::on_key(const KeyEvent& e) {
  if (e.action == KeyAction::Release || (e.mods & (ModCtrl | ModAlt | ModSuper))) return false;
  const bool enter = e.key == Key::Enter || e.key == Key::KpEnter;
  if (!open_) {
    // Only a fresh press opens or chooses. Holding Return therefore opens the list, and the
    // repeats that follow are swallowed instead of choosing the highlighted row.
    if ((e.key == Key::Space || enter) && e.action == KeyAction::Press) {
      open();
      return true;
    }
    return false;
  }
  // The highlight stops at the ends rather than wrapping: with three options Down stays at 2.
  const int last = int(options_.size()) - 1;
  switch (e.key) {
    case Key::Up:
      highlight_ = std::max(0, highlight_ - 1);
      break;
    case Key::Down:
      highlight_ = std::min(last, highlight_ + 1);
      break;
    case Key::Home:
    case Key::PageUp:
      highlight_ = 0;
      break;
    case Key::End:
    case Key::PageDown:
      highlight_ = last;
      break;
    case Key::Escape:
      close();
      return true;
    case Key::Enter:
    case Key::KpEnter:
      if (e.action == KeyAction::Press) choose(highlight_);
      return true;
    default:
      return true;  // the open list keeps the keys to itself
  }
  refresh();
  return true;
}

bool Selector::on_pointer(const PointerEvent& e) {
  if (e.button != PointerButton::Primary) return false;
  if (e.kind == PointerEvent::Kind::Press) {
    open();
    return true;
  }
  return e.kind == PointerEvent::Kind::Release;
}

void Selector::on_focus_lost() {
  close();
}

// Clears the same state as close() but does not ask the window to close the popup.
void Selector::on_popup_dismissed() {
  open_ = false;
  list_ = nullptr;
  refresh();
}

void Selector::describe(AccessibleInfo& out) const {
  out.role = AccessibleRole::ComboBox;
  out.name = selected_ ? options_[size_t(*selected_)] : placeholder_;
  out.actions = {"press"};
  out.expanded = open_;
  out.items.reserve(options_.size());
  // The open list's rows once the window has placed it.
  const bool placed = open_ && list_ && !list_->rect().empty();
  if (placed) out.items_rect = list_->rect();
  for (size_t i = 0; i < options_.size(); ++i) {
    out.items.push_back({options_[i], selected_ == int(i), open_ && highlight_ == int(i),
                         placed ? std::optional(list_->row_rect(int(i))) : std::nullopt});
  }
}

bool Selector::handle_accessible(const AccessibleRequest& request) {
  using Kind = AccessibleRequest::Kind;
  // Index 0 is "press", the single action describe() offers.
  if (request.kind == Kind::Action && request.index == 0) {
    if (open_) {
      close();
    } else {
      open();
    }
    return true;
  }
  // Works with the list closed too, as close() then does nothing. Naming the current option also
  // counts as handled.
  if (request.kind == Kind::ChooseItem && request.index >= 0 &&
      request.index < int(options_.size())) {
    choose(request.index);
    return true;
  }
  return false;
}

}  // namespace trellis
