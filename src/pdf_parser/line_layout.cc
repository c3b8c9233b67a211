// Line grouping of positioned words: first by shared baseline, then each
// group of smaller words whose middle lies inside a larger line's box joins
// that line (raised or lowered small print: superscripts, subscripts).
#include "pdf_parser/line_layout.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zelvane::pdf_parser::internal {
namespace {

// Where the baseline lies in a word's box, as a share of the box's height
// from its bottom. The descent of text fonts is a fifth to a quarter of the
// box (Helvetica 0.22, DejaVu Sans 0.20, a font without metrics 0.27), so two
// sizes of one font on one baseline come out a fraction of a point apart.
constexpr double kDescentShare = 0.22;

double finite_or_zero(double value) { return std::isfinite(value) ? value : 0; }

struct Box {
  double left;
  double top;
  double height;
  double baseline() const { return top + height * (1 - kDescentShare); }
  double middle() const { return top + height / 2; }
  bool holds(double y) const { return top <= y && y <= top + height; }
};

// Words sharing a baseline. `host` is the group it was merged into, if any.
struct Group {
  std::vector<size_t> words;
  size_t tallest = 0;
  size_t host = SIZE_MAX;
};

std::vector<Group> group_by_baseline(const std::vector<Box>& boxes) {
  std::vector<size_t> order(boxes.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return boxes[a].baseline() < boxes[b].baseline(); });
  std::vector<Group> groups;
  double previous = 0;
  for (size_t word : order) {
    const double baseline = boxes[word].baseline();
    if (groups.empty() || baseline - previous > kBaselineJitter) groups.push_back({{}, word});
    Group& group = groups.back();
    group.words.push_back(word);
    if (boxes[word].height > boxes[group.tallest].height) group.tallest = word;
    previous = baseline;
  }
  return groups;
}

// Merges each group whose middle lies inside the box of a group at least as
// tall into the nearest such group, smallest groups first. Groups are in
// baseline order, so the candidates lie within the tallest box's height of
// the middle on either side.
void merge_small_print(const std::vector<Box>& boxes, std::vector<Group>& groups) {
  double max_height = 0;
  for (const Box& box : boxes) max_height = std::max(max_height, box.height);
  std::vector<size_t> by_height(groups.size());
  std::iota(by_height.begin(), by_height.end(), 0);
  std::stable_sort(by_height.begin(), by_height.end(), [&](size_t a, size_t b) {
    return boxes[groups[a].tallest].height < boxes[groups[b].tallest].height;
  });
  for (size_t index : by_height) {
    const Box& own = boxes[groups[index].tallest];
    const double middle = own.middle();
    size_t best = SIZE_MAX;
    double best_distance = 0;
    auto consider = [&](size_t other) {
      const Box& box = boxes[groups[other].tallest];
      if (groups[other].host != SIZE_MAX || box.height < own.height || !box.holds(middle)) return;
      const double distance = std::abs(box.middle() - middle);
      if (best == SIZE_MAX || distance < best_distance) {
        best = other;
        best_distance = distance;
      }
    };
    for (size_t other = index; other-- > 0;) {
      if (boxes[groups[other].tallest].baseline() < middle - max_height) break;
      consider(other);
    }
    for (size_t other = index + 1; other < groups.size(); ++other) {
      if (boxes[groups[other].tallest].baseline() > middle + max_height) break;
      consider(other);
    }
    groups[index].host = best;
  }
}

size_t root_of(const std::vector<Group>& groups, size_t index) {
  while (groups[index].host != SIZE_MAX) index = groups[index].host;
  return index;
}

}  // namespace

std::string layout_lines(const std::vector<PositionedWord>& words) {
  std::vector<Box> boxes;
  boxes.reserve(words.size());
  for (const PositionedWord& word : words) {
    boxes.push_back({finite_or_zero(word.left), finite_or_zero(word.top),
                     std::max(0.0, finite_or_zero(word.height))});
  }
  std::vector<Group> groups = group_by_baseline(boxes);
  merge_small_print(boxes, groups);

  std::vector<std::vector<size_t>> lines(groups.size());
  for (size_t index = 0; index < groups.size(); ++index) {
    std::vector<size_t>& line = lines[root_of(groups, index)];
    line.insert(line.end(), groups[index].words.begin(), groups[index].words.end());
  }
  std::string text;
  for (std::vector<size_t>& line : lines) {
    if (line.empty()) continue;
    std::stable_sort(line.begin(), line.end(),
                     [&](size_t a, size_t b) { return boxes[a].left < boxes[b].left; });
    if (!text.empty()) text += '\n';
    for (size_t i = 0; i < line.size(); ++i) {
      if (i > 0) text += ' ';
      text += words[line[i]].text;
    }
  }
  return text;
}

}  // namespace zelvane::pdf_parser::internal
