// CReceiveBuffer: the bytes a driver has read from its device and not yet
// parsed, in a buffer of fixed size kept NUL-terminated (so text protocols
// can search it as a C string).
//
// A device that keeps sending without ever finishing a sentence would fill
// the buffer for good and leave the driver deaf; DropToNextStart is the way
// out every driver takes: the unfinished sentence goes, up to the next start
// character.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "foundation/serial/serial_port.h"

class CReceiveBuffer {
 public:
  explicit CReceiveBuffer(int capacity) : m_bytes(static_cast<size_t>(capacity) + 1, 0), m_capacity(capacity) {}

  BYTE* Data() { return m_bytes.data(); }
  const BYTE* Data() const { return m_bytes.data(); }
  char* Text() { return reinterpret_cast<char*>(m_bytes.data()); }
  int Fill() const { return m_fill; }
  int Capacity() const { return m_capacity; }
  int Room() const { return m_capacity - m_fill; }
  bool IsFull() const { return m_fill >= m_capacity; }
  BYTE operator[](int i) const { return m_bytes[static_cast<size_t>(i)]; }

  // Reads what the port holds, at most `limit` bytes in all (the whole
  // buffer by default); returns the bytes read.
  int ReadFrom(CSerialPort& port, int limit = -1);
  // Appends bytes (as many as fit); returns how many were taken.
  int Append(const BYTE* data, int length);
  void Clear();
  // Removes the first `count` bytes; the rest moves to the front.
  void Consume(int count);
  // The index of the first `byte` at or after `from`, or -1.
  int Find(BYTE byte, int from = 0) const;
  // Drops the unfinished sentence at the front: everything up to the next
  // `start` after the first byte (everything when there is none).
  void DropToNextStart(BYTE start) { DropToNextStart({start}); }
  void DropToNextStart(std::initializer_list<BYTE> starts);

 private:
  std::vector<BYTE> m_bytes;
  int m_capacity;
  int m_fill = 0;
};
