#pragma once
// Grapheme clusters: what a reader takes for one character, the steps a caret moves
// by. The one rule, used for the shaper's caret stops and for the stops worked out
// from the text alone.
//
// Every code point starts a new cluster except:
// - a combining mark (general category Mn, Mc or Me), a zero-width joiner or
//   non-joiner, a variation selector, an emoji modifier or an emoji tag character,
//   which belong to the cluster before them;
// - the code point after a zero-width joiner (a joined emoji sequence), unless it is
//   below U+0300 (controls, Latin letters and signs);
// - the second of a pair of regional indicators (a flag: the indicators pair off
//   from the first of a run, so a third starts a new cluster);
// - the LF of a CR LF.
// Nothing joins a line break or another control character, and a cluster ends after
// kMaxClusterCodePoints code points: what follows (only a pile of marks gets there)
// starts clusters of its own, so no cluster, and no shaping of one, grows without
// bound with the text.

#include <cstddef>
#include <string_view>
#include <vector>

namespace trellis {

// More code points than any real character takes (a letter with a few marks, the
// longest joined emoji sequences, which have ten).
constexpr int kMaxClusterCodePoints = 32;

// Feeds the code points of a text one at a time, first to last.
class GraphemeBreaker {
 public:
  // Whether a new cluster starts at `cp`, the text's next code point. The first one
  // always starts a cluster.
  bool starts_cluster(char32_t cp);

 private:
  bool first_ = true;
  char32_t prev_ = 0;
  int regional_run_ = 0;  // regional indicators right before `cp`
  int length_ = 0;        // code points of the cluster so far
};

// Whether `cp` is a combining mark (general category Mn, Mc or Me).
bool is_combining_mark(char32_t cp);

// The cluster boundaries of `utf8` as byte offsets: 0, where each cluster after the
// first starts, and utf8.size() (just {0} for an empty text). Decoded as
// toolkit/io/utf8.hpp decodes: a malformed part counts as one U+FFFD.
std::vector<size_t> grapheme_stops(std::string_view utf8);

}  // namespace trellis
