#pragma once
// Shows an RGBA picture scaled to fit the widget with its proportions kept, centred.
// Its minimum size is the picture's size in units until one is set.

#include <memory>
#include <optional>

#include "toolkit/paint/image.hpp"
#include "toolkit/widget/widget.hpp"

namespace trellis {

// The largest rectangle of the picture's proportions that fits `box`, centred in it.
Rect fit_rect(Rect box, int image_width, int image_height);

class ImageView : public Widget {
 public:
  explicit ImageView(std::shared_ptr<const Image> image = {});

  void set_image(std::shared_ptr<const Image> image);
  std::shared_ptr<const Image> image() const;
  void set_min_size(Size min);

  Size min_size(const LayoutContext& ctx) const override;
  void paint(DisplayList& out, const Theme& theme) const override;
  // An image; its name is the one the program gives.
  void describe(AccessibleInfo& out) const override;

 private:
  std::shared_ptr<const Image> image_;
  std::optional<Size> min_;
};

}  // namespace trellis
