// A stable merge sort that stays well defined for any comparison, also one
// that is not a strict weak order (dates "less than a day apart" compare
// equal without being transitive). std::stable_sort is undefined then; this
// one only ever reads inside the two runs it merges, so the worst such a
// comparison can do is an order that is not sorted.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace qrmt {

template <class T, class Less>
void MergeSort(std::vector<T>& items, Less less) {
  const size_t n = items.size();
  if (n < 2) return;
  std::vector<T> buffer(n);
  std::vector<T>* from = &items;
  std::vector<T>* to = &buffer;
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t low = 0; low < n; low += 2 * width) {
      const size_t middle = std::min(low + width, n), high = std::min(low + 2 * width, n);
      size_t i = low, j = middle, k = low;
      // The left run's item first unless the right one is less: stable.
      while (i < middle && j < high) (*to)[k++] = std::move(less((*from)[j], (*from)[i]) ? (*from)[j++] : (*from)[i++]);
      while (i < middle) (*to)[k++] = std::move((*from)[i++]);
      while (j < high) (*to)[k++] = std::move((*from)[j++]);
    }
    std::swap(from, to);
  }
  if (from != &items) items.swap(buffer);
}

}  // namespace qrmt
