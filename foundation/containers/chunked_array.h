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
//
// An array that is complete (a pass of a log that ended, one read from a
// file) gives the unused tail of its last chunk back with ShrinkToFit; the
// next Add moves that chunk's elements into a full chunk again, so only then
// do their addresses change.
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
    std::swap(m_shrunk, other.m_shrunk);
  }

  int GetCount() const { return m_count; }
  bool IsEmpty() const { return m_count == 0; }

  // Appends a copy; the stored element.
  T& Add(const T& value) {
    if (m_shrunk) {
      // The value may be an element that the regrowth moves.
      const T copy(value);
      Regrow();
      return Add(copy);
    }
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
    for (size_t k = 0; k < m_chunks.size(); ++k) {
      if (m_shrunk && k + 1 == m_chunks.size()) {
        ::operator delete(m_chunks[k], std::align_val_t{alignof(T)});
      } else {
        FreeChunk(static_cast<int>(k), m_chunks[k]);
      }
    }
    m_chunks.clear();
    m_shrunk = false;
  }

  // Frees the chunks past the last element and moves the elements of a
  // partly used last chunk into one of their own size. The elements of
  // that chunk move.
  void ShrinkToFit() {
    if (m_shrunk) return;
    const int needed = m_count == 0 ? 0 : SlotOf(m_count - 1).chunk + 1;
    while (static_cast<int>(m_chunks.size()) > needed) {
      FreeChunk(static_cast<int>(m_chunks.size()) - 1, m_chunks.back());
      m_chunks.pop_back();
    }
    if (m_count == 0) return;
    const Slot last = SlotOf(m_count - 1);
    const int used = last.offset + 1;
    if (used == ChunkSize(last.chunk)) return;
    T* full = m_chunks[static_cast<size_t>(last.chunk)];
    T* fitted = static_cast<T*>(::operator new(sizeof(T) * static_cast<size_t>(used), std::align_val_t{alignof(T)}));
    MoveElements(full, fitted, used);
    FreeChunk(last.chunk, full);
    m_chunks[static_cast<size_t>(last.chunk)] = fitted;
    m_shrunk = true;
  }
  // The last chunk was fitted to its elements.
  bool IsShrunk() const { return m_shrunk; }
  // Gives a fitted last chunk its full size again (moving its elements).
  void Regrow() {
    if (!m_shrunk) return;
    // (Elements removed since may have left the fitted chunk with fewer.)
    const int k = static_cast<int>(m_chunks.size()) - 1;
    const int first = k < kGrowingChunks ? kFirstChunk * ((1 << k) - 1) : kGrownSize + (k - kGrowingChunks) * kLargestChunk;
    T* fitted = m_chunks[static_cast<size_t>(k)];
    T* full = NewChunk(k);
    MoveElements(fitted, full, std::max(0, m_count - first));
    ::operator delete(fitted, std::align_val_t{alignof(T)});
    m_chunks[static_cast<size_t>(k)] = full;
    m_shrunk = false;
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
  static void MoveElements(T* from, T* to, int count) {
    for (int i = 0; i < count; ++i) {
      ::new (to + i) T(std::move(from[i]));
      from[i].~T();
    }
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
  bool m_shrunk = false;  // the last chunk holds exactly its elements
};
