// What the game asks of its platform. One binding serves a run: the SDL2
// window (ports/sdl/), the headless runner (ports/headless/, also the runner for
// Node.js) or the page (ports/web/); the statistics command (ports/stats/) runs
// no game and needs none. A binding fills a PlatformBinding and selects it
// before start-up. The game calls only the free functions below.
#pragma once

#include <cstdint>

// The display's layout, as a frame-buffer device reports it.
struct DisplayProperties {
    uint32_t cxWidth;  // pixels
    uint32_t cyHeight; // pixels
    int32_t cbxPitch;  // bytes from a pixel to its right neighbour
    int32_t cbyPitch;  // bytes from a pixel to the one below
    int32_t cBPP;      // bits per pixel
    uint32_t ffFormat; // kfDirect565 or kfDirect555
};
constexpr uint32_t kfDirect565 = 0x80;
constexpr uint32_t kfDirect555 = 0x40;

// The handheld's display, the picture every binding shows.
constexpr int32_t DISPLAY_WIDTH = 240;
constexpr int32_t DISPLAY_HEIGHT = 320;
// That display as a packed RGB565 frame buffer, rows top first.
constexpr DisplayProperties PACKED_DISPLAY = {
    DISPLAY_WIDTH, DISPLAY_HEIGHT, 2, DISPLAY_WIDTH * 2, 16, kfDirect565};

// UTC time of day.
struct TimeOfDay {
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t millisecond;
};

// UTC calendar date.
struct CalendarDate {
    int32_t year;
    int32_t month; // 1..12
    int32_t day;   // 1..31
};

// A modal message dialog, sizes and positions in dialog units.
struct DialogTemplate {
    int32_t id;
    const char* caption;
    int32_t width, height;
    int32_t okX, okY, okWidth, okHeight;
    int32_t textX, textY, textWidth, textHeight;
    const char* text;
    bool fullScreen; // the About box covers the whole screen
};

enum class DialogEnd {
    Ok,          // closed with its OK button
    Deactivated, // the focus went to another program
    Failed,      // the dialog could not be shown
};

// A binding fills its entries by name; every entry it leaves out is empty.
struct PlatformBinding {
    // The single tick timer: (re)start it with a period; a later call replaces it.
    void (*setTickTimer)(int32_t periodMs) = nullptr;
    // Ask for an orderly close on the next pass of the event loop.
    void (*postClose)() = nullptr;
    bool (*openDisplay)() = nullptr;
    void (*closeDisplay)() = nullptr;
    bool (*openInput)() = nullptr;
    void (*closeInput)() = nullptr;
    DisplayProperties (*displayProperties)() = nullptr;
    // Address of pixel (0, 0) of the frame buffer for one frame, or null.
    uint16_t* (*beginDraw)() = nullptr;
    void (*endDraw)() = nullptr;
    TimeOfDay (*timeOfDay)() = nullptr;
    // Where the three saved files live, ending with a path separator.
    const char* (*dataDirectory)() = nullptr;
    void (*sleep)(int32_t ms) = nullptr;
    // Runs a dialog modally; timer expiries meanwhile still reach onTickTimer.
    DialogEnd (*runDialog)(const DialogTemplate& dialog) = nullptr;

    // Audio output. A voice plays 8-bit unsigned mono 11025 Hz samples once at
    // a volume word (left level in the low 16 bits, right in the high);
    // when it has played, onEffectDone(header) runs on the game thread.
    int32_t (*audioDeviceCount)() = nullptr;
    bool (*audioStartVoice)(int32_t effectId, const uint8_t* samples, uint32_t length,
                            uint32_t volumeWord, void* header) = nullptr;
    // Sounds one tone for one tone tick and returns when it has ended;
    // false at once when no synthesiser is available.
    bool (*audioPlayTone)(uint32_t messageWord, uint32_t volumeWord) = nullptr;
    void (*audioSetDeviceVolume)(uint32_t volumeWord) = nullptr;

    // Optional. Today's date for the history of games; without it 2000-01-01.
    CalendarDate (*calendarDate)() = nullptr;
    // Optional. A fresh non-zero 64-bit id for a game of the history; without
    // it the system's random device gives one.
    uint64_t (*newGameId)() = nullptr;
    // Optional. Called between start-up's loading steps (the background, the
    // saved files, each picture), so that a binding sharing its thread with
    // others (the page's) may let them run.
    void (*loadingStep)() = nullptr;
    // Optional. A game of the player's own is about to take the place of the
    // unfinished match with a friend this device keeps: whether the player
    // leaves that match for it. Without it the match is left.
    bool (*askToLeaveLiveMatch)() = nullptr;
};

// Selects a binding (null: the quiet one). The table is copied as it is then,
// and every entry it leaves empty is taken from the quiet binding (no timer, no
// display, no audio, no dialog), so a binding never crashes the game on a call
// it does not provide. currentPlatformBinding gives the table calls go through.
void selectPlatformBinding(const PlatformBinding* binding);
const PlatformBinding* currentPlatformBinding();
// Whether binding is the one selected last.
bool platformBindingSelected(const PlatformBinding* binding);

void platformSetTickTimer(int32_t periodMs);
void platformPostClose();
bool platformOpenDisplay();
void platformCloseDisplay();
bool platformOpenInput();
void platformCloseInput();
DisplayProperties platformDisplayProperties();
uint16_t* platformBeginDraw();
void platformEndDraw();
TimeOfDay platformTimeOfDay();
CalendarDate platformCalendarDate();
uint64_t platformNewGameId();
void platformLoadingStep();
const char* platformDataDirectory();
void platformSleep(int32_t ms);
DialogEnd platformRunDialog(const DialogTemplate& dialog);
bool platformAskToLeaveLiveMatch();
int32_t platformAudioDeviceCount();
bool platformAudioStartVoice(int32_t effectId, const uint8_t* samples, uint32_t length,
                             uint32_t volumeWord, void* header);
bool platformAudioPlayTone(uint32_t messageWord, uint32_t volumeWord);
void platformAudioSetDeviceVolume(uint32_t volumeWord);
