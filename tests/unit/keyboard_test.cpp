// Keyboard polling: hold counts, one reading per key and round, and keys while inactive.
#include <gtest/gtest.h>

#include "resources/project_manager.h"
#include "screen/keyboard.h"

namespace brova {
namespace {

bool g_down = false;
bool g_active = true;

class Keys : public ::testing::Test {
protected:
  void SetUp() override {
    g_down = false;
    g_active = true;
    Keyboard() = TKeyboardState{};
    SetKeySource({[](int) { return g_down; }, [] { return g_active; }});
  }
  void TearDown() override {
    SetKeySource({});
    ProjectSwitches() = TProjectSwitches{};
  }
  // One frame's reading of key 32.
  int Frame() {
    ResetKeyReadings();
    return GetKey(32, false);
  }
};

TEST_F(Keys, HoldCountGrowsOncePerRoundAndDropsOnRelease) {
  g_down = true;
  EXPECT_EQ(Frame(), 1);
  EXPECT_EQ(GetKey(32, false), 1); // a second reading in the same round changes nothing
  EXPECT_EQ(Frame(), 2);
  g_down = false;
  EXPECT_EQ(Frame(), 0);
}

TEST_F(Keys, InactivePlayerReadsNothingUnlessTheProjectSwitchesItOff) {
  struct Case {
    bool disableKeys;
    bool active;
    int expected;
  };
  const Case cases[] = {{true, false, 0}, {true, true, 1}, {false, false, 1}, {false, true, 1}};
  g_down = true;
  for (const Case& c : cases) {
    Keyboard() = TKeyboardState{};
    ProjectSwitches().disableKeysWhenInactive = c.disableKeys;
    g_active = c.active;
    EXPECT_EQ(Frame(), c.expected) << "disablekey=" << c.disableKeys << " active=" << c.active;
  }
}

} // namespace
} // namespace brova
