/*
 * Checks that minutes become seconds without 32-bit overflow, both in intervalSecondsFor and
 * through a store.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace orlaven {
namespace {

TEST(SettingsTest, IntervalSecondsSaturateInsteadOfWrapping) {
  // 71582788 * 60 = 4294967280 is the last product that fits in 32 bits; one minute more is held
  // at the maximum, 4294967295.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {
      {0, 0},
      {1, 60},
      {30, 1800},
      {71582788, 4294967280u},
      {71582789, 4294967295u},  // would wrap to 44
      {0xFFFFFFFF, 4294967295u},
  };
  for (const auto& [minutes, seconds] : cases) {
    SCOPED_TRACE(minutes);
    EXPECT_EQ(intervalSecondsFor(minutes), seconds);
    SettingsStore store;
    Settings s;
    s.intervalMinutes = minutes;
    store.replace(s);
    EXPECT_EQ(store.intervalSeconds(), seconds);
  }
}

}  // namespace
}  // namespace orlaven
