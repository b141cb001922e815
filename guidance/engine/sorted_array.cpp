/*
 * Keeps fixed-size elements in key order in one heap block, comparing them from their first byte.
 * Insert and Find both go through Search, a binary search that also yields the insertion point.
 * Elements are moved as raw bytes, so they must be plain data, and a pointer handed out is good
 * only until the next insert, removal or reload. Create or Load sets the element size and key
 * rules that the other methods depend on. One cursor per array serves the First, Next and Prev
 * walk and is also moved by a successful search.
 */
#include "guidance/engine/sorted_array.h"

#include <strings.h>

#include <atomic>
#include <string>
#include <cstdlib>
#include <cstring>

#include "guidance/engine/nav_state_codec.h"
#include "platform/cstring.h"
#include "platform/files.h"

namespace {

// Bytes held by all arrays together. Only this total is atomic; an array itself has no lock, so
// sharing one between threads needs outside locking.
std::atomic<std::uint32_t> g_sortedArrayBytes{0};

// Copies the keys out first because an element may lie at an unaligned address. Comparing instead
// of subtracting avoids overflow for values far apart.
template <typename T>
int Order(const void* a, const void* b) {
  T x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace

// Forgets the block without freeing it, so it suits only an array that owns nothing yet; use Free
// or Reset otherwise.
void CSortedArray::Init() {
  data = nullptr;
  cursor = 0;
  byteSize = 0;
  count = 0;
  capacity = 0;
}

bool CSortedArray::Create(std::int32_t capacity_, std::int32_t growth_, std::uint32_t elementSize_,
                          std::int32_t keyType_, std::uint32_t keyLength_, bool duplicatesAllowed_) {
  // Runs before the arguments are checked, so even a refused Create drops the old contents. It
  // also clears descending, so SetDescending belongs after Create and before the first Insert.
  Reset();
  if (capacity_ < 0 || elementSize_ == 0) return false;
  const std::size_t bytes = static_cast<std::size_t>(capacity_) * elementSize_;
  // malloc(0) may return null, which would look like a failure, so a capacity of 0 still asks for
  // one byte.
  data = static_cast<std::uint8_t*>(std::malloc(bytes ? bytes : 1));
  if (!data) return false;
  byteSize = static_cast<std::uint32_t>(bytes);
  g_sortedArrayBytes += byteSize;
  capacity = capacity_;
  // Growth of at least 1 makes sure that Insert gains a slot when the array is full.
  growth = growth_ > 0 ? growth_ : 1;
  elementSize = elementSize_;
  keyType = keyType_;
  keyLength = keyLength_;
  duplicatesAllowed = duplicatesAllowed_ ? 1 : 0;
  count = 0;
  cursor = 0;
  return true;
}

int CSortedArray::Compare(const void* a, const void* b) const {
  const int s = descending ? -1 : 1;
  int c = 0;
  switch (keyType) {
    case KeyBytes:
      c = std::memcmp(a, b, keyLength);
      // memcmp promises only a sign. Reducing it to -1, 0 or 1 keeps the multiplication by s from
      // overflowing.
      c = c < 0 ? -1 : (c > 0 ? 1 : 0);
      break;
    case KeyInt32:
    case KeyInt32b:
      c = Order<std::int32_t>(a, b);
      break;
    case KeyUInt32:
    case KeyUInt32b:
      c = Order<std::uint32_t>(a, b);
      break;
    case KeyDouble:
      c = Order<double>(a, b);
      break;
    case KeyTextNoCase:
      c = strncasecmp(static_cast<const char*>(a), static_cast<const char*>(b), keyLength);
      c = c < 0 ? -1 : (c > 0 ? 1 : 0);
      break;
    case KeyInt64:
      c = Order<std::int64_t>(a, b);
      break;
    default:
      return 0;
  }
  return c * s;
}

// On a hit, position is the first of the equal elements: for 20 in 10, 20, 20, 20, 30 the probe
// lands on index 2 and steps back to 1, and the cursor becomes 2. On a miss it is where the key
// belongs: 25 in 10, 20, 30 gives 2, and the cursor stays put.
bool CSortedArray::Search(const void* key, std::int32_t* position) {
  std::int32_t lo = 0, hi = count - 1, mid = 0;
  if (count <= 0) {
    *position = 0;
    return false;
  }
  while (lo <= hi) {
    mid = (lo + hi) / 2;
    const int c = Compare(key, data + static_cast<std::size_t>(mid) * elementSize);
    if (c < 0) {
      hi = mid - 1;
    } else if (c > 0) {
      lo = mid + 1;
    } else {
      while (mid > 0 && Compare(key, data + static_cast<std::size_t>(mid - 1) * elementSize) == 0) --mid;
      *position = mid;
      cursor = mid + 1;
      return true;
    }
  }
  // The insertion point: the first element greater than the key.
  std::int32_t p = mid;
  while (p > 0 && Compare(key, data + static_cast<std::size_t>(p - 1) * elementSize) < 0) --p;
  while (p < count && Compare(key, data + static_cast<std::size_t>(p) * elementSize) > 0) ++p;
  *position = p;
  return false;
}

int CSortedArray::Insert(const void* element, void** out) {
  // Room is made before the search, so the positions and pointers below refer to the final block.
  // A full array therefore grows even if the element is then refused as a duplicate.
  if (count >= capacity) {
    const std::size_t bytes = (static_cast<std::size_t>(capacity) + growth) * elementSize;
    auto* grown = static_cast<std::uint8_t*>(std::realloc(data, bytes));
    // A failed realloc leaves the old block valid, and nothing has been changed yet, so the array
    // stays usable.
    if (!grown) return InsertNoMemory;
    g_sortedArrayBytes += static_cast<std::uint32_t>(bytes) - byteSize;
    data = grown;
    byteSize = static_cast<std::uint32_t>(bytes);
    capacity += growth;
  }
  std::int32_t at = 0;
  bool duplicate = false;
  if (Search(element, &at)) {
    if (!duplicatesAllowed) {
      if (out) *out = data + static_cast<std::size_t>(at) * elementSize;
      return InsertExists;
    }
    while (at < count && Compare(element, data + static_cast<std::size_t>(at) * elementSize) == 0) ++at;
    duplicate = true;
  }
  std::uint8_t* slot = data + static_cast<std::size_t>(at) * elementSize;
  // Opens a gap by moving the tail up one slot; with 4 elements and at = 1, three move. The new
  // element must not lie inside this array, as the realloc or this move could displace it.
  std::memmove(slot + elementSize, slot, static_cast<std::size_t>(count - at) * elementSize);
  std::memcpy(slot, element, elementSize);
  ++count;
  if (out) *out = slot;
  return duplicate ? InsertDuplicate : InsertNew;
}

// On a miss, out still receives the first element that sorts after the key, or null past the end,
// so callers must test the return value.
bool CSortedArray::Find(const void* key, void** out) {
  std::int32_t at = 0;
  const bool found = Search(key, &at);
  if (out) *out = at < count ? data + static_cast<std::size_t>(at) * elementSize : nullptr;
  return found;
}

void* CSortedArray::At(std::int32_t position) {
  if (position < 0 || position >= count) return nullptr;
  return data + static_cast<std::size_t>(position) * elementSize;
}

void* CSortedArray::First() {
  cursor = 0;
  return At(0);
}

// Steps before reading, and may rest at count, one past the last element; Prev from there returns
// the last one.
void* CSortedArray::Next() {
  if (cursor < count) ++cursor;
  return At(cursor);
}

void* CSortedArray::Prev() {
  if (cursor <= 0) return nullptr;
  --cursor;
  return At(cursor);
}

// Returns the element that slid into the position, or null if the last was removed, so a removing
// loop stays at the same index.
void* CSortedArray::RemoveAt(std::int32_t position) {
  if (position < 0 || position >= count) return nullptr;
  std::uint8_t* slot = data + static_cast<std::size_t>(position) * elementSize;
  std::memmove(slot, slot + elementSize, static_cast<std::size_t>(count - position - 1) * elementSize);
  --count;
  return At(position);
}

void* CSortedArray::Remove(void* element) {
  if (!element || !data) return nullptr;
  const auto offset = static_cast<std::uint8_t*>(element) - data;
  // Accepts only a pointer to the start of an element; RemoveAt then rejects one beyond count.
  if (offset < 0 || offset % elementSize != 0) return nullptr;
  return RemoveAt(static_cast<std::int32_t>(offset / elementSize));
}

std::uint32_t CSortedArray::TotalBytes() { return g_sortedArrayBytes; }

void CSortedArray::Free() {
  if (data) {
    std::free(data);
    g_sortedArrayBytes -= byteSize;
  }
  data = nullptr;
  byteSize = 0;
  count = 0;
  capacity = 0;
}

void CSortedArray::Reset() {
  Free();
  descending = 0;
}

bool CSortedArray::Save(const char* fileName) const {
  if (!fileName) return false;
  std::string bytes(32, '\0');
  auto* head = reinterpret_cast<std::uint8_t*>(bytes.data());
  const std::uint32_t words[7] = {byteSize, static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(capacity),
                                  elementSize, static_cast<std::uint32_t>(keyType), keyLength,
                                  static_cast<std::uint32_t>(growth)};
  for (int i = 0; i < 7; ++i) PutLe32(head + 4 * i, words[i]);
  head[28] = duplicatesAllowed;
  head[29] = descending;
  // Writes the whole capacity, not just count elements, because Load requires capacity times
  // element size to equal the stored size. 100 slots of 16 bytes make a file of 32 + 1600 bytes.
  if (byteSize) bytes.append(reinterpret_cast<const char*>(data), byteSize);
  return platform::WriteFileAtomically(platform::AnsiCodePageToWide(fileName), bytes.data(), bytes.size());
}

bool CSortedArray::Load(const char* fileName) {
  std::string bytes;
  if (!fileName || !platform::ReadWholeFile(platform::AnsiCodePageToWide(fileName), bytes) || bytes.size() < 32)
    return false;
  const auto* head = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::uint32_t size = GetLe32(head);
  const auto n = static_cast<std::int32_t>(GetLe32(head + 4));
  const auto cap = static_cast<std::int32_t>(GetLe32(head + 8));
  const std::uint32_t element = GetLe32(head + 12);
  // The header must describe the elements that follow it.
  if (element == 0 || n < 0 || cap < n || static_cast<std::uint64_t>(cap) * element != size ||
      bytes.size() - 32 < size)
    return false;
  auto* loaded = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
  if (!loaded) return false;
  std::memcpy(loaded, head + 32, size);
  // Done only once the new block is ready, so a failed load leaves the present array as it was. It
  // must also precede the assignments below, which it would otherwise wipe.
  Reset();
  data = loaded;
  byteSize = size;
  g_sortedArrayBytes += size;
  count = n;
  capacity = cap;
  elementSize = element;
  keyType = static_cast<std::int32_t>(GetLe32(head + 16));
  keyLength = GetLe32(head + 20);
  growth = static_cast<std::int32_t>(GetLe32(head + 24));
  duplicatesAllowed = head[28];
  descending = head[29];
  cursor = 0;
  return true;
}
