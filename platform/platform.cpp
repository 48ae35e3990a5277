#include "platform/platform.h"

#include <chrono>
#include <random>

namespace {

// Before a binding is selected (and in unit tests that select none) the
// platform is a quiet device with the packed display, no frame buffer and no audio.
void noTimer(int32_t) {}
void noClose() {}
bool yes() {
    return true;
}
void nothing() {}
DisplayProperties packedDisplay() {
    return PACKED_DISPLAY;
}
// Null tells the drawing code that there is no frame to draw into, though the display still opens
// and reports its full size.
uint16_t* noFrameBuffer() {
    return nullptr;
}
// A fixed 12:00:00.000, so runs without a binding do not depend on the real clock.
TimeOfDay noon() {
    return {12, 0, 0, 0};
}
const char* currentDirectory() {
    return "./";
}
void noSleep(int32_t) {}
DialogEnd noDialog(const DialogTemplate&) {
    return DialogEnd::Failed;
}
bool leaveLiveMatch() {
    return true;
}
int32_t noAudioDevices() {
    return 0;
}
// The refusal is the whole answer: header is not kept, so no completion call follows for it.
bool noVoice(int32_t, const uint8_t*, uint32_t, uint32_t, void*) {
    return false;
}
bool noTone(uint32_t, uint32_t) {
    return false;
}
void noVolume(uint32_t) {}

// Must be defined before the active table, which is initialised from it; objects in one source
// file are initialised in order.
const PlatformBinding quietBinding = {
    .setTickTimer = noTimer,
    .postClose = noClose,
    .openDisplay = yes,
    .closeDisplay = nothing,
    .openInput = yes,
    .closeInput = nothing,
    .displayProperties = packedDisplay,
    .beginDraw = noFrameBuffer,
    .endDraw = nothing,
    .timeOfDay = noon,
    .dataDirectory = currentDirectory,
    .sleep = noSleep,
    .runDialog = noDialog,
    .audioDeviceCount = noAudioDevices,
    .audioStartVoice = noVoice,
    .audioPlayTone = noTone,
    .audioSetDeviceVolume = noVolume,
    .calendarDate = nullptr, // the fallbacks below
    .newGameId = nullptr,
    .loadingStep = nullptr, // start-up waits for nobody
    .askToLeaveLiveMatch = leaveLiveMatch,
};

// The selected binding's table, its empty entries taken from the quiet one, and
// the table it was copied from.
PlatformBinding active = quietBinding;
// Only compared, never dereferenced, so the caller's table need not outlive its selection.
const PlatformBinding* selected = nullptr;

template <typename Entry> void fillFrom(Entry& entry, Entry quiet) {
    if (entry == nullptr) {
        entry = quiet;
    }
}

// Every entry a binding may leave empty is listed here once.
static_assert(sizeof(PlatformBinding) == 21 * sizeof(void (*)()),
              "a new entry of PlatformBinding is filled from the quiet binding below");
// Covers 18 of the 21 entries. One added to the struct but not here would stay null, and its
// forwarder would call through a null pointer; the size check above stops the build as a reminder.
void fillEmptyEntries(PlatformBinding& b) {
    const PlatformBinding& q = quietBinding;
    fillFrom(b.setTickTimer, q.setTickTimer);
    fillFrom(b.postClose, q.postClose);
    fillFrom(b.openDisplay, q.openDisplay);
    fillFrom(b.closeDisplay, q.closeDisplay);
    fillFrom(b.openInput, q.openInput);
    fillFrom(b.closeInput, q.closeInput);
    fillFrom(b.displayProperties, q.displayProperties);
    fillFrom(b.beginDraw, q.beginDraw);
    fillFrom(b.endDraw, q.endDraw);
    fillFrom(b.timeOfDay, q.timeOfDay);
    fillFrom(b.dataDirectory, q.dataDirectory);
    fillFrom(b.sleep, q.sleep);
    fillFrom(b.runDialog, q.runDialog);
    fillFrom(b.audioDeviceCount, q.audioDeviceCount);
    fillFrom(b.audioStartVoice, q.audioStartVoice);
    fillFrom(b.audioPlayTone, q.audioPlayTone);
    fillFrom(b.audioSetDeviceVolume, q.audioSetDeviceVolume);
    fillFrom(b.askToLeaveLiveMatch, q.askToLeaveLiveMatch);
    // calendarDate, newGameId and loadingStep stay empty: their callers have
    // fallbacks of their own.
}

} // namespace

// Replaces the whole table, so nothing from an earlier binding remains. Later changes to the
// caller's table have no effect until it is selected again.
void selectPlatformBinding(const PlatformBinding* binding) {
    selected = binding;
    active = binding ? *binding : quietBinding;
    fillEmptyEntries(active);
}
// The address is the same after every selection while the contents change. Callers must still
// check calendarDate, newGameId and loadingStep for null.
const PlatformBinding* currentPlatformBinding() {
    return &active;
}
// Compares the address passed at selection, not the contents. Null gives false even when the quiet
// binding was selected with null.
bool platformBindingSelected(const PlatformBinding* binding) {
    return binding != nullptr && selected == binding;
}

void platformSetTickTimer(int32_t periodMs) {
    active.setTickTimer(periodMs);
}
void platformPostClose() {
    active.postClose();
}
bool platformOpenDisplay() {
    return active.openDisplay();
}
void platformCloseDisplay() {
    active.closeDisplay();
}
bool platformOpenInput() {
    return active.openInput();
}
void platformCloseInput() {
    active.closeInput();
}
DisplayProperties platformDisplayProperties() {
    return active.displayProperties();
}
uint16_t* platformBeginDraw() {
    return active.beginDraw();
}
void platformEndDraw() {
    active.endDraw();
}
TimeOfDay platformTimeOfDay() {
    return active.timeOfDay();
}
CalendarDate platformCalendarDate() {
    if (active.calendarDate == nullptr) {
        return {2000, 1, 1};
    }
    return active.calendarDate();
}
void platformLoadingStep() {
    if (active.loadingStep != nullptr) {
        active.loadingStep();
    }
}
// The binding's own id comes first, and the fallback runs only when it has no such entry. A
// binding that returns 0 does not reach the fallback; its 0 becomes 1 below.
uint64_t platformNewGameId() {
    uint64_t id = active.newGameId ? active.newGameId() : 0;
    if (active.newGameId == nullptr) {
#ifdef __EMSCRIPTEN__
        // No random device in the browser build's C library: the clock, mixed.
        static uint64_t count = 0;
        // The growing count keeps two calls at the same clock reading apart. The shifts and odd
        // multiplications that follow can each be undone, so different sums give different values.
        uint64_t z =
            static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) +
            ++count * 0x9e3779b97f4a7c15ull;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        id = z ^ (z >> 31);
#else
        std::random_device device;
        // Each draw gives 32 bits; the first becomes the high half. Draws of 1 and 2 make
        // 0x0000000100000002. Without the widening cast the shift would be undefined on a 32-bit
        // value.
        id = (static_cast<uint64_t>(device()) << 32) ^ device();
#endif
    }
    // Keeps the promise that an id is never zero, whichever source it came from.
    return id == 0 ? 1 : id;
}
const char* platformDataDirectory() {
    return active.dataDirectory();
}
void platformSleep(int32_t ms) {
    active.sleep(ms);
}
DialogEnd platformRunDialog(const DialogTemplate& dialog) {
    return active.runDialog(dialog);
}
bool platformAskToLeaveLiveMatch() {
    return active.askToLeaveLiveMatch();
}
int32_t platformAudioDeviceCount() {
    return active.audioDeviceCount();
}
bool platformAudioStartVoice(int32_t effectId, const uint8_t* samples, uint32_t length,
                             uint32_t volumeWord, void* header) {
    return active.audioStartVoice(effectId, samples, length, volumeWord, header);
}
bool platformAudioPlayTone(uint32_t messageWord, uint32_t volumeWord) {
    return active.audioPlayTone(messageWord, volumeWord);
}
void platformAudioSetDeviceVolume(uint32_t volumeWord) {
    active.audioSetDeviceVolume(volumeWord);
}
