/*
 * Queues bytes at the front of one array: ReadFrom and Append add at m_fill, and Consume shifts
 * the remainder down. Each change of m_fill rewrites the zero at that index, which is why the
 * array is one byte longer than the capacity.
 */
#include "devices/receive_buffer.h"

#include <algorithm>
#include <cstring>

int CReceiveBuffer::ReadFrom(CSerialPort& port, int limit) {
  int room = Room();
  // The limit includes bytes already held: with 10 held and a limit of 16, at most 6 more are
  // read.
  if (limit >= 0) room = std::min(room, limit - m_fill);
  if (room <= 0) return 0;
  const int n = static_cast<int>(port.Read(m_bytes.data() + m_fill, static_cast<DWORD>(room)));
  m_fill += n;
  m_bytes[static_cast<size_t>(m_fill)] = 0;
  return n;
}

int CReceiveBuffer::Append(const BYTE* data, int length) {
  const int n = std::clamp(length, 0, Room());
  if (n > 0) std::memcpy(m_bytes.data() + m_fill, data, static_cast<size_t>(n));
  m_fill += n;
  m_bytes[static_cast<size_t>(m_fill)] = 0;
  return n;
}

void CReceiveBuffer::Clear() {
  m_fill = 0;
  m_bytes[0] = 0;
}

void CReceiveBuffer::Consume(int count) {
  if (count >= m_fill) {
    Clear();
    return;
  }
  if (count <= 0) return;
  std::memmove(m_bytes.data(), m_bytes.data() + count, static_cast<size_t>(m_fill - count));
  m_fill -= count;
  m_bytes[static_cast<size_t>(m_fill)] = 0;
}

int CReceiveBuffer::Find(BYTE byte, int from) const {
  for (int i = std::max(from, 0); i < m_fill; ++i)
    if (m_bytes[static_cast<size_t>(i)] == byte) return i;
  return -1;
}

void CReceiveBuffer::DropToNextStart(std::initializer_list<BYTE> starts) {
  // Starting at 1 passes over the sentence's own start character, so a non-empty buffer loses at
  // least one byte.
  int next = 1;
  while (next < m_fill && std::find(starts.begin(), starts.end(), m_bytes[static_cast<size_t>(next)]) == starts.end())
    ++next;
  Consume(next);
}
