#pragma once
// Content with a modal dialog that can be laid over it: while the dialog shows, the
// content is dimmed with the theme's overlay colour and takes no input, the dialog
// sits centred at its minimum size, and the focus walk stays inside the dialog.

#include <memory>

#include "toolkit/widget/widget.hpp"

namespace trellis {

class ModalLayer : public Widget {
 public:
  ModalLayer(std::unique_ptr<Widget> content, std::unique_ptr<Widget> dialog, bool shown = false);

  void set_dialog_shown(bool shown);
  bool dialog_shown() const;
  Widget& content() const { return *children()[0]; }
  Widget& dialog() const { return *children()[1]; }

  Size min_size(const LayoutContext& ctx) const override;
  void arrange(Rect r, const LayoutContext& ctx) override;
  void paint(DisplayList& out, const Theme& theme) const override;
  Widget* hit_test(Point p) override;
  void collect_focus_chain(std::vector<Widget*>& out) override;
};

}  // namespace trellis
