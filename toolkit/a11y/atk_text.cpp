// AtkText and AtkEditableText of the ATK objects: reading an entry's text by
// characters, words and lines, where its characters show, and changes that go through
// the entry's own editing.
//
// Every offset, length and position comes from a client on the bus and is checked
// against the text the node holds (and a length against the bytes that were sent);
// the widget checks the byte offsets of a request once more against the text it holds
// when the request runs, which may have changed since.

#include <glib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include "toolkit/a11y/node_object.hpp"
#include "toolkit/a11y/text_offsets.hpp"
#include "toolkit/io/utf8.hpp"

namespace trellis::a11y {

namespace {

gchar* dup(const std::string& s) {
  return g_strndup(s.data(), s.size());
}

// The text's length in characters, as ATK counts them.
gint length_of(const AccessibleText& t) {
  return gint(std::min<size_t>(char_count(t.text), INT_MAX));
}

// A character offset from a client: one of [0, length], or -1 for the end. Anything
// else is out of range.
std::optional<gint> offset_in(const AccessibleText& t, gint offset) {
  const gint n = length_of(t);
  if (offset == -1) return n;
  if (offset < 0 || offset > n) return std::nullopt;
  return offset;
}

gchar* text_get_text(AtkText* text, gint start, gint end) {
  const AccessibleText* t = text_of(text);
  if (!t) return nullptr;
  // As GTK reads it: an end out of range is the end, a start out of range is clamped.
  const gint n = length_of(*t);
  if (end < 0 || end > n) end = n;
  start = std::clamp(start, 0, end);
  return dup(char_substr(t->text, size_t(start), size_t(end)));
}

gunichar text_get_character_at_offset(AtkText* text, gint offset) {
  const AccessibleText* t = text_of(text);
  if (!t || offset < 0) return 0;
  size_t pos = byte_offset(t->text, size_t(offset));
  if (pos >= t->text.size()) return 0;
  return next_code_point(t->text, pos);
}

gint text_get_caret_offset(AtkText* text) {
  const AccessibleText* t = text_of(text);
  return t ? gint(std::min<size_t>(char_offset(t->text, t->cursor), INT_MAX)) : -1;
}

gint text_get_character_count(AtkText* text) {
  const AccessibleText* t = text_of(text);
  return t ? length_of(*t) : 0;
}

gint text_get_n_selections(AtkText* text) {
  const AccessibleText* t = text_of(text);
  return t && t->cursor != t->anchor ? 1 : 0;
}

gchar* text_get_selection(AtkText* text, gint n, gint* start, gint* end) {
  const AccessibleText* t = text_of(text);
  *start = *end = 0;
  if (!t || n != 0 || t->cursor == t->anchor) return nullptr;
  const size_t a = char_offset(t->text, std::min(t->cursor, t->anchor));
  const size_t b = char_offset(t->text, std::max(t->cursor, t->anchor));
  *start = gint(std::min<size_t>(a, INT_MAX));
  *end = gint(std::min<size_t>(b, INT_MAX));
  return dup(char_substr(t->text, a, b));
}

// Puts the selection's anchor at character `anchor` and the cursor at `cursor`;
// fails for an offset out of range.
gboolean select_chars(AtkText* text, gint anchor, gint cursor) {
  const AccessibleText* t = text_of(text);
  if (!t) return FALSE;
  const auto a = offset_in(*t, anchor), c = offset_in(*t, cursor);
  if (!a || !c) return FALSE;
  AccessibleRequest r{.kind = AccessibleRequest::Kind::Select,
                      .from = byte_offset(t->text, size_t(*a)),
                      .to = byte_offset(t->text, size_t(*c))};
  return self(text)->mirror->request(self(text)->key, std::move(r), true);
}

gboolean text_add_selection(AtkText* text, gint start, gint end) {
  return select_chars(text, start, end);
}

gboolean text_set_selection(AtkText* text, gint n, gint start, gint end) {
  return n == 0 && select_chars(text, start, end);
}

gboolean text_remove_selection(AtkText* text, gint n) {
  const AccessibleText* t = text_of(text);
  if (!t || n != 0 || t->cursor == t->anchor) return FALSE;
  const gint caret = text_get_caret_offset(text);
  return select_chars(text, caret, caret);
}

gboolean text_set_caret_offset(AtkText* text, gint offset) {
  return select_chars(text, offset, offset);
}

// The unit of text at, before or after (`where` 0, <0, >0) character `offset`; an
// offset out of range has none.
gchar* text_unit(AtkText* text, gint offset, Unit unit, int where, gint* start, gint* end) {
  const AccessibleText* t = text_of(text);
  *start = *end = 0;
  if (!t || offset < 0 || offset > length_of(*t)) return t ? g_strdup("") : nullptr;
  const size_t at = size_t(offset);
  const auto range = where < 0   ? unit_before(t->text, at, unit)
                     : where > 0 ? unit_after(t->text, at, unit)
                                 : unit_at(t->text, at, unit);
  *start = gint(range.first);
  *end = gint(range.second);
  return dup(char_substr(t->text, range.first, range.second));
}

Unit unit_of(AtkTextBoundary b) {
  switch (b) {
    case ATK_TEXT_BOUNDARY_CHAR:
      return Unit::Char;
    case ATK_TEXT_BOUNDARY_WORD_START:
      return Unit::WordStart;
    case ATK_TEXT_BOUNDARY_WORD_END:
      return Unit::WordEnd;
    default:
      return Unit::Line;  // sentences and lines: an entry holds one of each
  }
}

Unit unit_of(AtkTextGranularity g) {
  switch (g) {
    case ATK_TEXT_GRANULARITY_CHAR:
      return Unit::Char;
    case ATK_TEXT_GRANULARITY_WORD:
      return Unit::WordStart;
    default:
      return Unit::Line;
  }
}

gchar* text_at_offset(AtkText* text, gint offset, AtkTextBoundary b, gint* start, gint* end) {
  return text_unit(text, offset, unit_of(b), 0, start, end);
}

gchar* text_before_offset(AtkText* text, gint offset, AtkTextBoundary b, gint* start, gint* end) {
  return text_unit(text, offset, unit_of(b), -1, start, end);
}

gchar* text_after_offset(AtkText* text, gint offset, AtkTextBoundary b, gint* start, gint* end) {
  return text_unit(text, offset, unit_of(b), 1, start, end);
}

gchar* text_string_at_offset(AtkText* text, gint offset, AtkTextGranularity g, gint* start,
                             gint* end) {
  return text_unit(text, offset, unit_of(g), 0, start, end);
}

AtkAttributeSet* text_get_run_attributes(AtkText* text, gint, gint* start, gint* end) {
  *start = 0;
  *end = text_get_character_count(text);
  return nullptr;
}

AtkAttributeSet* text_get_default_attributes(AtkText*) {
  return nullptr;
}

// Whether the places where the text's characters show came with it whole: a stop
// (a byte offset of the text, in order) with its x each, and a span between each two
// stops or none.
bool has_layout(const AccessibleText& t) {
  if (t.stops.empty() || t.stops.size() != t.stop_x.size()) return false;
  if (!t.spans.empty() && t.spans.size() + 1 != t.stops.size()) return false;
  return std::is_sorted(t.stops.begin(), t.stops.end()) && t.stops.back() <= t.text.size();
}

// The box of the character at `offset`: where it shows on the line (in text of one
// direction, from the cursor's place before it to the one after it); at the end of
// the text, an empty box where the cursor stands; none past the end.
void text_get_character_extents(AtkText* text, gint offset, gint* x, gint* y, gint* w, gint* h,
                                AtkCoordType coords) {
  *x = *y = *w = *h = -1;
  const AccessibleText* t = text_of(text);
  if (!t || !has_layout(*t) || offset < 0 || offset > length_of(*t)) return;
  const size_t byte = byte_offset(t->text, size_t(offset));
  size_t i = 0;
  while (i + 1 < t->stops.size() && t->stops[i + 1] <= byte) ++i;
  float x0 = t->stop_x[i];
  float x1 = i + 1 < t->stops.size() ? t->stop_x[i + 1] : x0;
  if (i + 1 < t->stops.size() && !t->spans.empty()) {
    x0 = t->spans[i].left;
    x1 = t->spans[i].right;
  }
  const Rect box{x0, t->line.y, x1 - x0, t->line.h};
  if (const auto r = self(text)->mirror->place(self(text)->key, box, coords)) {
    *x = r->x;
    *y = r->y;
    *w = r->width;
    *h = r->height;
  }
}

// The character whose box holds the point; -1 off the line.
gint text_get_offset_at_point(AtkText* text, gint x, gint y, AtkCoordType coords) {
  const AccessibleText* t = text_of(text);
  if (!t || !has_layout(*t)) return -1;
  const auto p = self(text)->mirror->to_units(self(text)->key, x, y, coords);
  if (!p || p->y < t->line.y || p->y >= t->line.bottom()) return -1;
  if (!t->spans.empty()) {
    for (size_t i = 0; i < t->spans.size(); ++i) {
      if (p->x >= t->spans[i].left && p->x < t->spans[i].right)
        return gint(char_offset(t->text, t->stops[i]));
    }
    return -1;
  }
  if (p->x < t->stop_x.front() || p->x >= t->stop_x.back()) return -1;
  size_t i = 0;
  while (i + 1 < t->stops.size() && t->stop_x[i + 1] <= p->x) ++i;
  return gint(char_offset(t->text, t->stops[i]));
}

// --- AtkEditableText: every change goes through the entry's own editing --------------

// Replaces characters [from, to) (both in range, from <= to) with `insert`; the caret
// offset after the change, or none when it was not made.
std::optional<gint> edit_chars(AtkEditableText* text, gint from, gint to, std::string insert) {
  const AccessibleText* t = text_of(text);
  if (!t) return std::nullopt;
  AccessibleRequest r{.kind = AccessibleRequest::Kind::Edit,
                      .from = byte_offset(t->text, size_t(from)),
                      .to = byte_offset(t->text, size_t(to)),
                      .text = std::move(insert)};
  // The request syncs the mirror: `t` is not to be used after it.
  if (!self(text)->mirror->request(self(text)->key, std::move(r), true)) return std::nullopt;
  return text_get_caret_offset(ATK_TEXT(text));
}

void editable_set_text_contents(AtkEditableText* text, const gchar* contents) {
  const AccessibleText* t = text_of(text);
  if (!t) return;
  edit_chars(text, 0, length_of(*t), to_valid_utf8(contents ? contents : ""));
}

// `length` bytes of `insert` (all of it when negative, never past its end) at
// character `*position` (the end when out of range, as GTK's entry does); `*position`
// then is just past what went in.
void editable_insert_text(AtkEditableText* text, const gchar* insert, gint length, gint* position) {
  const AccessibleText* t = text_of(text);
  if (!t || !insert || !position) return;
  const size_t bytes = length < 0 ? std::strlen(insert) : strnlen(insert, size_t(length));
  if (bytes == 0) return;
  const gint n = length_of(*t);
  const gint at = *position < 0 || *position > n ? n : *position;
  if (const auto caret = edit_chars(text, at, at, to_valid_utf8({insert, bytes})))
    *position = *caret;
}

// Characters [start, end): an end out of range is the end, a start before the text
// its start, as GTK's entry takes them; nothing when the range is empty.
void editable_delete_text(AtkEditableText* text, gint start, gint end) {
  const AccessibleText* t = text_of(text);
  if (!t) return;
  const gint n = length_of(*t);
  if (end < 0 || end > n) end = n;
  start = std::max(start, 0);
  if (start >= end) return;
  edit_chars(text, start, end, {});
}

}  // namespace

void text_init(gpointer iface, gpointer) {
  auto* i = static_cast<AtkTextIface*>(iface);
  i->get_text = text_get_text;
  i->get_character_at_offset = text_get_character_at_offset;
  i->get_caret_offset = text_get_caret_offset;
  i->get_character_count = text_get_character_count;
  i->get_n_selections = text_get_n_selections;
  i->get_selection = text_get_selection;
  i->add_selection = text_add_selection;
  i->remove_selection = text_remove_selection;
  i->set_selection = text_set_selection;
  i->set_caret_offset = text_set_caret_offset;
  i->get_text_at_offset = text_at_offset;
  i->get_text_before_offset = text_before_offset;
  i->get_text_after_offset = text_after_offset;
  i->get_string_at_offset = text_string_at_offset;
  i->get_run_attributes = text_get_run_attributes;
  i->get_default_attributes = text_get_default_attributes;
  i->get_character_extents = text_get_character_extents;
  i->get_offset_at_point = text_get_offset_at_point;
}

void editable_init(gpointer iface, gpointer) {
  auto* i = static_cast<AtkEditableTextIface*>(iface);
  i->set_text_contents = editable_set_text_contents;
  i->insert_text = editable_insert_text;
  i->delete_text = editable_delete_text;
}

}  // namespace trellis::a11y
