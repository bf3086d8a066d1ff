// The program's eight primary colours in the toolkit's built-in theme, both variants,
// measured from rendered pixels with the WCAG contrast ratio: a focused widget stands
// out from its unfocused look by at least 3:1 wherever its focus ring runs, text on
// the primary fill reads at 4.5:1, and on a button's fill held down or tapped, field
// borders, the highlighted button's edge and the focused underline stand out from
// what surrounds them by 3:1 and the placeholder text reads at 4.5:1. Each kind of widget is tried
// on the window's background and on a card.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "appearance/appearance_settings.hpp"
#include "support/png_writer.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/layout/card.hpp"
#include "toolkit/paint/raster_backend.hpp"
#include "toolkit/text/text_system.hpp"
#include "toolkit/theme/theme.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/entry.hpp"
#include "toolkit/widget/selector.hpp"
#include "toolkit/window/window_core.hpp"

namespace {

using namespace trellis;

// One group of the widget kinds: an ordinary and a highlighted button, an entry and a
// selector showing its placeholder.
struct Group {
  Button* button;
  Button* high;
  Entry* entry;
  Selector* selector;
};

Group add_group(Box& box) {
  auto row = std::make_unique<HBox>();
  Group g{};
  g.button = &row->add(std::make_unique<Button>("Normal"));
  g.high = &row->add(std::make_unique<Button>("Apply"));
  g.high->set_importance(Button::Importance::High);
  box.add(std::move(row));
  g.entry = &box.add(std::make_unique<Entry>("192.168.1.20"));
  g.selector = &box.add(std::make_unique<Selector>(std::vector<std::string>{"dark", "light"}));
  return g;
}

struct Sampler {
  Sampler(const Theme& theme, float pixels_per_unit)
      : core(TextSystem::shared()), scale(pixels_per_unit) {
    auto col = std::make_unique<VBox>();
    on_window = add_group(*col);
    auto card = std::make_unique<Card>("Group");
    auto inner = std::make_unique<VBox>();
    on_card = add_group(*inner);
    card->add(std::move(inner));
    col->add(std::move(card));
    core.set_theme(theme);
    core.set_content(std::move(col));
    // Room below the last selector for its open list.
    const Size min = core.min_size();
    core.set_size({min.w, min.h + 80});
    core.wait_idle();
  }

  Image picture() {
    DisplayList list(core.size());
    core.paint(list);
    const Size s = core.size();
    Image img(int(std::lround(s.w * scale)), int(std::lround(s.h * scale)));
    render_raster(list, scale, TextSystem::shared(), img);
    return img;
  }
  void key(Key k) {
    core.post(KeyEvent{k});
    core.wait_idle();
  }
  void pointer(PointerEvent::Kind kind, Point at) {
    core.post(PointerEvent{kind, at, PointerButton::Primary, ModNone, 1});
    core.wait_idle();
  }

  WindowCore core;
  float scale;
  Group on_window, on_card;
};

struct PixelRange {
  int x0, y0, x1, y1;
};

PixelRange pixels_of(const Rect& r, float scale, const Image& img) {
  return {std::max(0, int(std::floor(r.x * scale))), std::max(0, int(std::floor(r.y * scale))),
          std::min(img.width, int(std::ceil(r.right() * scale))),
          std::min(img.height, int(std::ceil(r.bottom() * scale)))};
}

// The highest contrast of any pixel in `r` against `against`: for text, that of its
// fully covered strokes.
float strongest_against(const Image& img, const Rect& r, float scale, Color against) {
  const PixelRange p = pixels_of(r, scale, img);
  float best = 1;
  for (int y = p.y0; y < p.y1; ++y)
    for (int x = p.x0; x < p.x1; ++x) best = std::max(best, contrast_ratio(img.at(x, y), against));
  return best;
}

// Contrast between the focused and the unfocused picture at one point, in units.
float change_at(const Image& focused, const Image& unfocused, float scale, Point p) {
  const int x = int(p.x * scale), y = int(p.y * scale);
  return contrast_ratio(focused.at(x, y), unfocused.at(x, y));
}

// The lowest contrast between the focused and the unfocused picture along the line
// from `a` to `b` (units), pixel by pixel.
float lowest_change_along(const Image& focused, const Image& unfocused, float scale, Point a,
                          Point b) {
  const int steps = int(std::ceil(std::max(std::abs(b.x - a.x), std::abs(b.y - a.y)) * scale));
  float lowest = 21;
  for (int i = 0; i <= steps; ++i) {
    const float t = steps ? float(i) / steps : 0.f;
    lowest = std::min(lowest, change_at(focused, unfocused, scale,
                                        {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}));
  }
  return lowest;
}

void save(const std::string& name, const Image& img) {
  const std::string path = rendertest::picture_dir() + "/contrast-" + name + ".png";
  rendertest::write_png(path, img);
  ADD_FAILURE() << "picture saved as " << path;
}

TEST(ContrastTest, EveryPrimaryColourInBothVariants) {
  // The lowest figure met for each check over the whole table, printed at the end.
  std::map<std::string, float> lowest;
  auto note = [&](const std::string& what, float ratio) {
    auto [it, fresh] = lowest.emplace(what, ratio);
    if (!fresh) it->second = std::min(it->second, ratio);
  };
  const ThemeSpec& spec = builtin_theme();
  for (Variant variant : {Variant::Dark, Variant::Light}) {
    for (const auto& named : vistrel::kColorTable) {
      for (float scale : {1.f, 1.8f}) {
        const std::string name = std::string(variant == Variant::Light ? "light-" : "dark-") +
                                 std::string(named.name) + (scale == 1.f ? "-1" : "-1.8");
        SCOPED_TRACE(name);
        const Theme theme = resolve_theme(spec, variant, named.color);
        Sampler s(theme, scale);
        const Image unfocused = s.picture();
        const ThemeSizes& z = theme.sizes;
        const float ring_middle = z.focus_gap + z.focus_width / 2;

        // Tab walks the eight widgets in layout order; each is compared with the
        // picture in which nothing had the focus.
        const std::vector<std::pair<const char*, Widget*>> chain = {
            {"button", s.on_window.button}, {"highlighted button", s.on_window.high},
            {"entry", s.on_window.entry},   {"selector", s.on_window.selector},
            {"button", s.on_card.button},   {"highlighted button", s.on_card.high},
            {"entry", s.on_card.entry},     {"selector", s.on_card.selector},
        };
        for (size_t i = 0; i < chain.size(); ++i) {
          const auto& [kind, widget] = chain[i];
          SCOPED_TRACE(std::string(kind) + (i < 4 ? " on the window" : " on the card"));
          s.key(Key::Tab);
          ASSERT_EQ(s.core.focused(), widget);
          const Image focused = s.picture();
          const Rect r = widget->rect();
          // All along the four straight sides of the ring, halfway through its width
          // (the corners round off from the widget's corner radius outward).
          const float m = ring_middle, c = z.corner_radius;
          const std::pair<Point, Point> sides[] = {
              {{r.x + c, r.y - m}, {r.right() - c, r.y - m}},
              {{r.x + c, r.bottom() + m}, {r.right() - c, r.bottom() + m}},
              {{r.x - m, r.y + c}, {r.x - m, r.bottom() - c}},
              {{r.right() + m, r.y + c}, {r.right() + m, r.bottom() - c}},
          };
          for (const auto& [a, b] : sides) {
            const float ratio = lowest_change_along(focused, unfocused, scale, a, b);
            note(std::string("focus ring against the unfocused look (") + kind + ")", ratio);
            EXPECT_GE(ratio, 3.f) << "from " << a.x << "," << a.y << " to " << b.x << "," << b.y;
          }
          if (HasFailure()) return save(name + "-" + std::to_string(i), focused);
        }

        for (const Group* g : {&s.on_window, &s.on_card}) {
          // Text on the primary fill, where either choice of colour can reach 4.5:1.
          const float reachable = std::max(contrast_ratio(rgb(255, 255, 255), theme.primary),
                                           contrast_ratio(rgb(0x10, 0x10, 0x12), theme.primary));
          const Rect high = g->high->rect().inset(z.corner_radius);
          const float on_fill = strongest_against(unfocused, high, scale, theme.primary);
          note("text on the primary fill", on_fill);
          if (reachable >= 4.5f) {
            EXPECT_GE(on_fill, 4.5f) << "highlighted button";
          }

          // The highlighted button's edge against what it stands on, in the middle
          // of its left side.
          {
            const Rect r = g->high->rect();
            const int x = int(std::lround(r.x * scale)), y = int((r.y + r.h / 2) * scale);
            const float edge = contrast_ratio(unfocused.at(x, y), unfocused.at(x - 1, y));
            note("highlighted button's edge against its surroundings", edge);
            EXPECT_GE(edge, 3.f) << "highlighted button's edge";
          }

          // The field borders against what surrounds the fields, at the middle of
          // their left edges.
          for (const Widget* field :
               {static_cast<const Widget*>(g->entry), static_cast<const Widget*>(g->selector)}) {
            const Rect r = field->rect();
            const int x = int(std::lround(r.x * scale)), y = int((r.y + r.h / 2) * scale);
            const float border = contrast_ratio(unfocused.at(x, y), unfocused.at(x - 1, y));
            note("field border against its surroundings", border);
            EXPECT_GE(border, 3.f) << (field == g->entry ? "entry" : "selector");
          }

          // "(Select one)" on the selector's field, left of its arrow.
          const Rect sr = g->selector->rect();
          const Rect prompt{sr.x + 2 * z.padding, sr.y + z.padding,
                            sr.w - 4 * z.padding - z.inline_icon, sr.h - 2 * z.padding};
          const float placeholder =
              strongest_against(unfocused, prompt, scale, theme.colors.input_background);
          note("placeholder text on the field", placeholder);
          EXPECT_GE(placeholder, 4.5f);
        }

        // The focused underline of an entry clicked into (no focus ring then) against
        // the field above it and the window or card below.
        for (const Group* g : {&s.on_window, &s.on_card}) {
          const Rect r = g->entry->rect();
          s.pointer(PointerEvent::Kind::Press, {r.x + r.w / 2, r.y + r.h / 2});
          s.pointer(PointerEvent::Kind::Release, {r.x + r.w / 2, r.y + r.h / 2});
          const Image focused = s.picture();
          const int x = int((r.x + r.w / 2) * scale);
          const int band = int((r.bottom() - z.input_border / 2) * scale);
          const int below = int(std::ceil(r.bottom() * scale));
          const int above = int((r.bottom() - z.input_border) * scale) - 2;
          for (int y : {above, below}) {
            const float ratio = contrast_ratio(focused.at(x, band), focused.at(x, y));
            note("focused underline against what it stands on", ratio);
            EXPECT_GE(ratio, 3.f) << (y == above ? "the field" : "below the field");
          }
          if (HasFailure()) return save(name + "-underline", focused);
        }

        // Buttons held down with the pointer (hovered and pressed) and tapped with
        // the keyboard (the flash at its start): text on the fill at 4.5:1.
        for (const Group* g : {&s.on_window, &s.on_card}) {
          for (Button* b : {g->button, g->high}) {
            const Rect r = b->rect();
            const bool high = b == g->high;
            const Rect inside = r.inset(z.corner_radius);
            const auto text_on_fill = [&](const Image& img, const char* state) {
              // The fill at the left end of the button, clear of its edge and text.
              const Color fill =
                  img.at(int((r.x + z.corner_radius) * scale), int((r.y + r.h / 2) * scale));
              const float ratio = strongest_against(img, inside, scale, fill);
              note(std::string("text on a ") + state + " button's fill", ratio);
              EXPECT_GE(ratio, 4.5f) << state << (high ? " highlighted" : "") << " button";
              if (ratio < 4.5f) save(name + "-" + state, img);
            };
            const Point middle{r.x + r.w / 2, r.y + r.h / 2};
            s.pointer(PointerEvent::Kind::Move, middle);
            s.pointer(PointerEvent::Kind::Press, middle);
            text_on_fill(s.picture(), "pressed");
            s.pointer(PointerEvent::Kind::Move, {r.x, -100});
            s.pointer(PointerEvent::Kind::Release, {r.x, -100});
            b->grab_focus();
            s.key(Key::Space);
            text_on_fill(s.picture(), "tapped");
          }
        }
        s.on_card.selector->grab_focus();
        s.core.wait_idle();

        // The open list: its highlighted row is a band of the primary colour whose text
        // reads on it. The selector on the card has the focus; Space opens its list.
        s.key(Key::Space);
        ASSERT_TRUE(s.on_card.selector->is_open());
        const Image open = s.picture();
        const Rect sr = s.on_card.selector->rect();
        const int probe_x = int((sr.x + 2 * z.padding) * scale);
        int band_top = -1, band_bottom = -1;
        for (int y = int(sr.bottom() * scale); y < open.height; ++y) {
          if (open.at(probe_x, y) == theme.primary) {
            if (band_top < 0) band_top = y;
            band_bottom = y + 1;
          }
        }
        ASSERT_GE(band_top, 0) << "no row in the primary colour";
        EXPECT_GE(band_bottom - band_top, int(z.text * scale)) << "a solid row";
        const Rect band{sr.x, band_top / scale, sr.w, (band_bottom - band_top) / scale};
        const float row_text = strongest_against(open, band, scale, theme.primary);
        note("text on the highlighted row", row_text);
        EXPECT_GE(row_text, 4.5f);
        if (HasFailure()) return save(name + "-list", open);
      }
    }
  }
  for (const auto& [what, ratio] : lowest)
    std::printf("lowest %-66s %.2f:1\n", what.c_str(), ratio);
}

}  // namespace
