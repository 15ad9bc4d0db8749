#pragma once

// The display-on intervals that the store gives, in the store's own time.

#include <cstddef>
#include <cstdint>
#include <span>

/// Seconds from 1970-01-01 00:00:00 UTC to 2001-01-01 00:00:00 UTC, the store's reference
/// date (11323 days of 86400 s): Unix time = store time + this.
inline constexpr std::int64_t kReferenceDateOffset = 978307200;

/// One display-on interval, both ends in store time: seconds since 2001-01-01 00:00:00 UTC.
struct Row {
  double Start;
  double End;
};

/// The interval list: Rows in the order they were appended.
///
/// It grows by realloc, doubling, rather than as a std::vector does: a large buffer is then
/// moved by remapping its pages (mremap on Linux) instead of by a copy into freshly touched
/// memory, so a million rows touch 16 MB once instead of twice. Row is trivially copyable.
class RowList {
 public:
  RowList() = default;
  RowList(const RowList&) = delete;
  RowList& operator=(const RowList&) = delete;
  ~RowList();

  /// Appends row; false, the list as it was, where memory runs out as it grows.
  [[nodiscard]] bool push_back(const Row& row) {
    if (size_ == capacity_ && !grow()) return false;
    data_[size_++] = row;
    return true;
  }

  std::span<const Row> rows() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  const Row& operator[](std::size_t i) const { return data_[i]; }

 private:
  bool grow();

  Row* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};
