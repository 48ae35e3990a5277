// Strike, spare and new-high-score banners with their tunes and pauses.
#pragma once

void celebrate();
