// CChunkedArray<T>: a growing array kept in chunks that never move.
//
// Elements live side by side within a chunk; a new chunk is allocated when
// the last one is full, so appending is O(1) without copying anything, and
// the address of an element stays valid until it is removed. The first
// chunk holds 4 elements and each further chunk twice the one before, up to
// 4,096 elements a chunk: a small array wastes little and a long one (a log
// of hours) takes one allocation per 4,096 elements. Large chunks come from
// the shared chunk pool, in large pages, so that a long array filled at once
// costs few page faults. Access by index is O(1). No locking.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/containers/large_pages.h"

template <typename T>
class CChunkedArray {
 public:
  using value_type = T;

  CChunkedArray() = default;
  ~CChunkedArray() { RemoveAll(); }
  CChunkedArray(const CChunkedArray& other) {
    for (int i = 0; i < other.m_count; ++i) Add(other[i]);
  }
  CChunkedArray& operator=(const CChunkedArray& other) {
    if (this != &other) {
      CChunkedArray copy(other);
      Swap(copy);
    }
    return *this;
  }
  CChunkedArray(CChunkedArray&& other) noexcept { Swap(other); }
  CChunkedArray& operator=(CChunkedArray&& other) noexcept {
    if (this != &other) {
      RemoveAll();
      Swap(other);
    }
    return *this;
  }
  void Swap(CChunkedArray& other) noexcept {
    m_chunks.swap(other.m_chunks);
    std::swap(m_count, other.m_count);
  }

  int GetCount() const { return m_count; }
  bool IsEmpty() const { return m_count == 0; }

  // Appends a copy; the stored element.
  T& Add(const T& value) {
    const Slot s = SlotOf(m_count);
    if (static_cast<size_t>(s.chunk) == m_chunks.size()) m_chunks.push_back(NewChunk(s.chunk));
    T* at = ::new (m_chunks[static_cast<size_t>(s.chunk)] + s.offset) T(value);
    ++m_count;
    return *at;
  }

  // Removes the last element (nothing when empty); the chunk stays for the next.
  void RemoveLast() {
    if (m_count == 0) return;
    (*this)[m_count - 1].~T();
    --m_count;
  }

  void RemoveAll() {
    for (int i = m_count - 1; i >= 0; --i) (*this)[i].~T();
    m_count = 0;
    for (size_t k = 0; k < m_chunks.size(); ++k) FreeChunk(static_cast<int>(k), m_chunks[k]);
    m_chunks.clear();
  }

  T& operator[](int i) {
    const Slot s = SlotOf(i);
    return m_chunks[static_cast<size_t>(s.chunk)][s.offset];
  }
  const T& operator[](int i) const {
    const Slot s = SlotOf(i);
    return m_chunks[static_cast<size_t>(s.chunk)][s.offset];
  }
  // The first and last elements, or null when empty.
  T* First() { return m_count ? &(*this)[0] : nullptr; }
  T* Last() { return m_count ? &(*this)[m_count - 1] : nullptr; }
  const T* First() const { return m_count ? &(*this)[0] : nullptr; }
  const T* Last() const { return m_count ? &(*this)[m_count - 1] : nullptr; }

  // The run of adjacent elements that holds index i (within the count):
  // its start, with the index of its first element and its length.
  const T* RunOf(int i, int& first, int& count) const {
    const Slot s = SlotOf(i);
    first = i - s.offset;
    count = std::min(ChunkSize(s.chunk), m_count - first);
    return m_chunks[static_cast<size_t>(s.chunk)];
  }

  // Visits runs of adjacent elements in order: visit(const T* run, int count).
  template <class F>
  void ForEachRun(F&& visit) const {
    int done = 0;
    for (size_t k = 0; k < m_chunks.size() && done < m_count; ++k) {
      const int n = std::min(ChunkSize(static_cast<int>(k)), m_count - done);
      visit(static_cast<const T*>(m_chunks[k]), n);
      done += n;
    }
  }

  template <bool Const>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using Owner = std::conditional_t<Const, const CChunkedArray, CChunkedArray>;
    using pointer = std::conditional_t<Const, const T*, T*>;
    using reference = std::conditional_t<Const, const T&, T&>;
    Iterator() = default;
    Iterator(Owner* owner, int index) : m_owner(owner), m_index(index) {}
    reference operator*() const { return (*m_owner)[m_index]; }
    pointer operator->() const { return &(*m_owner)[m_index]; }
    Iterator& operator++() {
      ++m_index;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++m_index;
      return old;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_index == b.m_index; }

   private:
    Owner* m_owner = nullptr;
    int m_index = 0;
  };
  Iterator<false> begin() { return {this, 0}; }
  Iterator<false> end() { return {this, m_count}; }
  Iterator<true> begin() const { return {this, 0}; }
  Iterator<true> end() const { return {this, m_count}; }

 private:
  static constexpr int kFirstChunk = 4;
  static constexpr int kGrowingChunks = 11;  // 4, 8, ... 4,096
  static constexpr int kLargestChunk = kFirstChunk << (kGrowingChunks - 1);
  static constexpr int kGrownSize = kFirstChunk * ((1 << kGrowingChunks) - 1);  // elements of the growing chunks

  struct Slot {
    int chunk;
    int offset;
  };
  static Slot SlotOf(int i) {
    if (i < kGrownSize) {
      const unsigned q = static_cast<unsigned>(i) / kFirstChunk + 1;
      const int k = static_cast<int>(std::bit_width(q)) - 1;
      return Slot{k, i - kFirstChunk * ((1 << k) - 1)};
    }
    const int beyond = i - kGrownSize;
    return Slot{kGrowingChunks + beyond / kLargestChunk, beyond % kLargestChunk};
  }
  static int ChunkSize(int k) { return k < kGrowingChunks ? kFirstChunk << k : kLargestChunk; }
  static size_t ChunkBytes(int k) { return sizeof(T) * static_cast<size_t>(ChunkSize(k)); }
  static T* NewChunk(int k) {
    if (chunk_pool::IsPooled(ChunkBytes(k), alignof(T))) return static_cast<T*>(chunk_pool::Take(ChunkBytes(k)));
    return static_cast<T*>(::operator new(ChunkBytes(k), std::align_val_t{alignof(T)}));
  }
  static void FreeChunk(int k, T* chunk) {
    if (chunk_pool::IsPooled(ChunkBytes(k), alignof(T))) {
      chunk_pool::Give(chunk, ChunkBytes(k));
    } else {
      ::operator delete(chunk, std::align_val_t{alignof(T)});
    }
  }

  std::vector<T*> m_chunks;
  int m_count = 0;
};
