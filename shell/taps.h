// The tap dispatcher: every pen-up is one tap tried against an ordered chain of regions.
#pragma once

void dispatchTap();
