#pragma once
// Shrinking a picture to fit a size limit, for back ends that cannot take it whole
// (an OpenGL texture has a largest side).

#include "toolkit/paint/image.hpp"

namespace trellis {

// `image` unchanged when neither side exceeds `max_side`; otherwise shrunk by the
// smallest whole factor that makes both sides fit, each pixel the average of the
// block it stands for (weighted by alpha, so transparent pixels lend no colour).
Image reduce_to_fit(const Image& image, int max_side);

}  // namespace trellis
