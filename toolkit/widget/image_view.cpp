/*
 * Shows a picture scaled into the widget's rectangle by fit_rect(), which is worked out anew at
 * each paint, so a new picture or rectangle needs no stored geometry.
 */
#include "toolkit/widget/image_view.hpp"

#include <algorithm>

namespace trellis {

Rect fit_rect(Rect box, int image_width, int image_height) {
  // Keeps the divisions below from dividing by zero; the result is an empty rectangle at the box's
  // centre.
  if (image_width <= 0 || image_height <= 0 || box.empty())
    return {box.x + box.w / 2, box.y + box.h / 2, 0, 0};
  // The tighter side decides: 200 by 100 in a 100 by 100 box scales by 0.5 to 100 by 50, placed 25
  // down.
  const float scale = std::min(box.w / float(image_width), box.h / float(image_height));
  const float w = image_width * scale, h = image_height * scale;
  return {box.x + (box.w - w) / 2, box.y + (box.h - h) / 2, w, h};
}

ImageView::ImageView(std::shared_ptr<const Image> image) : image_(std::move(image)) {}

void ImageView::set_image(std::shared_ptr<const Image> image) {
  update(image_, std::move(image));
}

std::shared_ptr<const Image> ImageView::image() const {
  return read(image_);
}

void ImageView::set_min_size(Size min) {
  update(min_, min);
}

Size ImageView::min_size(const LayoutContext&) const {
  if (min_) return *min_;
  if (image_) return {float(image_->width), float(image_->height)};
  return {};
}

void ImageView::paint(DisplayList& out, const Theme&) const {
  if (!image_) return;
  out.image(fit_rect(rect(), image_->width, image_->height), image_);
}

void ImageView::describe(AccessibleInfo& out) const {
  out.role = AccessibleRole::Image;
}

}  // namespace trellis
