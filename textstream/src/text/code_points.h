// Room for the code points of one segment of text as it is changed, made on
// the caller's thread: the workers that fill it never allocate.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

namespace textstream::detail {

class CodePoints {
 public:
  // Left unset, so that its pages are touched only as they are used.
  explicit CodePoints(std::size_t capacity)
      : data_(new char32_t[capacity]), capacity_(capacity) {}

  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char32_t& operator[](std::size_t i) { return data_[i]; }
  char32_t operator[](std::size_t i) const { return data_[i]; }
  std::span<const char32_t> view() const { return {data_.get(), size_}; }

  // False, leaving it as it was, when it is full.
  bool push_back(char32_t c) {
    if (size_ == capacity_) return false;
    data_[size_++] = c;
    return true;
  }
  void resize_down(std::size_t size) { size_ = size; }

 private:
  std::unique_ptr<char32_t[]> data_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

}  // namespace textstream::detail
