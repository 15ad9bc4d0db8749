/*
 * Releases and enlarges the row buffer: 4096 rows at first, then twice the capacity each time
 * push_back finds it full.
 */
#include "intervals.h"

#include <cstdlib>

RowList::~RowList() {
  std::free(data_);
}

bool RowList::grow() {
  std::size_t capacity = capacity_ == 0 ? 4096 : capacity_ * 2;
  void* grown = std::realloc(data_, capacity * sizeof(Row));
  if (grown == nullptr) return false;  // data_ is still the caller's, whole
  data_ = static_cast<Row*>(grown);
  capacity_ = capacity;
  return true;
}
