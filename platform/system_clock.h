// The system's own clock, in UTC, for the bindings that play in real time (the
// window and the page); the headless runner keeps a virtual clock instead.
#pragma once

#include "platform/platform.h"

TimeOfDay systemTimeOfDay();
CalendarDate systemCalendarDate();
