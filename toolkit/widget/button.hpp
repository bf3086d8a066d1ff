#pragma once
// A push button with a text, an icon from the icon theme, both, or the icon alone.
//
// Activation: the primary pointer button pressed on the button and released over it
// (a press that began elsewhere and was dragged onto it does not count), or Space
// pressed while it has the keyboard focus (auto-repeat of Space does not activate
// again). The handler runs on the window's worker at once; the tap animation that
// starts with it never delays it.
//
// Layout: with text, three spacing units on each side of the content; icon alone,
// two. The icon stands before the text and the pair is centred.

#include <functional>
#include <optional>
#include <string>

#include "toolkit/widget/callback.hpp"
#include "toolkit/widget/press_tracker.hpp"
#include "toolkit/widget/widget.hpp"

namespace trellis {

class Button : public Widget {
 public:
  enum class Importance { Normal, High };
  using Handler = std::function<void()>;

  // An empty `text` makes an icon-only button; an empty `icon` a text-only one.
  explicit Button(std::string text, std::string icon = {}, Handler on_click = {});

  void set_on_click(Handler handler);
  void set_text(std::string text);
  std::string text() const;
  // By icon theme name; an unknown name is reported and shows no icon.
  void set_icon(const std::string& name);
  // High importance fills the button with the primary colour.
  void set_importance(Importance importance);
  Importance importance() const;

  static constexpr std::chrono::milliseconds kTapDuration{200};

  Size min_size(const LayoutContext& ctx) const override;
  void arrange(Rect r, const LayoutContext& ctx) override;
  void paint(DisplayList& out, const Theme& theme) const override;
  bool accepts_focus() const override { return true; }
  bool on_key(const KeyEvent& e) override;
  bool on_pointer(const PointerEvent& e) override;
  std::optional<Clock::time_point> next_frame_due(Clock::time_point last_frame) const override;
  // A push button with its text as name; its action "click" activates it as Space does.
  void describe(AccessibleInfo& out) const override;
  bool handle_accessible(const AccessibleRequest& request) override;

 private:
  struct Content {
    float width, height, icon, gap, text_width;
  };
  Content measure(const LayoutContext& ctx) const;
  void activate();

  std::string text_;
  std::optional<char32_t> icon_;
  Callback<> on_click_;
  Importance importance_ = Importance::Normal;
  PressTracker press_;
  std::optional<Clock::time_point> tap_start_;
  Rect icon_rect_;
  Point text_origin_;
};

}  // namespace trellis
