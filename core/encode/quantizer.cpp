// quantizer.cpp: Wu's colour quantizer with k-means refinement, nearest
// colour search and Floyd-Steinberg error diffusion (see quantizer.h).
#include "quantizer.h"

#include <algorithm>

namespace gifanim {

namespace {

// The histogram: 64 cells per component (the top 6 bits), with a zero
// plane in front along each axis for the cumulative sums, so 65 x 65 x 65.
// (Wu's paper has 32; the finer cells keep smooth gradients apart, which
// 32 merge into too few boxes.)
constexpr int cell_bits = 6;
constexpr int side = (1 << cell_bits) + 1;
constexpr int cells = side * side * side;
constexpr int refinement_rounds = 8;
// The refinement works on the picture's own colours when it has at most
// this many, else on the occupied cells' mean colours.
constexpr std::size_t max_refined_colours = 1 << 16;

constexpr int cell(int r, int g, int b) noexcept { return (r * side + g) * side + b; }

// The moments of a set of pixels: count, component sums, and the sum of
// squared components.
struct moments {
  std::vector<std::int64_t> w, r, g, b;
  std::vector<double> sq;
  moments() : w(cells), r(cells), g(cells), b(cells), sq(cells) {}
};

// A box of histogram cells: r0 < r <= r1, g0 < g <= g1, b0 < b <= b1.
struct box {
  int r0, r1, g0, g1, b0, b1;
  double error = 0;  // the sum of squared distances of its pixels to their mean
};

template <typename T>
T volume(const box& x, const std::vector<T>& m) noexcept {
  return m[cell(x.r1, x.g1, x.b1)] - m[cell(x.r1, x.g1, x.b0)] - m[cell(x.r1, x.g0, x.b1)] + m[cell(x.r1, x.g0, x.b0)] -
         m[cell(x.r0, x.g1, x.b1)] + m[cell(x.r0, x.g1, x.b0)] + m[cell(x.r0, x.g0, x.b1)] - m[cell(x.r0, x.g0, x.b0)];
}

struct box_sums {
  double w, r, g, b;
};

box_sums sums_of(const box& x, const moments& m) noexcept {
  return {static_cast<double>(volume(x, m.w)), static_cast<double>(volume(x, m.r)),
          static_cast<double>(volume(x, m.g)), static_cast<double>(volume(x, m.b))};
}

double error_of(const box& x, const moments& m) noexcept {
  const box_sums s = sums_of(x, m);
  if (s.w <= 0) return 0;
  return volume(x, m.sq) - (s.r * s.r + s.g * s.g + s.b * s.b) / s.w;
}

// Turns each moment into its cumulative sum over the box from the origin.
template <typename T>
void accumulate(std::vector<T>& m) {
  for (int r = 1; r < side; ++r)
    for (int g = 1; g < side; ++g)
      for (int b = 1; b < side; ++b) m[cell(r, g, b)] += m[cell(r, g, b - 1)];
  for (int r = 1; r < side; ++r)
    for (int b = 1; b < side; ++b)
      for (int g = 1; g < side; ++g) m[cell(r, g, b)] += m[cell(r, g - 1, b)];
  for (int g = 1; g < side; ++g)
    for (int b = 1; b < side; ++b)
      for (int r = 1; r < side; ++r) m[cell(r, g, b)] += m[cell(r - 1, g, b)];
}

// Cuts `whole` in two where the two halves leave the least squared error:
// the cut that makes |sum|^2 / count of the halves largest. False when no
// cut leaves pixels on both sides.
bool cut(box& whole, box& other, const moments& m) {
  const box_sums all = sums_of(whole, m);
  double best = -1;
  int best_axis = -1, best_at = 0;
  for (int axis = 0; axis < 3; ++axis) {
    int* lo = axis == 0 ? &whole.r0 : axis == 1 ? &whole.g0 : &whole.b0;
    int* hi = axis == 0 ? &whole.r1 : axis == 1 ? &whole.g1 : &whole.b1;
    for (int at = *lo + 1; at < *hi; ++at) {
      box lower = whole;
      (axis == 0 ? lower.r1 : axis == 1 ? lower.g1 : lower.b1) = at;
      const box_sums l = sums_of(lower, m);
      const double uw = all.w - l.w;
      if (l.w <= 0 || uw <= 0) continue;
      const double ur = all.r - l.r, ug = all.g - l.g, ub = all.b - l.b;
      const double score = (l.r * l.r + l.g * l.g + l.b * l.b) / l.w + (ur * ur + ug * ug + ub * ub) / uw;
      if (score > best) {
        best = score;
        best_axis = axis;
        best_at = at;
      }
    }
  }
  if (best_axis < 0) return false;
  other = whole;
  switch (best_axis) {
    case 0:
      whole.r1 = other.r0 = best_at;
      break;
    case 1:
      whole.g1 = other.g0 = best_at;
      break;
    default:
      whole.b1 = other.b0 = best_at;
      break;
  }
  whole.error = error_of(whole, m);
  other.error = error_of(other, m);
  return true;
}

// Nearest colour search over a palette ordered by green: from the entry
// whose green is closest, outwards, until the green difference alone
// passes the best distance found.
template <typename Entry>
int search_sorted(const std::vector<Entry>& sorted, int r, int g, int b) noexcept {
  const auto start = std::lower_bound(sorted.begin(), sorted.end(), g,
                                      [](const Entry& e, int value) { return e.g < value; });
  int best = 1 << 30, best_index = sorted.front().index;
  auto consider = [&](const Entry& e) {
    const int dr = r - e.r, dg = g - e.g, db = b - e.b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < best) {
      best = d;
      best_index = e.index;
    }
  };
  auto up = start;
  auto down = start;
  bool going_up = up != sorted.end(), going_down = down != sorted.begin();
  while (going_up || going_down) {
    if (going_up) {
      const int dg = up->g - g;
      if (dg * dg >= best) {
        going_up = false;
      } else {
        consider(*up);
        going_up = ++up != sorted.end();
      }
    }
    if (going_down) {
      const auto e = down - 1;
      const int dg = g - e->g;
      if (dg * dg >= best) {
        going_down = false;
      } else {
        consider(*e);
        going_down = --down != sorted.begin();
      }
    }
  }
  return best_index;
}

struct sorted_entry {
  int g, r, b, index;
};

std::vector<sorted_entry> sort_by_green(const std::vector<gif_colour>& palette) {
  std::vector<sorted_entry> sorted;
  sorted.reserve(palette.size());
  for (std::size_t i = 0; i < palette.size(); ++i) {
    sorted.push_back({palette[i].g, palette[i].r, palette[i].b, static_cast<int>(i)});
  }
  std::sort(sorted.begin(), sorted.end(), [](const sorted_entry& a, const sorted_entry& b) { return a.g < b.g; });
  return sorted;
}

std::uint8_t rounded_mean(double sum, double count) noexcept {
  const double v = sum / count + 0.5;
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

// A colour standing for `w` pixels: the sums of their components.
struct weighted_colour {
  std::int64_t w, r, g, b;
};

// The distinct colours of the picture with their pixel counts; false when
// there are more than max_refined_colours.
bool distinct_colours(const std::uint32_t* keys, std::size_t n, std::vector<weighted_colour>& out) {
  constexpr std::size_t slots = max_refined_colours * 2;
  std::vector<std::uint32_t> slot_key(slots, 0);  // key + 1, 0 for empty
  std::vector<std::int64_t> count(slots, 0);
  std::size_t distinct = 0;
  std::uint32_t last = transparent_key;
  std::size_t last_slot = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t k = keys[i];
    if (k == transparent_key) continue;
    if (k == last) {
      ++count[last_slot];
      continue;
    }
    std::size_t s = (k * 2654435761u) >> 15 & (slots - 1);
    while (slot_key[s] != 0 && slot_key[s] != k + 1) s = (s + 1) & (slots - 1);
    if (slot_key[s] == 0) {
      if (++distinct > max_refined_colours) return false;
      slot_key[s] = k + 1;
    }
    ++count[s];
    last = k;
    last_slot = s;
  }
  for (std::size_t s = 0; s < slots; ++s) {
    if (slot_key[s] == 0) continue;
    const std::uint32_t k = slot_key[s] - 1;
    const std::int64_t w = count[s];
    out.push_back({w, w * (k >> 16 & 0xFF), w * (k >> 8 & 0xFF), w * (k & 0xFF)});
  }
  return true;
}

// Wu's cuts over the histogram of 6-bit cells; `points` receives the
// occupied cells (or, when more than max_refined_colours of them are in
// use, cells of 5 bits a component: at most 32768) for the refinement.
std::vector<gif_colour> cut_histogram(const std::uint32_t* keys, std::size_t n, int max_colours,
                                      std::vector<weighted_colour>& points) {
  moments m;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t k = keys[i];
    if (k == transparent_key) continue;
    const int r = static_cast<int>(k >> 16 & 0xFF), g = static_cast<int>(k >> 8 & 0xFF), b = static_cast<int>(k & 0xFF);
    const int c = cell((r >> (8 - cell_bits)) + 1, (g >> (8 - cell_bits)) + 1, (b >> (8 - cell_bits)) + 1);
    ++m.w[c];
    m.r[c] += r;
    m.g[c] += g;
    m.b[c] += b;
    m.sq[c] += static_cast<double>(r * r + g * g + b * b);
  }
  for (int c = 0; c < cells; ++c) {
    const auto i = static_cast<std::size_t>(c);
    if (m.w[i] > 0) points.push_back({m.w[i], m.r[i], m.g[i], m.b[i]});
  }
  if (points.size() > max_refined_colours) {
    std::vector<weighted_colour> coarse(std::size_t{1} << 15, weighted_colour{0, 0, 0, 0});
    for (int r = 1; r < side; ++r) {
      for (int g = 1; g < side; ++g) {
        for (int b = 1; b < side; ++b) {
          const auto i = static_cast<std::size_t>(cell(r, g, b));
          if (m.w[i] == 0) continue;
          weighted_colour& c = coarse[static_cast<std::size_t>(((r - 1) >> 1) << 10 | ((g - 1) >> 1) << 5 | ((b - 1) >> 1))];
          c.w += m.w[i];
          c.r += m.r[i];
          c.g += m.g[i];
          c.b += m.b[i];
        }
      }
    }
    points.clear();
    for (const weighted_colour& c : coarse)
      if (c.w > 0) points.push_back(c);
  }
  if (points.empty()) return {};

  accumulate(m.w);
  accumulate(m.r);
  accumulate(m.g);
  accumulate(m.b);
  accumulate(m.sq);

  std::vector<box> boxes;
  boxes.reserve(static_cast<std::size_t>(max_colours));
  box all{0, side - 1, 0, side - 1, 0, side - 1};
  all.error = error_of(all, m);
  boxes.push_back(all);
  while (static_cast<int>(boxes.size()) < max_colours) {
    auto worst = std::max_element(boxes.begin(), boxes.end(), [](const box& a, const box& b) { return a.error < b.error; });
    if (worst->error <= 0) break;
    box other{};
    if (!cut(*worst, other, m)) {
      worst->error = 0;  // one cell, or all its pixels on one side of every cut
      continue;
    }
    boxes.push_back(other);
  }

  std::vector<gif_colour> palette;
  for (const box& x : boxes) {
    const box_sums s = sums_of(x, m);
    if (s.w <= 0) continue;
    palette.push_back({rounded_mean(s.r, s.w), rounded_mean(s.g, s.w), rounded_mean(s.b, s.w)});
  }
  return palette;
}

// Wu's cuts made on the picture's own colours instead of histogram cells:
// a box is a run of `colours`, cut along the component and at the place
// that leave the least squared error, found by ordering its colours along
// each component in turn. Exact where cells would merge nearby colours (a
// smooth gradient of a few hundred colours); for pictures of at most
// max_refined_colours colours.
std::vector<gif_colour> cut_colours(std::vector<weighted_colour> colours, int max_colours) {
  struct run {
    std::size_t begin, end;
    double error;
  };
  auto component = [](const weighted_colour& c, int axis) {
    return axis == 0 ? c.r / c.w : axis == 1 ? c.g / c.w : c.b / c.w;  // exact: one colour per entry
  };
  auto error_of_run = [&](std::size_t begin, std::size_t end) {
    double w = 0, r = 0, g = 0, b = 0, sq = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const weighted_colour& c = colours[i];
      const double cw = static_cast<double>(c.w), cr = static_cast<double>(c.r), cg = static_cast<double>(c.g),
                   cb = static_cast<double>(c.b);
      w += cw;
      r += cr;
      g += cg;
      b += cb;
      sq += (cr * cr + cg * cg + cb * cb) / cw;
    }
    return sq - (r * r + g * g + b * b) / w;
  };
  // Cuts `x` in two; false when all its colours are one.
  auto cut_run = [&](run& x, run& other) {
    double best = -1;
    int best_axis = -1;
    std::size_t best_at = 0;
    for (int axis = 0; axis < 3; ++axis) {
      std::sort(colours.begin() + static_cast<long>(x.begin), colours.begin() + static_cast<long>(x.end),
                [&](const weighted_colour& a, const weighted_colour& b) { return component(a, axis) < component(b, axis); });
      double tw = 0, tr = 0, tg = 0, tb = 0;
      for (std::size_t i = x.begin; i < x.end; ++i) {
        tw += static_cast<double>(colours[i].w);
        tr += static_cast<double>(colours[i].r);
        tg += static_cast<double>(colours[i].g);
        tb += static_cast<double>(colours[i].b);
      }
      double lw = 0, lr = 0, lg = 0, lb = 0;
      for (std::size_t i = x.begin; i + 1 < x.end; ++i) {
        lw += static_cast<double>(colours[i].w);
        lr += static_cast<double>(colours[i].r);
        lg += static_cast<double>(colours[i].g);
        lb += static_cast<double>(colours[i].b);
        // Only between colours that differ along this component.
        if (component(colours[i], axis) == component(colours[i + 1], axis)) continue;
        const double uw = tw - lw, ur = tr - lr, ug = tg - lg, ub = tb - lb;
        const double score = (lr * lr + lg * lg + lb * lb) / lw + (ur * ur + ug * ug + ub * ub) / uw;
        if (score > best) {
          best = score;
          best_axis = axis;
          best_at = i + 1;
        }
      }
    }
    if (best_axis < 0) return false;
    std::sort(colours.begin() + static_cast<long>(x.begin), colours.begin() + static_cast<long>(x.end),
              [&](const weighted_colour& a, const weighted_colour& b) {
                return component(a, best_axis) < component(b, best_axis);
              });
    other = {best_at, x.end, error_of_run(best_at, x.end)};
    x = {x.begin, best_at, error_of_run(x.begin, best_at)};
    return true;
  };

  std::vector<run> runs{{0, colours.size(), error_of_run(0, colours.size())}};
  while (static_cast<int>(runs.size()) < max_colours) {
    auto worst = std::max_element(runs.begin(), runs.end(), [](const run& a, const run& b) { return a.error < b.error; });
    if (worst->error <= 0) break;
    run other{};
    if (!cut_run(*worst, other)) {
      worst->error = 0;
      continue;
    }
    runs.push_back(other);
  }
  std::vector<gif_colour> palette;
  for (const run& x : runs) {
    double w = 0, r = 0, g = 0, b = 0;
    for (std::size_t i = x.begin; i < x.end; ++i) {
      w += static_cast<double>(colours[i].w);
      r += static_cast<double>(colours[i].r);
      g += static_cast<double>(colours[i].g);
      b += static_cast<double>(colours[i].b);
    }
    palette.push_back({rounded_mean(r, w), rounded_mean(g, w), rounded_mean(b, w)});
  }
  return palette;
}

// k-means refinement of `palette` towards `points`.
void refine(std::vector<gif_colour>& palette, const std::vector<weighted_colour>& points) {
  std::vector<std::int64_t> sw(palette.size()), sr(palette.size()), sg(palette.size()), sb(palette.size());
  for (int round = 0; round < refinement_rounds; ++round) {
    const std::vector<sorted_entry> sorted = sort_by_green(palette);
    std::fill(sw.begin(), sw.end(), 0);
    std::fill(sr.begin(), sr.end(), 0);
    std::fill(sg.begin(), sg.end(), 0);
    std::fill(sb.begin(), sb.end(), 0);
    for (const weighted_colour& u : points) {
      const double w = static_cast<double>(u.w);
      const int i = search_sorted(sorted, rounded_mean(static_cast<double>(u.r), w), rounded_mean(static_cast<double>(u.g), w),
                                  rounded_mean(static_cast<double>(u.b), w));
      const auto k = static_cast<std::size_t>(i);
      sw[k] += u.w;
      sr[k] += u.r;
      sg[k] += u.g;
      sb[k] += u.b;
    }
    bool moved = false;
    for (std::size_t i = 0; i < palette.size(); ++i) {
      if (sw[i] == 0) continue;
      const double w = static_cast<double>(sw[i]);
      const gif_colour c{rounded_mean(static_cast<double>(sr[i]), w), rounded_mean(static_cast<double>(sg[i]), w),
                         rounded_mean(static_cast<double>(sb[i]), w)};
      if (c.r != palette[i].r || c.g != palette[i].g || c.b != palette[i].b) {
        palette[i] = c;
        moved = true;
      }
    }
    if (!moved) break;
  }
}

}  // namespace

std::vector<gif_colour> make_palette(const std::uint32_t* keys, std::size_t n, int max_colours) {
  max_colours = std::clamp(max_colours, 1, gif_max_colours);
  // The picture's own colours when there are few enough, else the
  // histogram's cells: the cuts' material and the refinement's points.
  std::vector<weighted_colour> points;
  std::vector<gif_colour> palette;
  if (distinct_colours(keys, n, points)) {
    if (points.empty()) return {};
    palette = cut_colours(points, max_colours);
  } else {
    points.clear();
    palette = cut_histogram(keys, n, max_colours, points);
  }
  refine(palette, points);
  return palette;
}

// ------------------------------------------------------------ nearest colour

namespace {
constexpr int cache_bits = 16;
}

nearest_colour::nearest_colour(const std::vector<gif_colour>& palette)
    : cache_keys_(std::size_t{1} << cache_bits, 0), cache_index_(std::size_t{1} << cache_bits, 0) {
  for (const sorted_entry& e : sort_by_green(palette)) by_green_.push_back({e.g, e.r, e.b, e.index});
}

int nearest_colour::search(int r, int g, int b) const noexcept { return search_sorted(by_green_, r, g, b); }

int nearest_colour::find(int r, int g, int b) {
  const std::uint32_t key = colour_key(r, g, b);
  const std::uint32_t slot = ((key * 2654435761u) >> (32 - cache_bits));
  if (cache_keys_[slot] == key + 1) return cache_index_[slot];
  const int index = search(r, g, b);
  cache_keys_[slot] = key + 1;
  cache_index_[slot] = static_cast<std::uint8_t>(index);
  return index;
}

// ------------------------------------------------------------ error diffusion

error_diffusion::error_diffusion(int width)
    : here_(static_cast<std::size_t>(width + 2) * 3), below_(static_cast<std::size_t>(width + 2) * 3) {}

void error_diffusion::next_row() {
  std::swap(here_, below_);
  std::fill(below_.begin(), below_.end(), 0);
  leftward_ = !leftward_;
}

void error_diffusion::skip(int) noexcept {}

int error_diffusion::map(int x, std::uint32_t key, nearest_colour& nearest, const std::vector<gif_colour>& palette) {
  const std::size_t at = static_cast<std::size_t>(x + 1) * 3;
  // Ahead and behind along the present row's direction.
  const std::size_t ahead = leftward_ ? at - 3 : at + 3;
  const std::size_t behind = leftward_ ? at + 3 : at - 3;
  int c[3] = {static_cast<int>(key >> 16 & 0xFF), static_cast<int>(key >> 8 & 0xFF), static_cast<int>(key & 0xFF)};
  for (int k = 0; k < 3; ++k) {
    const int e = here_[at + static_cast<std::size_t>(k)];
    // Sixteenths, rounded half away from zero, and never more than
    // error_limit: an edge's error does not run on into the area beyond it.
    const int add = std::clamp(e >= 0 ? (e + 8) / 16 : -((8 - e) / 16), -error_limit, error_limit);
    c[k] = std::clamp(c[k] + add, 0, 255);
  }
  const int index = nearest.find(c[0], c[1], c[2]);
  const gif_colour& p = palette[static_cast<std::size_t>(index)];
  const int err[3] = {c[0] - p.r, c[1] - p.g, c[2] - p.b};
  for (int k = 0; k < 3; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    const int e = err[k] * error_kept;  // in sixteenths
    here_[ahead + kk] += e * 7 / 16;
    below_[behind + kk] += e * 3 / 16;
    below_[at + kk] += e * 5 / 16;
    below_[ahead + kk] += e / 16;
  }
  return index;
}

}  // namespace gifanim
