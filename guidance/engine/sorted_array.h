// A small sorted array of fixed-size elements keyed by their first bytes:
// the index of the engine's text table.
#pragma once

#include <cstdint>

struct CSortedArray {
  enum KeyType : std::int32_t {
    KeyBytes = 1,
    KeyInt32 = 2,
    KeyUInt32 = 3,
    KeyInt32b = 4,
    KeyUInt32b = 5,
    KeyDouble = 6,
    KeyTextNoCase = 7,
    KeyInt64 = 8,
  };
  enum InsertResult : int { InsertExists = 1, InsertDuplicate = 2, InsertNew = 3, InsertNoMemory = 4 };

  std::uint8_t* data = nullptr;
  std::int32_t cursor = 0;
  std::uint32_t byteSize = 0;
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  std::uint32_t elementSize = 0;
  std::int32_t keyType = KeyBytes;
  std::uint32_t keyLength = 0;
  std::int32_t growth = 0;
  std::uint8_t duplicatesAllowed = 0;
  std::uint8_t descending = 0;

  void Init();
  bool Create(std::int32_t capacity, std::int32_t growth, std::uint32_t elementSize, std::int32_t keyType,
              std::uint32_t keyLength, bool duplicatesAllowed);
  int Insert(const void* element, void** out);
  bool Find(const void* key, void** out);
  bool Search(const void* key, std::int32_t* position);
  int Compare(const void* a, const void* b) const;
  void* At(std::int32_t position);
  void* First();
  void* Next();
  void* Prev();
  void* RemoveAt(std::int32_t position);
  void* Remove(void* element);
  std::int32_t Count() const { return count; }
  std::int32_t ByteSize() const { return static_cast<std::int32_t>(byteSize); }
  std::int32_t Cursor() const { return cursor; }
  static std::uint32_t TotalBytes();
  void SetDescending() { descending = 1; }
  void Empty() { count = 0; }
  void Reset();
  void Free();
  // The saved form in a device file (8-bit name): a 32-byte header, then the elements.
  bool Load(const char* fileName);
  bool Save(const char* fileName) const;
};
