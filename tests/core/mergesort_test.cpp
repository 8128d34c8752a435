#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "core/qrmt_mergesort.h"

using namespace qrmt;

namespace {

std::vector<int> RandomValues(size_t n, unsigned seed, int range) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(0, range);
  std::vector<int> out(n);
  for (int& v : out) v = value(random);
  return out;
}

}  // namespace

TEST(MergeSortTest, SortsAsStableSortDoesUnderAStrictOrder) {
  for (size_t n : {0u, 1u, 2u, 3u, 7u, 64u, 1000u, 4097u}) {
    // Pairs of (key, place): equal keys must keep their places' order.
    std::vector<std::pair<int, size_t>> items;
    const std::vector<int> keys = RandomValues(n, static_cast<unsigned>(n), 9);
    for (size_t i = 0; i < n; ++i) items.emplace_back(keys[i], i);
    auto expected = items;
    const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::stable_sort(expected.begin(), expected.end(), byKey);
    MergeSort(items, byKey);
    EXPECT_EQ(items, expected) << n;
  }
}

TEST(MergeSortTest, AnOrderThatIsNotStrictWeakLosesAndDoublesNothing) {
  // "Less than two apart compare equal": not transitive, like the queue's
  // dates a day apart. Every item must come out once, owned as before.
  for (unsigned seed = 1; seed <= 20; ++seed) {
    const std::vector<int> values = RandomValues(777, seed, 50);
    std::vector<std::unique_ptr<int>> items;
    for (int v : values) items.push_back(std::make_unique<int>(v));
    MergeSort(items, [](const auto& a, const auto& b) { return *b - *a >= 2; });
    std::vector<int> out;
    for (const auto& p : items) {
      ASSERT_NE(p, nullptr);
      out.push_back(*p);
    }
    std::vector<int> sortedIn = values, sortedOut = out;
    std::sort(sortedIn.begin(), sortedIn.end());
    std::sort(sortedOut.begin(), sortedOut.end());
    EXPECT_EQ(sortedOut, sortedIn) << seed;
  }
}
