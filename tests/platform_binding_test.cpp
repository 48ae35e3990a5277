#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

TimeOfDay teaTime() {
    return {16, 0, 0, 0};
}

} // namespace

// A binding that leaves entries empty gets the quiet binding's for them, so a
// call it did not provide does nothing instead of crashing the game.
TEST(PlatformBinding, EmptyEntriesAreTheQuietBindings) {
    const PlatformBinding partial = {.timeOfDay = teaTime};
    selectPlatformBinding(&partial);
    EXPECT_TRUE(platformBindingSelected(&partial));
    EXPECT_EQ(platformTimeOfDay().hour, 16);
    platformSetTickTimer(100);
    platformPostClose();
    platformSleep(1);
    EXPECT_TRUE(platformOpenDisplay());
    EXPECT_EQ(platformBeginDraw(), nullptr);
    platformEndDraw();
    EXPECT_EQ(platformDisplayProperties().cxWidth, 240u);
    EXPECT_STREQ(platformDataDirectory(), "./");
    EXPECT_EQ(platformRunDialog(DialogTemplate{}), DialogEnd::Failed);
    EXPECT_EQ(platformAudioDeviceCount(), 0);
    EXPECT_FALSE(platformAudioPlayTone(0, 0));
    EXPECT_EQ(platformCalendarDate().year, 2000);
    EXPECT_NE(platformNewGameId(), 0u);

    selectPlatformBinding(nullptr);
    EXPECT_FALSE(platformBindingSelected(&partial));
    EXPECT_EQ(platformTimeOfDay().hour, 12);
}
