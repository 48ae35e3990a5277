// Strike, spare and new-high-score banners with their tunes and pauses.
#pragma once

// The banner of celebrationKind, its pause and its tune; the kind is cleared.
void celebrate();
