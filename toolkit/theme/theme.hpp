#pragma once
// Themes. A ThemeSpec describes both variants (dark and light) and the sizes; the
// built-in one is designed for readable contrast. A Theme is what widgets paint and
// measure with: one variant's colours, the primary colour and its derived focus and
// selection colours, and the sizes. The Theme is a value handed to paint, never a
// global that widgets reach for.

#include <string>

#include "toolkit/paint/color.hpp"

namespace trellis {

enum class Variant { Dark, Light };

// Colours of one variant. Names match the keys of a user theme file.
struct Palette {
  Color background;        // window background
  Color foreground;        // text and icons
  Color surface;           // card (titled group) background
  Color button;            // ordinary button fill
  Color hover;             // translucent layer over a hovered control
  Color pressed;           // translucent layer over a pressed control / tap animation
  Color input_background;  // text entry and selector field
  Color input_underline;   // entry underline at rest
  Color field_border;      // outline of the entry, the selector and its open list
  Color disabled;          // dimmed text ("(Select one)")
  Color separator;         // thin lines and outlines
  Color menu_background;   // pop-up lists
  Color shadow;            // under pop-ups and overlays
  Color overlay;           // dimmed backdrop behind a modal overlay
};

// Sizes in units. The window scale factor multiplies all of them.
struct ThemeSizes {
  float padding = 4;        // the spacing unit
  float inline_icon = 20;   // icon in a button or label
  float text = 14;          // body text
  float heading_text = 18;  // title of a titled group
  float input_border = 2;   // entry underline
  float separator = 1;
  float corner_radius = 4;
  float focus_width = 2;  // focus ring
  float focus_gap = 1;    // between a widget's edge and its focus ring
  float caret_width = 1;
};

struct ThemeSpec {
  Palette dark;
  Palette light;
  ThemeSizes sizes;
};

// The toolkit's built-in theme.
const ThemeSpec& builtin_theme();

// What paint and measurement see.
struct Theme {
  Variant variant = Variant::Dark;
  Palette colors;
  ThemeSizes sizes;
  Color primary;     // accents, high-importance buttons
  Color focus;       // primary at alpha 127
  Color selection;   // primary at alpha 63
  Color on_primary;  // text and icons drawn on a primary fill
  // The edge of a primary fill or line against the window's background and the cards'
  // surface: the primary colour where it stands out from both by 3:1, else the
  // nearest shade of it that does (darker in the light variant, lighter in the dark).
  Color primary_edge;
};

// Picks the variant's palette and derives focus, selection and on_primary (white or
// near-black, whichever stands out more against the primary colour).
Theme resolve_theme(const ThemeSpec& spec, Variant variant, Color primary);

// Relative luminance of an opaque colour (0 black .. 1 white), as the WCAG define it.
float relative_luminance(Color c);
// The WCAG contrast ratio of two opaque colours, from 1 (none) to 21.
float contrast_ratio(Color a, Color b);
// White or near-black, whichever contrasts more with `fill`: text and marks on it.
Color contrasting_text(Color fill);
// `layer` (a translucent state layer: hover, press) as it is laid over `fill` under
// text of colour `text`: as it is, or in the opposite shade (black for white and the
// other way round, at its opacity) where it would bring the text below 4.5:1 on the
// fill, or nearer to that than the opposite would.
Color state_layer_for(Color layer, Color fill, Color text);
// `over` laid onto the opaque `under` (source over).
Color composite(Color under, Color over);
// The minimum contrast of the toolkit's marks that are not text (edges, lines) against
// what they stand on, and of text against its background.
inline constexpr float kEdgeContrast = 3.f, kTextContrast = 4.5f;

}  // namespace trellis
