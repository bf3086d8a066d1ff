// The text requests a client on the accessibility bus can make of an entry, in any
// order and with any offsets, lengths and positions (the insertion's bytes in a buffer
// of exactly the size sent): nothing reads or writes outside the text, and after each
// request what the entry's object says agrees with what the entry holds.
//
// Input: a byte with the length of the entry's first text, that text, then requests,
// each a byte naming it followed by its arguments (see arg() and bytes()).

#include <atk/atk.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "support/fake_text.hpp"
#include "support/headless_window.hpp"
#include "toolkit/a11y/text_offsets.hpp"
#include "toolkit/a11y/window_mirror.hpp"
#include "toolkit/io/utf8.hpp"
#include "toolkit/widget/entry.hpp"

namespace {

using namespace trellis;

class Face final : public a11y::MirroredWindow {
 public:
  explicit Face(testing::Headless& win) : win_(win) {}
  WindowCore& core() override { return win_.core; }
  std::string title() const override { return "Fuzz"; }
  float scale() const override { return 1.5f; }
  Rect screen_rect() const override { return {10, 20, 600, 150}; }
  bool on_screen() const override { return true; }

 private:
  testing::Headless& win_;
};

// One window for the whole run: starting its worker for every input would be most of
// the time spent. Kept to the end (reachable, so no leak is reported).
struct Fixture {
  Fixture() {
    entry = &win.set(std::make_unique<Entry>(""));
    mirror = std::make_unique<a11y::WindowMirror>(std::make_shared<Face>(win), nullptr, [] {});
    win.core.wait_idle();
    mirror->sync();
  }
  AtkObject* object() { return atk_object_ref_accessible_child(mirror->frame(), 0); }

  testing::Headless win{{400, 100}};
  Entry* entry;
  std::unique_ptr<a11y::WindowMirror> mirror;
};

Fixture& fixture() {
  static Fixture* f = new Fixture;
  return *f;
}

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool done() const { return p_ == end_; }
  uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
  // An offset, length or position: one of the values at the edges, or any four bytes.
  int arg() {
    static constexpr int kEdges[] = {0,           1,           2,         3,      4,       5,
                                     8,           -1,          -2,        -100,   INT_MAX, INT_MIN,
                                     INT_MAX - 1, INT_MIN + 1, 100000000, 1 << 30};
    const uint8_t b = byte();
    if (b < std::size(kEdges)) return kEdges[b];
    if (b < 128) return b - 64;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    int out;
    std::memcpy(&out, &v, sizeof out);
    return out;
  }
  std::string bytes() {
    const size_t n = std::min<size_t>(byte(), size_t(end_ - p_));
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// A string result: freed, and well-formed UTF-8 of at most the text's size.
void check_string(gchar* s, size_t text_size) {
  if (!s) return;
  const size_t n = std::strlen(s);
  if (n > text_size || !is_valid_utf8({s, n})) std::abort();
  g_free(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture& f = fixture();
  Reader in(data, size);
  // The program's own text is one line of well-formed UTF-8; what comes from the bus is
  // what the checks below are about.
  std::string first = to_valid_utf8(in.bytes());
  std::replace_if(
      first.begin(), first.end(), [](char c) { return c == '\n' || c == '\r' || c == '\0'; }, ' ');
  f.entry->set_text(first);
  f.win.core.wait_idle();
  f.mirror->sync();
  AtkObject* o = f.object();
  AtkText* t = ATK_TEXT(o);
  AtkEditableText* e = ATK_EDITABLE_TEXT(o);
  for (int ops = 0; ops < 48 && !in.done(); ++ops) {
    const size_t text_size = f.entry->text().size();
    gint start = 0, end = 0, x = 0, y = 0, w = 0, h = 0;
    const int op = in.byte() % 18;
    switch (op) {
      case 0: {
        // As the bus delivers it: a buffer of the bytes sent and a NUL, nothing more.
        const std::string s = in.bytes();
        std::unique_ptr<char[]> sent(new char[s.size() + 1]);
        std::memcpy(sent.get(), s.data(), s.size());
        sent[s.size()] = '\0';
        const int length = in.arg();
        gint position = in.arg();
        atk_editable_text_insert_text(e, sent.get(), length, &position);
        break;
      }
      case 1: {
        const int a = in.arg();
        atk_editable_text_delete_text(e, a, in.arg());
        break;
      }
      case 2:
        atk_editable_text_set_text_contents(e, in.bytes().c_str());
        break;
      case 3:
        atk_text_set_caret_offset(t, in.arg());
        break;
      case 4: {
        const int n = in.arg(), a = in.arg();
        atk_text_set_selection(t, n, a, in.arg());
        break;
      }
      case 5: {
        const int a = in.arg();
        atk_text_add_selection(t, a, in.arg());
        break;
      }
      case 6:
        atk_text_remove_selection(t, in.arg());
        break;
      case 7: {
        const int a = in.arg();
        check_string(atk_text_get_text(t, a, in.arg()), text_size);
        break;
      }
      case 8:
      case 9:
      case 10: {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        decltype(&atk_text_get_text_at_offset) get[] = {atk_text_get_text_at_offset,
                                                        atk_text_get_text_before_offset,
                                                        atk_text_get_text_after_offset};
        G_GNUC_END_IGNORE_DEPRECATIONS
        const int offset = in.arg();
        const auto boundary = AtkTextBoundary(in.byte() % 7);
        check_string(get[op - 8](t, offset, boundary, &start, &end), text_size);
        break;
      }
      case 11: {
        const int offset = in.arg();
        check_string(atk_text_get_string_at_offset(t, offset, AtkTextGranularity(in.byte() % 5),
                                                   &start, &end),
                     text_size);
        break;
      }
      case 12:
        atk_text_get_character_at_offset(t, in.arg());
        break;
      case 13:
        atk_text_get_character_extents(t, in.arg(), &x, &y, &w, &h, AtkCoordType(in.byte() % 3));
        break;
      case 14: {
        const int px = in.arg(), py = in.arg();
        atk_text_get_offset_at_point(t, px, py, AtkCoordType(in.byte() % 3));
        break;
      }
      case 15:
        check_string(atk_text_get_selection(t, in.arg(), &start, &end), text_size);
        break;
      case 16: {
        const int offset = in.arg();
        atk_attribute_set_free(atk_text_get_run_attributes(t, offset, &start, &end));
        break;
      }
      case 17:
        f.win.core.wait_idle();
        f.mirror->sync();
        break;
    }
    // What the object says is what the entry holds.
    const std::string text = f.entry->text();
    if (!is_valid_utf8(text) || text.find('\n') != std::string::npos) std::abort();
    const gint count = atk_text_get_character_count(t);
    if (size_t(count) != a11y::char_count(text)) std::abort();
    const gint caret = atk_text_get_caret_offset(t);
    if (caret < 0 || caret > count) std::abort();
    gchar* all = atk_text_get_text(t, 0, -1);
    if (!all || text != all) std::abort();
    g_free(all);
  }
  g_object_unref(o);
  return 0;
}
