/*
 * Frees and enlarges the block of memory behind the interval list.
 */
#include "intervals.h"

#include <cstdlib>
#include <new>

RowList::~RowList() {
  std::free(data_);
}

void RowList::grow() {
  std::size_t capacity = capacity_ == 0 ? 4096 : capacity_ * 2;
  void* grown = std::realloc(data_, capacity * sizeof(Row));
  // On failure realloc keeps the old block, so data_ must stay unchanged for the destructor to
  // free.
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<Row*>(grown);
  capacity_ = capacity;
}
