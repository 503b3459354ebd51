/*
 * Checks the random draws statistically, with tolerances wide enough that chance alone should
 * hardly ever fail them. One generator's uniform and normal draws are compared with the moments of
 * their distributions. Two threads, and then two local generators, must give unrelated sequences,
 * judged by exact matches and, for the threads, by correlation.
 */
#include "play/random.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace rellisk {
namespace {

TEST(Random, UniformAndNormalHaveTheirDistributions) {
  RandomState generator;
  constexpr int kDraws = 200000;
  double sum = 0, squares = 0, nsum = 0, nsquares = 0, tail = 0;
  for (int i = 0; i < kDraws; ++i) {
    double u = uniform(generator);
    ASSERT_GT(u, 0.0);
    ASSERT_LT(u, 1.0);
    sum += u;
    squares += u * u;
    double g = normal(generator);
    nsum += g;
    nsquares += g * g;
    if (std::fabs(g) > 1.959964) ++tail;
  }
  EXPECT_NE(generator.state, 0u);
  // Tolerances are about five standard errors.
  EXPECT_NEAR(sum / kDraws, 0.5, 0.0035);
  EXPECT_NEAR(squares / kDraws - std::pow(sum / kDraws, 2), 1.0 / 12, 0.002);
  EXPECT_NEAR(nsum / kDraws, 0.0, 0.012);
  EXPECT_NEAR(nsquares / kDraws, 1.0, 0.016);
  // For 200000 draws the standard error is sqrt(0.05 * 0.95 / 200000), about 0.00049, so 0.0025 is
  // just over five of them.
  EXPECT_NEAR(tail / kDraws, 0.05, 0.0025);  // the two-sided 5% points of the standard normal
}

// Pearson correlation of two sequences of equal length.
double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  double n = static_cast<double>(a.size()), ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); ++i) ma += a[i] / n, mb += b[i] / n;
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  // A constant sequence makes this 0/0, a NaN, which fails the callers' less-than checks instead
  // of passing as uncorrelated.
  return ab / std::sqrt(aa * bb);
}

TEST(Random, ThreadsDrawingAtOnceGetIndependentSequences) {
  constexpr int kDraws = 20000;
  std::vector<double> drawn[2] = {std::vector<double>(kDraws), std::vector<double>(kDraws)};
  std::atomic<int> ready{0};
  auto draw = [&](int t) {
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();  // start together, seeding in the same instant
    // Each thread writes only its own vector, so the draws need no lock here.
    for (double& u : drawn[t]) u = uniform();
  };
  std::thread a(draw, 0), b(draw, 1);
  a.join();
  b.join();
  int same = 0;
  for (int i = 0; i < kDraws; ++i) same += drawn[0][i] == drawn[1][i];
  EXPECT_EQ(same, 0);
  // Independent sequences of 20000 correlate by about 1/sqrt(20000) = 0.007 by chance.
  EXPECT_LT(std::fabs(correlation(drawn[0], drawn[1])), 0.04);
  // Nor is one a shifted copy of the other.
  std::vector<double> shifted(drawn[1].begin() + 1, drawn[1].end());
  // Dropping the last draw pairs drawn[0][i] with drawn[1][i + 1] at equal lengths.
  std::vector<double> head(drawn[0].begin(), drawn[0].end() - 1);
  EXPECT_LT(std::fabs(correlation(head, shifted)), 0.04);
}

TEST(Random, LocalGeneratorsOnOneThreadDiffer) {
  RandomState first, second;
  int same = 0;
  for (int i = 0; i < 1000; ++i) same += uniform(first) == uniform(second);
  EXPECT_EQ(same, 0);
}

}  // namespace
}  // namespace rellisk
