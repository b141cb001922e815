// Helpers of the log tests: a fixture with the log layer's hooks installed
// and the map message line recorded, and raw ".vgp" bytes built by hand.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/hooks/hook_slot.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/mapdoc_test_env.h"
#include "positioning/gps/gps_neighbours.h"

namespace logs_test {

inline std::vector<std::u16string>& MapMessages() {
  static std::vector<std::u16string> messages;
  return messages;
}
inline void RecordMapMessage(const char16_t* text) { MapMessages().emplace_back(text); }

inline void Put32(std::string& bytes, size_t at, std::int32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i));
}
inline std::int32_t Get32(const std::string& bytes, size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return static_cast<std::int32_t>(v);
}

inline std::string Header(std::int32_t version = 4) {
  std::string h("VGP", 3);
  h.resize(16, '\0');
  Put32(h, 4, version);
  Put32(h, 8, 0x1234);
  return h;
}

// Gives a record its good check byte (after a field was changed in it).
inline void Seal(std::string& r) {
  unsigned char sum = 0x55;
  for (int i = 0; i < 95; ++i) sum ^= static_cast<unsigned char>(r[i]);
  r[95] = static_cast<char>(sum);
}

// One record: point number, part, record id, type, position; a good check byte
// unless `check` is given.
inline std::string Record(std::int32_t point, std::int32_t part, std::int32_t record, std::int32_t type,
                          MapPoint p, int check = -1) {
  std::string r(96, '\0');
  Put32(r, 0, point);
  Put32(r, 4, part);
  Put32(r, 8, record);
  Put32(r, 16, type);
  Put32(r, 32, p.X);
  Put32(r, 36, p.Y);
  Put32(r, 88, -1);
  Seal(r);
  if (check >= 0) r[95] = static_cast<char>(check);
  return r;
}

}  // namespace logs_test

class LogsTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    hooks_.Keep({PM_HOOK(LoggingServices), PM_HOOK(LayerFileServices), PM_HOOK(LogLayerServices), PM_HOOK(MapMessageHook)});
    InstallLogLayerServices();
    logs_test::MapMessages().clear();
    SetMapMessageHook(&logs_test::RecordMapMessage);
  }
  void TearDown() override {
    hooks_.Restore();
    MapDocTest::TearDown();
  }
  HookScope hooks_;
};
