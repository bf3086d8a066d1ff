#pragma once
// The pointer's shape over a widget.

namespace trellis {

enum class PointerShape { Arrow, IBeam };

}  // namespace trellis
