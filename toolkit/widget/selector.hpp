#pragma once
// A drop-down selector: a field showing the chosen option, or a placeholder in the
// theme's disabled colour while none is chosen, that opens a list of the options laid
// over the window.
//
// Keyboard (while focused): Space or Return opens the list; in the open list Up/Down
// (and Home/End) move the highlight, Return chooses, Escape closes without a change.
// Pointer: a press on the field opens the list; a release on an option chooses it; a
// press outside the list closes it. Choosing an option other than the current one
// runs the change handler on the window's worker.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/widget/callback.hpp"
#include "toolkit/widget/widget.hpp"

namespace trellis {

class Selector : public Widget {
 public:
  using ChangeHandler = std::function<void(int index, const std::string& option)>;

  explicit Selector(std::vector<std::string> options = {},
                    std::string placeholder = "(Select one)");

  void set_options(std::vector<std::string> options);
  std::vector<std::string> options() const;
  // Chooses an option without running the change handler; nullopt or an index out
  // of range clears the choice.
  void set_selected(std::optional<int> index);
  // Chooses the option equal to `text`, byte for byte; clears the choice when none
  // is. Returns whether one was found.
  bool select_text(const std::string& text);
  std::optional<int> selected() const;
  void set_on_change(ChangeHandler handler);
  bool is_open() const;
  // The highlighted option of the open list.
  std::optional<int> highlighted() const;

  Size min_size(const LayoutContext& ctx) const override;
  void arrange(Rect r, const LayoutContext& ctx) override;
  void paint(DisplayList& out, const Theme& theme) const override;
  bool accepts_focus() const override { return true; }
  bool on_key(const KeyEvent& e) override;
  bool on_pointer(const PointerEvent& e) override;
  void on_focus_lost() override;
  void on_popup_dismissed() override;
  // A combo box named by what it shows, offering its options as items (each where its
  // row shows while the list is open); its action "press" opens the list (or closes
  // the open one), and choosing an item is choosing that option.
  void describe(AccessibleInfo& out) const override;
  bool handle_accessible(const AccessibleRequest& request) override;

 private:
  class List;
  void open();
  void close();
  void choose(int index);

  std::vector<std::string> options_;
  std::string placeholder_;
  std::optional<int> selected_;
  int highlight_ = 0;
  bool open_ = false;
  const List* list_ = nullptr;  // the open list, which the window owns
  Callback<int, const std::string&> on_change_;
  Point text_origin_;
  Rect arrow_rect_;
};

}  // namespace trellis
