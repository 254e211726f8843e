/*
 * Resets the global machine, then checks its ready flag and the first colour RAM byte.
 */
#include "core/machine.h"
#include "core/memory.h"

#include <gtest/gtest.h>

TEST(MachineReset, FillsRamWithPowerOnPattern) {
    theApp.resetMachine();
    EXPECT_TRUE(machineReady.load());
    EXPECT_EQ(colorRam[0], 0x00);
}
