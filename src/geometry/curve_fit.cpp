#include "geometry/curve_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <vector>

namespace rellisk {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr size_t kMaxFitPoints = 512;
constexpr int kMaxFunctionSegments = 6;
constexpr int kMaxOutlineSegments = 4;
// Outline fits reweight points left outside the curve this much, pulling it outward.
constexpr double kOutsideWeight = 100;
constexpr int kMaxOutlineSolves = 10;
constexpr size_t kCacheCapacity = 32;

static_assert(sizeof(Vec2) == 2 * sizeof(double), "cache keys are compared as raw bytes");

FittedCurve straightFit(Vec2 first, Vec2 last) {
  FittedCurve fit;
  fit.slope = (last.x - first.x) / std::max(last.y - first.y, 1e-9);
  fit.intercept = first.x - fit.slope * first.y;
  fit.junctionX = last.x;
  fit.junctionY = last.y;
  return fit;
}

struct Line {
  double a = 0;
  double b = 0;
  double at(double y) const { return a + b * y; }
};

// Weighted least-squares line x = a + b·y through points[0 .. count-1]; a row of equal y gets the
// horizontal line through the weighted mean.
Line fitLine(const std::vector<Vec2>& points, size_t count, const std::vector<double>* weights) {
  double sw = 0, sx = 0, sy = 0;
  for (size_t i = 0; i < count; ++i) {
    double w = weights ? (*weights)[i] : 1;
    sw += w;
    sx += w * points[i].x;
    sy += w * points[i].y;
  }
  double mx = sx / sw, my = sy / sw;
  double syy = 0, sxy = 0;
  for (size_t i = 0; i < count; ++i) {
    double w = weights ? (*weights)[i] : 1;
    syy += w * (points[i].y - my) * (points[i].y - my);
    sxy += w * (points[i].y - my) * (points[i].x - mx);
  }
  Line line;
  line.b = syy > 1e-12 * sw ? sxy / syy : 0;
  line.a = mx - line.b * my;
  return line;
}

// Solves the n×n system `a` (row-major) for `rhsCount` right-hand sides stored row-major in `b`
// (n rows of rhsCount), by Gaussian elimination with partial pivoting. False when a pivot is 1e-12 or
// less in size.
bool solve(std::vector<double>& a, std::vector<double>& b, int n, int rhsCount) {
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int r = col + 1; r < n; ++r)
      if (std::fabs(a[r * n + col]) > std::fabs(a[pivot * n + col])) pivot = r;
    if (!(std::fabs(a[pivot * n + col]) > 1e-12)) return false;
    if (pivot != col) {
      for (int k = 0; k < n; ++k) std::swap(a[col * n + k], a[pivot * n + k]);
      for (int k = 0; k < rhsCount; ++k) std::swap(b[col * rhsCount + k], b[pivot * rhsCount + k]);
    }
    for (int r = col + 1; r < n; ++r) {
      double f = a[r * n + col] / a[col * n + col];
      if (f == 0) continue;
      for (int k = col; k < n; ++k) a[r * n + k] -= f * a[col * n + k];
      for (int k = 0; k < rhsCount; ++k) b[r * rhsCount + k] -= f * b[col * rhsCount + k];
    }
  }
  for (int col = n - 1; col >= 0; --col) {
    for (int k = 0; k < rhsCount; ++k) {
      double v = b[col * rhsCount + k];
      for (int j = col + 1; j < n; ++j) v -= a[col * n + j] * b[j * rhsCount + k];
      b[col * rhsCount + k] = v / a[col * n + col];
    }
  }
  return true;
}

// Normalised arc length of points[s .. n-1]: 0 at point s, 1 at the last.
std::vector<double> arcLengths(const std::vector<Vec2>& points, size_t s) {
  std::vector<double> t(points.size() - s, 0);
  for (size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] + distance(points[s + i], points[s + i - 1]);
  double total = std::max(t.back(), 1e-9);
  for (double& v : t) v /= total;
  return t;
}

struct SplitFit {
  double error = kInfinity;
  FittedCurve fit;
};

// Nut and bridge: the curved run is a cubic Hermite spline x(y) whose value at the junction is the
// straight run's, so the curve leaves the line without a step.
SplitFit fitFunction(const std::vector<Vec2>& points, size_t s) {
  size_t n = points.size();
  Line line = fitLine(points, s + 1, nullptr);
  double straightError = 0;
  for (size_t i = 0; i < s; ++i) straightError += std::pow(points[i].x - line.at(points[i].y), 2);
  std::vector<double> t = arcLengths(points, s);
  size_t runCount = n - s;
  double x0 = line.at(points[s].y);

  SplitFit best;
  best.fit = straightFit(points.front(), points.back());
  double bestScore = kInfinity;
  for (int e = 1; e <= kMaxFunctionSegments; ++e) {
    std::vector<size_t> knots(e + 1);
    knots[0] = 0;
    knots[e] = runCount - 1;
    for (int k = 1; k < e; ++k) {
      size_t i = 0;
      while (i < runCount - 1 && t[i] < static_cast<double>(k) / e - 1e-9) ++i;
      knots[k] = i;
    }
    bool coincide = false;
    for (int k = 1; k <= e; ++k) coincide = coincide || knots[k] == knots[k - 1];
    if (coincide) break;

    std::vector<double> ky(e + 1);
    for (int k = 0; k <= e; ++k) ky[k] = points[s + knots[k]].y;
    // Unknowns: slope at knot 0, then value and slope at each later knot.
    int unknowns = 2 * e + 1;
    auto valueIndex = [](int k) { return k == 0 ? -1 : 2 * k - 1; };
    auto slopeIndex = [](int k) { return k == 0 ? 0 : 2 * k; };
    struct Term {
      int segment;
      double h00, h10, h01, h11;
    };
    auto basis = [&](double y) {
      int k = 0;
      while (k < e - 1 && !(y < ky[k + 1])) ++k;
      double delta = ky[k + 1] - ky[k];
      double tau = delta > 0 ? (y - ky[k]) / delta : 0;
      double t2 = tau * tau, t3 = t2 * tau;
      return Term{k, 2 * t3 - 3 * t2 + 1, (t3 - 2 * t2 + tau) * delta, 3 * t2 - 2 * t3, (t3 - t2) * delta};
    };
    std::vector<double> normal(unknowns * unknowns, 0), rhs(unknowns, 0);
    for (size_t i = s; i < n; ++i) {
      Term h = basis(points[i].y);
      int idx[4] = {valueIndex(h.segment), slopeIndex(h.segment), valueIndex(h.segment + 1),
                    slopeIndex(h.segment + 1)};
      double coef[4] = {h.h00, h.h10, h.h01, h.h11};
      double target = points[i].x - (idx[0] < 0 ? h.h00 * x0 : 0);
      for (int p = 0; p < 4; ++p) {
        if (idx[p] < 0) continue;
        rhs[idx[p]] += coef[p] * target;
        for (int q = 0; q < 4; ++q)
          if (idx[q] >= 0) normal[idx[p] * unknowns + idx[q]] += coef[p] * coef[q];
      }
    }
    if (!solve(normal, rhs, unknowns, 1)) break;
    auto value = [&](int k) { return k == 0 ? x0 : rhs[valueIndex(k)]; };
    auto slope = [&](int k) { return rhs[slopeIndex(k)]; };

    double error = straightError;
    for (size_t i = s; i < n; ++i) {
      Term h = basis(points[i].y);
      double fitted = h.h00 * value(h.segment) + h.h10 * slope(h.segment) + h.h01 * value(h.segment + 1) +
                      h.h11 * slope(h.segment + 1);
      error += std::pow(points[i].x - fitted, 2);
    }
    double score = e * 0.25 + std::sqrt(error / n);
    if (!(score < bestScore)) continue;
    bestScore = score;
    best.error = error;
    FittedCurve& fit = best.fit;
    fit = FittedCurve{};
    fit.intercept = line.a;
    fit.slope = line.b;
    fit.junctionX = x0;
    fit.junctionY = points[s].y;
    fit.segmentCount = e;
    for (int k = 0; k < e; ++k) {
      double m = (ky[k + 1] - ky[k]) / 3;
      fit.segments[k] = {{value(k) + slope(k) * m, ky[k] + m},
                         {value(k + 1) - slope(k + 1) * m, ky[k + 1] - m},
                         {value(k + 1), ky[k + 1]}};
    }
  }
  return best;
}

// Basis weights of the open uniform quadratic B-spline with `j` segments at parameter t, over the
// control points P_first, C_0 … C_{j-1}, P_last (j + 2 of them).
void splineWeights(double t, int j, std::vector<double>& w) {
  std::fill(w.begin(), w.end(), 0.0);
  // Chosen before the conversion to int: a parameter that is not a number counts as the start.
  double cell = std::floor(t * j);
  int i = cell >= 0 ? static_cast<int>(std::min(cell, j - 1.0)) : 0;
  double u = t * j - i;
  double a = (1 - u) * (1 - u) / 2, b = (1 + 2 * u - 2 * u * u) / 2, c = u * u / 2;
  if (j == 1) {
    w[0] = (1 - u) * (1 - u);
    w[1] = 2 * u * (1 - u);
    w[2] = u * u;
    return;
  }
  if (i == 0) {
    w[0] = (1 - u) * (1 - u);
    w[1] = 2 * u * (1 - u) + c;
    w[2] = c;
  } else if (i == j - 1) {
    w[i] = a;
    w[i + 1] = 2 * u * (1 - u) + a;
    w[i + 2] = u * u;
  } else {
    w[i] = a;
    w[i + 1] = b;
    w[i + 2] = c;
  }
}

// Soundboard: the curved run is a quadratic B-spline over arc length from the junction to the last
// point, reweighted until no point is left outside it (toward growing x).
SplitFit fitOutline(const std::vector<Vec2>& points, size_t s) {
  size_t n = points.size();
  std::vector<double> t = arcLengths(points, s);
  SplitFit best;
  best.fit = straightFit(points.front(), points.back());
  std::vector<double> weights(n), residuals(n), basis;
  for (int j = 1; j <= kMaxOutlineSegments; ++j) {
    basis.assign(j + 2, 0);
    std::fill(weights.begin(), weights.end(), 1.0);
    Line line;
    Vec2 first, last = points.back();
    std::vector<double> controls;  // j rows of (x, y)
    bool solved = true;
    for (int solves = 1;; ++solves) {
      line = fitLine(points, s + 1, &weights);
      first = {line.at(points[s].y), points[s].y};
      std::vector<double> normal(j * j, 0);
      controls.assign(2 * j, 0);
      for (size_t i = s; i < n; ++i) {
        splineWeights(t[i - s], j, basis);
        double w = weights[i];
        double tx = points[i].x - basis[0] * first.x - basis[j + 1] * last.x;
        double ty = points[i].y - basis[0] * first.y - basis[j + 1] * last.y;
        for (int p = 0; p < j; ++p) {
          double bp = basis[p + 1];
          if (bp == 0) continue;
          controls[2 * p] += w * bp * tx;
          controls[2 * p + 1] += w * bp * ty;
          for (int q = 0; q < j; ++q) normal[p * j + q] += w * bp * basis[q + 1];
        }
      }
      if (!solve(normal, controls, j, 2)) {
        solved = false;
        break;
      }
      bool changed = false;
      for (size_t i = 0; i < n; ++i) {
        double fitted;
        if (i < s) {
          fitted = line.at(points[i].y);
        } else {
          splineWeights(t[i - s], j, basis);
          fitted = basis[0] * first.x + basis[j + 1] * last.x;
          for (int p = 0; p < j; ++p) fitted += basis[p + 1] * controls[2 * p];
        }
        residuals[i] = points[i].x - fitted;
        double w = residuals[i] > 0 ? kOutsideWeight : 1;
        changed = changed || w != weights[i];
        weights[i] = w;
      }
      if (!changed || solves == kMaxOutlineSolves) break;
    }
    if (!solved) continue;

    double error = 0;
    for (double r : residuals) error += r * r * (r > 0 ? kOutsideWeight : 1);
    std::vector<Vec2> polygon{first};
    for (int p = 0; p < j; ++p) polygon.push_back({controls[2 * p], controls[2 * p + 1]});
    polygon.push_back(last);
    bool left = false, right = false;
    for (size_t k = 0; k + 2 < polygon.size(); ++k) {
      double c = cross(sub(polygon[k + 1], polygon[k]), sub(polygon[k + 2], polygon[k + 1]));
      left = left || c > 0;
      right = right || c < 0;
    }
    if (left && right) continue;
    if (!(error < best.error)) continue;

    best.error = error;
    FittedCurve& fit = best.fit;
    fit = FittedCurve{};
    fit.intercept = line.a;
    fit.slope = line.b;
    fit.junctionX = first.x;
    fit.junctionY = first.y;
    fit.segmentCount = j;
    for (int i = 0; i < j; ++i) {
      Vec2 c = polygon[i + 1];
      Vec2 from = i == 0 ? first : scale(add(polygon[i], polygon[i + 1]), 0.5);
      Vec2 to = i == j - 1 ? last : scale(add(polygon[i + 1], polygon[i + 2]), 0.5);
      fit.segments[i] = {add(from, scale(sub(c, from), 2.0 / 3)), add(to, scale(sub(c, to), 2.0 / 3)), to};
    }
  }
  return best;
}

FittedCurve computeFit(const Vec2* input, int count, FitMode mode) {
  std::vector<Vec2> points;
  points.reserve(count);
  // A point that is not finite has no place on a curve (and would make every weight of the fit a
  // not-a-number): it is left out, like a repeated one.
  for (int i = 0; i < count; ++i)
    if (std::isfinite(input[i].x) && std::isfinite(input[i].y) &&
        (points.empty() || input[i].x != points.back().x || input[i].y != points.back().y))
      points.push_back(input[i]);
  // Every split is scored against every point, so the fit costs the square of the row's length. A
  // register of real strings has a few hundred at most; a longer row (a hostile or broken file) is
  // fitted through an evenly spaced selection that keeps both ends, so reading it stays quick.
  if (points.size() > kMaxFitPoints) {
    std::vector<Vec2> selection(kMaxFitPoints);
    double stride = static_cast<double>(points.size() - 1) / (kMaxFitPoints - 1);
    for (size_t k = 0; k < kMaxFitPoints; ++k) selection[k] = points[static_cast<size_t>(std::lround(k * stride))];
    points.swap(selection);
  }
  size_t n = points.size();
  if (n == 0) return {};
  if (n <= 5) return straightFit(points.front(), points.back());

  struct Candidate {
    bool fitted = false;
    double score = kInfinity;
    FittedCurve fit;
  };
  std::vector<Candidate> candidates(n);
  auto evaluate = [&](size_t s) -> const Candidate& {
    Candidate& c = candidates[s];
    if (!c.fitted) {
      SplitFit f = mode == FitMode::nutOrBridge ? fitFunction(points, s) : fitOutline(points, s);
      double score = std::sqrt(f.error / n);
      c = {true, std::isfinite(score) ? score : kInfinity, f.fit};
    }
    return c;
  };
  size_t step = mode == FitMode::nutOrBridge ? 1 : 6;
  size_t lastSplit = n - 4;
  size_t g = 2;
  for (size_t s = 2; s <= lastSplit; s += step)
    if (evaluate(s).score < candidates[g].score) g = s;
  double least = candidates[g].score;
  if (mode == FitMode::soundboard)
    for (size_t s = std::max<size_t>(g, 7) - 5; s <= std::min(g + 5, lastSplit); ++s)
      least = std::min(least, evaluate(s).score);
  double margin = least + 1;
  // Among near-best splits the longest straight run wins.
  size_t o = 2;
  for (size_t s = 2; s <= lastSplit; ++s)
    if (candidates[s].fitted && candidates[s].score <= margin) o = s;
  for (size_t s = std::min(o + step - 1, lastSplit); s > o; --s)
    if (evaluate(s).score <= margin) return candidates[s].fit;
  return candidates[o].fit;
}

struct CacheEntry {
  std::vector<Vec2> points;
  FitMode mode;
  FittedCurve fit;
};

struct FitCache {
  std::shared_mutex lock;
  std::vector<CacheEntry> entries;
};

FitCache& fitCache() {
  static FitCache cache;
  return cache;
}

bool sameInput(const CacheEntry& entry, const Vec2* points, int count, FitMode mode) {
  return entry.mode == mode && entry.points.size() == static_cast<size_t>(count) &&
         (count == 0 || std::memcmp(entry.points.data(), points, count * sizeof(Vec2)) == 0);
}

}  // namespace

FittedCurve fitCurve(const Vec2* points, int count, FitMode mode) {
  if (count <= 0 || !points) return {};
  FitCache& cache = fitCache();
  {
    std::shared_lock shared(cache.lock);
    for (const CacheEntry& e : cache.entries)
      if (sameInput(e, points, count, mode)) return e.fit;
  }
  FittedCurve fit;
  try {
    fit = computeFit(points, count, mode);
  } catch (const std::bad_alloc&) {
    return straightFit(points[0], points[count - 1]);
  }
  try {
    CacheEntry entry{std::vector<Vec2>(points, points + count), mode, fit};
    std::unique_lock exclusive(cache.lock);
    if (cache.entries.size() >= kCacheCapacity) cache.entries.clear();
    cache.entries.push_back(std::move(entry));
  } catch (const std::bad_alloc&) {
    // The fit stands; it is only not remembered.
  }
  return fit;
}

int fitCacheEntryCount() {
  FitCache& cache = fitCache();
  std::shared_lock shared(cache.lock);
  return static_cast<int>(cache.entries.size());
}

Curve curveFromFit(const FittedCurve& fit, double startY) {
  Curve curve;
  curve.isPresent = true;
  int segments = std::clamp(fit.segmentCount, 0, static_cast<int>(fit.segments.size()));
  curve.points.reserve(2 + segments);
  CurvePoint start;
  start.x = fit.intercept + fit.slope * startY;
  start.y = startY;
  start.isCorner = true;
  curve.points.push_back(start);
  CurvePoint junction;
  junction.x = fit.junctionX;
  junction.y = fit.junctionY;
  junction.isCorner = true;
  curve.points.push_back(junction);
  for (int k = 0; k < segments; ++k) {
    const BezierSegment& seg = fit.segments[k];
    CurvePoint& from = curve.points.back();
    from.hasAfter = true;
    from.after = sub(seg.control1, Vec2{from.x, from.y});
    CurvePoint p;
    p.x = seg.end.x;
    p.y = seg.end.y;
    p.isCorner = k == segments - 1;
    p.hasBefore = true;
    p.before = sub(seg.control2, seg.end);
    curve.points.push_back(p);
  }
  return curve;
}

}  // namespace rellisk
