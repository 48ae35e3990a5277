#include "platform/platform.h"

#include <chrono>
#include <random>

namespace {

// Before a binding is selected (and in unit tests that select none) the
// platform is a quiet 240 x 320 RGB565 device with no frame buffer and no audio.
void noTimer(int32_t) {}
void noClose() {}
bool yes() {
    return true;
}
void nothing() {}
DisplayProperties packedDisplay() {
    return {240, 320, 2, 480, 16, kfDirect565};
}
uint16_t* noFrameBuffer() {
    return nullptr;
}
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
int32_t noAudioDevices() {
    return 0;
}
bool noVoice(int32_t, const uint8_t*, uint32_t, uint32_t, void*) {
    return false;
}
bool noTone(uint32_t, uint32_t) {
    return false;
}
void noVolume(uint32_t) {}

const PlatformBinding quietBinding = {
    noTimer,       noClose, yes,      nothing,          yes,     nothing,  packedDisplay,
    noFrameBuffer, nothing, noon,     currentDirectory, noSleep, noDialog, noAudioDevices,
    noVoice,       noTone,  noVolume, nullptr,          nullptr, nullptr,
};

const PlatformBinding* active = &quietBinding;

} // namespace

void selectPlatformBinding(const PlatformBinding* binding) {
    active = binding ? binding : &quietBinding;
}
const PlatformBinding* currentPlatformBinding() {
    return active;
}

void platformSetTickTimer(int32_t periodMs) {
    active->setTickTimer(periodMs);
}
void platformPostClose() {
    active->postClose();
}
bool platformOpenDisplay() {
    return active->openDisplay();
}
void platformCloseDisplay() {
    active->closeDisplay();
}
bool platformOpenInput() {
    return active->openInput();
}
void platformCloseInput() {
    active->closeInput();
}
DisplayProperties platformDisplayProperties() {
    return active->displayProperties();
}
uint16_t* platformBeginDraw() {
    return active->beginDraw();
}
void platformEndDraw() {
    active->endDraw();
}
TimeOfDay platformTimeOfDay() {
    return active->timeOfDay();
}
CalendarDate platformCalendarDate() {
    if (active->calendarDate == nullptr) {
        return {2000, 1, 1};
    }
    return active->calendarDate();
}
void platformLoadingStep() {
    if (active->loadingStep != nullptr) {
        active->loadingStep();
    }
}
uint64_t platformNewGameId() {
    uint64_t id = active->newGameId ? active->newGameId() : 0;
    if (active->newGameId == nullptr) {
#ifdef __EMSCRIPTEN__
        // No random device in the browser build's C library: the clock, mixed.
        static uint64_t count = 0;
        uint64_t z =
            static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) +
            ++count * 0x9e3779b97f4a7c15ull;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        id = z ^ (z >> 31);
#else
        std::random_device device;
        id = (static_cast<uint64_t>(device()) << 32) ^ device();
#endif
    }
    return id == 0 ? 1 : id;
}
const char* platformDataDirectory() {
    return active->dataDirectory();
}
void platformSleep(int32_t ms) {
    active->sleep(ms);
}
DialogEnd platformRunDialog(const DialogTemplate& dialog) {
    return active->runDialog(dialog);
}
int32_t platformAudioDeviceCount() {
    return active->audioDeviceCount();
}
bool platformAudioStartVoice(int32_t effectId, const uint8_t* samples, uint32_t length,
                             uint32_t volumeWord, void* header) {
    return active->audioStartVoice(effectId, samples, length, volumeWord, header);
}
bool platformAudioPlayTone(uint32_t messageWord, uint32_t volumeWord) {
    return active->audioPlayTone(messageWord, volumeWord);
}
void platformAudioSetDeviceVolume(uint32_t volumeWord) {
    active->audioSetDeviceVolume(volumeWord);
}
