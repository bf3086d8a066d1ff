/*
 * Turns resource text into a list of name and value pairs, then answers each lookup by scanning
 * that list. parse joins continued lines, drops comments and keeps the pairs in text order, which
 * get relies on to let a later line win. number and boolean convert the text get picks, and give
 * nullopt both when no entry matches and when the text does not convert.
 */
#include "toolkit/io/x_resources.hpp"

#include <cctype>
#include <charconv>
#include <cmath>

namespace trellis {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // '\r' goes from the back too, so text with CRLF line ends leaves none in a value.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The last component of a resource name ("Xft.dpi" -> "dpi", "*dpi" -> "dpi").
std::string_view last_component(std::string_view name) {
  const size_t cut = name.find_last_of(".*");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

// How well an entry's name matches a fully qualified name: 2 exact, 1 a loose
// binding whose components all occur in the name in order, 0 no match.
int match_rank(std::string_view entry, std::string_view name) {
  if (entry == name) return 2;
  if (entry.find('*') == std::string_view::npos) return 0;
  // The walk below can finish before the end of the name, so without this test "*Xft" would match
  // "Xft.dpi".
  if (last_component(entry) != last_component(name)) return 0;
  // Each component of the entry, bound loosely or tightly, must be found in the name
  // from where the previous one matched; "Xft*dpi" and "*dpi" match "Xft.dpi".
  size_t at = 0;
  size_t i = 0;
  while (i < entry.size()) {
    while (i < entry.size() && (entry[i] == '*' || entry[i] == '.')) ++i;
    const size_t end = entry.find_first_of(".*", i);
    const std::string_view part = entry.substr(i, end == std::string_view::npos ? end : end - i);
    if (part.empty()) break;
    bool found = false;
    while (at < name.size()) {
      const size_t next = name.find('.', at);
      const std::string_view comp =
          name.substr(at, next == std::string_view::npos ? next : next - at);
      // Stepping past each compared component uses it once: "*dpi*dpi" does not match "Xft.dpi".
      at = next == std::string_view::npos ? name.size() : next + 1;
      if (comp == part) {
        found = true;
        break;
      }
    }
    if (!found) return 0;
    i = end == std::string_view::npos ? entry.size() : end;
  }
  return 1;
}

}  // namespace

XResources XResources::parse(std::string_view text) {
  XResources out;
  std::string line;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(pos, end - pos);
    pos = end + 1;
    if (!piece.empty() && piece.back() == '\\') {
      piece.remove_suffix(1);
      line.append(piece);
      continue;
    }
    line.append(piece);
    const std::string_view whole = trim(line);
    if (!whole.empty() && whole.front() != '!' && whole.front() != '#') {
      // The first colon splits, so a value may hold more of them: "a: b:c" gives "b:c".
      const size_t colon = whole.find(':');
      if (colon != std::string_view::npos) {
        const std::string_view name = trim(whole.substr(0, colon));
        if (!name.empty())
          out.entries_.emplace_back(std::string(name), std::string(trim(whole.substr(colon + 1))));
      }
    }
    line.clear();
  }
  return out;
}

std::optional<std::string> XResources::get(std::string_view name) const {
  const std::string* best = nullptr;
  int best_rank = 0;
  for (const auto& [entry, value] : entries_) {
    const int rank = match_rank(entry, name);
    // With "*dpi: 96", "Xft.dpi: 120", "*dpi: 144" in that order, "Xft.dpi" gets 120: >= lets a
    // later equal rank win, but rank 1 cannot displace 2.
    if (rank > 0 && rank >= best_rank) {
      best_rank = rank;
      best = &value;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

std::optional<double> XResources::number(std::string_view name) const {
  const auto value = get(name);
  if (!value) return std::nullopt;
  const std::string_view s = trim(*value);
  double out = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The end test rejects "96dpi", where parsing stops at 'd'; isfinite is needed because
  // from_chars also reads "inf" and "nan".
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(out)) return std::nullopt;
  return out;
}

std::optional<bool> XResources::boolean(std::string_view name) const {
  const auto value = get(name);
  if (!value) return std::nullopt;
  std::string s(trim(*value));
  // std::tolower is undefined for negative values other than EOF, hence the cast for bytes above
  // 0x7F.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (s == "true" || s == "on" || s == "yes" || s == "1") return true;
  if (s == "false" || s == "off" || s == "no" || s == "0") return false;
  return std::nullopt;
}

}  // namespace trellis
