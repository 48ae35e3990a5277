// The game window and its picture: the 240 x 320 screen scaled by a whole
// number and centred, the "Loading...", dialog, pause and hint overlay, the
// stroke drawn over it, fullscreen, and the icon.
#include <SDL.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/platform.h"
#include "platform/resources.h"
#include "ports/sdl/sdl_live.h"
#include "ports/sdl/sdl_text.h"
#include "ports/sdl/sdl_window.h"
#include "ports/sdl/sdl_window_settings.h"
#include "resources/strings.h"

namespace sdlwindow {

// The one definition behind the header's extern. It holds the 16-bit screen and sits in static
// storage, so its pixel array starts as zeros until createWindow turns it white.
WindowState state;

namespace {

constexpr const char* PAUSED_TEXT = "Paused - tap or press P";
constexpr const char* HINT_LINES[] = {"Draw up the lane to throw",
                                      "P pause, M sound, F11 full screen"};
constexpr uint32_t HINT_BAND = 0xB0000000; // black at 70%
constexpr uint32_t DIMMED = 0x99000000;    // black at 60%
constexpr int32_t TITLE_BAR = 32;          // left above the window for the desktop's title bar

// Measured in the renderer's output pixels, which on a high-DPI display can outnumber the window's
// own units; toScreen converts between the two.
struct Placement {
    SDL_Rect picture; // in output pixels
    int32_t scale;
};

// Takes the largest whole factor that fits both ways and splits the rest evenly into bars. An
// output of 800 x 700 gives min(3, 2) = 2, a picture of 480 x 640 at (160, 30). An output smaller
// than the screen still gets factor 1, with a negative corner: 200 wide puts x at -20, so the
// edges are cut off.
Placement placePicture() {
    int outputWidth = DISPLAY_WIDTH;
    int outputHeight = DISPLAY_HEIGHT;
    SDL_GetRendererOutputSize(state.renderer, &outputWidth, &outputHeight);
    const int32_t scale =
        std::max(1, std::min(outputWidth / DISPLAY_WIDTH, outputHeight / DISPLAY_HEIGHT));
    Placement placement;
    placement.scale = scale;
    placement.picture.w = DISPLAY_WIDTH * scale;
    placement.picture.h = DISPLAY_HEIGHT * scale;
    placement.picture.x = (outputWidth - placement.picture.w) / 2;
    placement.picture.y = (outputHeight - placement.picture.h) / 2;
    return placement;
}

// Hands out a pointer into state.iconPixels, or null when loadIcon found no usable icon. The
// pointer holds until that vector is resized.
DialogIcon programIcon() {
    return {state.iconPixels.empty() ? nullptr : state.iconPixels.data(), state.iconWidth,
            state.iconHeight};
}

// The hint: white lines on a dark band across the bottom of the lane, as large
// as the picture's width lets them be, up to 9 screen pixels.
void drawHint(TextCanvas& canvas, int32_t scale) {
    int32_t size = 9 * scale;
    // Captures size by reference, so each call in the loop below measures at the size reached so
    // far.
    const auto widest = [&size] {
        int32_t w = 0;
        for (const char* line : HINT_LINES) {
            w = std::max(w, textWidth(line, size, false));
        }
        return w;
    };
    // Leaves 4 screen pixels free on either side: at scale 2 the size starts at 18 and shrinks
    // until the wider line fits 480 - 16 = 464. It stops at 6 even if the line is still too wide.
    while (size > 6 && widest() > canvas.width - 8 * scale) {
        --size;
    }
    const int32_t lineHeight = textLineHeight(size, false);
    const int32_t lines = static_cast<int32_t>(std::size(HINT_LINES));
    const int32_t top = canvas.height - lines * lineHeight - 4 * scale;
    // The band replaces what the canvas held instead of blending with it. On a very low canvas top
    // can be negative, and the max keeps the fill from starting before the first pixel.
    std::fill(canvas.pixels + static_cast<size_t>(std::max(top, 0)) * canvas.width,
              canvas.pixels + static_cast<size_t>(canvas.height) * canvas.width, HINT_BAND);
    for (int32_t i = 0; i < lines; ++i) {
        const int32_t x = (canvas.width - textWidth(HINT_LINES[i], size, false)) / 2;
        // textDraw wants the baseline, hence the ascent added to the line's top. Half of the 4 *
        // scale reserved above is the margin over the text, the other half lies under it.
        textDraw(canvas, x, top + 2 * scale + i * lineHeight + textAscent(size, false),
                 HINT_LINES[i], size, false, 0xFFFFFF);
    }
}

// Draws the overlay at the picture's full output size, so that its text is not scaled up with the
// game's pixels. The drawing is kept in a texture and repeated only when overlayDirty is set or
// the size changes; whoever changes something shown here must set that flag.
void drawOverlay(const Placement& placement) {
    const int32_t width = placement.picture.w;
    const int32_t height = placement.picture.h;
    if (!state.overlay || state.overlayWidth != width || state.overlayHeight != height) {
        if (state.overlay) {
            SDL_DestroyTexture(state.overlay);
        }
        state.overlay = SDL_CreateTexture(state.renderer, SDL_PIXELFORMAT_ARGB8888,
                                          SDL_TEXTUREACCESS_STREAMING, width, height);
        // With the texture still null, the next present tries again.
        if (!state.overlay) {
            return;
        }
        SDL_SetTextureBlendMode(state.overlay, SDL_BLENDMODE_BLEND);
        state.overlayWidth = width;
        state.overlayHeight = height;
        state.overlayPixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        // A new texture has no defined contents, so it has to be painted before it is copied to
        // the screen.
        state.overlayDirty = true;
    }
    if (state.overlayDirty) {
        std::fill(state.overlayPixels.begin(), state.overlayPixels.end(), 0u);
        TextCanvas canvas{state.overlayPixels.data(), width, height};
        // One thing is shown at a time, and the order of the tests decides which: a dialog hides
        // the pause text, and the pause hides the link panel, "Loading..." and the hint.
        if (state.dialog) {
            drawDialog(canvas, placement.scale, *state.dialog->dialog, state.dialog->layout,
                       state.dialog->penOnOk, programIcon(), state.dialog->note);
        } else if (state.paused) {
            std::fill(state.overlayPixels.begin(), state.overlayPixels.end(), DIMMED);
            const int32_t size = 12 * placement.scale;
            const int32_t x = (width - textWidth(PAUSED_TEXT, size, true)) / 2;
            const int32_t top = (height - textLineHeight(size, true)) / 2;
            textDraw(canvas, x, top + textAscent(size, true), PAUSED_TEXT, size, true, 0xFFFFFF);
        } else if (linkPanelShown()) {
            drawLinkPanel(canvas, placement.scale);
        } else if (state.loading) {
            const int32_t size = 12 * placement.scale;
            const int32_t x = (width - textWidth(LOADING_STRING, size, false)) / 2;
            const int32_t top = (height - textLineHeight(size, false)) / 2;
            textDraw(canvas, x, top + textAscent(size, false), LOADING_STRING, size, false,
                     0x000000);
        } else if (state.hintUntil != 0) {
            drawHint(canvas, placement.scale);
        }
        // The pitch is in bytes, four for a 32-bit pixel.
        SDL_UpdateTexture(state.overlay, nullptr, state.overlayPixels.data(), width * 4);
        state.overlayDirty = false;
    }
    SDL_RenderCopy(state.renderer, state.overlay, nullptr, &placement.picture);
}

} // namespace

// Builds the whole output anew from back to front: black bars, game frame, stroke, overlay. It
// shows state.frame as last uploaded; a change to state.pixels stays unseen until it has been
// copied into that texture.
void present() {
    if (!state.renderer) {
        return;
    }
    const Placement placement = placePicture();
    SDL_SetRenderDrawColor(state.renderer, 0, 0, 0, 255);
    SDL_RenderClear(state.renderer);
    SDL_RenderCopy(state.renderer, state.frame, nullptr, &placement.picture);
    // Drawn before the overlay, so a dimmed pause darkens the stroke along with the game.
    drawStrokeTrail(state.renderer, state.trail, milliseconds(), placement.picture,
                    placement.scale);
    // Must name the same states as the branches in drawOverlay. When none holds, the old overlay
    // texture is simply left out, with no need to clear it.
    if (state.dialog || state.paused || linkPanelShown() || state.loading || state.hintUntil != 0) {
        drawOverlay(placement);
    }
    SDL_RenderPresent(state.renderer);
}

// Sets the deadline in counter counts, seconds times counts per second, and leaves the drawing to
// the next present.
void startHint() {
    state.hintWanted = false;
    state.hintUntil = now() + HINT_SECONDS * state.frequency;
    state.overlayDirty = true;
}

// Can be called when no hint is up: it then neither marks the overlay nor presents.
void endHint() {
    if (state.hintUntil != 0) {
        state.hintUntil = 0;
        state.overlayDirty = true;
        present();
    }
}

// A window point (in the window's own coordinates) as a screen pixel, clamped
// to the picture.
void toScreen(int32_t windowX, int32_t windowY, int32_t& x, int32_t& y) {
    int windowWidth = 1;
    int windowHeight = 1;
    SDL_GetWindowSize(state.window, &windowWidth, &windowHeight);
    int outputWidth = 1;
    int outputHeight = 1;
    SDL_GetRendererOutputSize(state.renderer, &outputWidth, &outputHeight);
    const Placement placement = placePicture();
    // Goes from window units to output pixels, then to the picture, then to screen pixels. With a
    // 480 x 640 window on a 960 x 1280 output the scale is 4, and windowX 100 becomes 200, then
    // 50. The product is taken in 64 bits so that it cannot overflow.
    const int64_t outX = static_cast<int64_t>(windowX) * outputWidth / std::max(windowWidth, 1);
    const int64_t outY = static_cast<int64_t>(windowY) * outputHeight / std::max(windowHeight, 1);
    const int64_t pictureX = outX - placement.picture.x;
    const int64_t pictureY = outY - placement.picture.y;
    // A point in the bars lands on the nearest edge, so the game gets coordinates inside its
    // screen even when the pen leaves the picture.
    x = static_cast<int32_t>(
        std::clamp<int64_t>(pictureX < 0 ? 0 : pictureX / placement.scale, 0, DISPLAY_WIDTH - 1));
    y = static_cast<int32_t>(
        std::clamp<int64_t>(pictureY < 0 ? 0 : pictureY / placement.scale, 0, DISPLAY_HEIGHT - 1));
}

namespace {

// Any failure before the pixels are copied leaves iconPixels empty: the window keeps its default
// icon and programIcon gives null. The pixels stay in the state afterwards because the dialogs
// draw them too.
void loadIcon() {
    const ResourceBytes bytes = findResource(ResourceKind::Icon, 101);
    if (!bytes.data || bytes.size == 0) {
        return;
    }
    // The final 1 has SDL close the memory stream itself, also when the bitmap cannot be loaded.
    SDL_Surface* bitmap =
        SDL_LoadBMP_RW(SDL_RWFromConstMem(bytes.data, static_cast<int>(bytes.size)), 1);
    if (!bitmap) {
        return;
    }
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(bitmap, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(bitmap);
    if (!argb) {
        return;
    }
    state.iconWidth = argb->w;
    state.iconHeight = argb->h;
    state.iconPixels.resize(static_cast<size_t>(argb->w) * static_cast<size_t>(argb->h));
    SDL_LockSurface(argb);
    for (int y = 0; y < argb->h; ++y) {
        // Rows are found by pitch, which may be larger than width times four.
        const auto* row = reinterpret_cast<const uint32_t*>(
            static_cast<const uint8_t*>(argb->pixels) + y * argb->pitch);
        for (int x = 0; x < argb->w; ++x) {
            const uint32_t rgb = row[x] & 0xFFFFFF;
            // The key colour becomes fully transparent and other colours fully opaque: 0xF939C6
            // turns into 0, 0x123456 into 0xFF123456.
            state.iconPixels[static_cast<size_t>(y * argb->w + x)] =
                rgb == ICON_KEY ? 0u : 0xFF000000 | rgb;
        }
    }
    SDL_UnlockSurface(argb);
    SDL_FreeSurface(argb);
    // This surface borrows iconPixels, and freeing it leaves them in place. SDL keeps its own copy
    // of a window icon, so the surface can go at once.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        state.iconPixels.data(), state.iconWidth, state.iconHeight, 32, state.iconWidth * 4,
        SDL_PIXELFORMAT_ARGB8888);
    if (icon) {
        SDL_SetWindowIcon(state.window, icon);
        SDL_FreeSurface(icon);
    }
}

} // namespace

// Asks about the first display. If SDL cannot tell its usable area, the wish is merely kept
// between 1 and MAX_SCALE.
int32_t desktopScale(int32_t wanted) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
        return std::clamp(wanted, 1, MAX_SCALE);
    }
    return fitScale(wanted, usable.w, usable.h, TITLE_BAR);
}

// On false, whatever was already made stays in the state for destroyWindow to free. The order
// matters: the hints are read when the renderer and textures are created, and those need the
// window.
bool createWindow(int32_t scale, bool fullscreen) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // A present must never wait for the display: the tick timer runs faster than it.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (scale == 0) {
        scale = desktopScale(MAX_SCALE);
    }
    // Kept even for a fullscreen start, so there is a windowed factor to remember.
    state.windowedScale = scale;
    state.fullscreen = fullscreen;
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    if (fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    state.window = SDL_CreateWindow(TITLE_STRING, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    DISPLAY_WIDTH * scale, DISPLAY_HEIGHT * scale, flags);
    if (!state.window) {
        return false;
    }
    SDL_SetWindowMinimumSize(state.window, DISPLAY_WIDTH, DISPLAY_HEIGHT);
    SDL_StopTextInput(); // keys only: no input method pops up
    // Leaves the choice of driver to SDL first, and falls back to software drawing when that
    // fails.
    state.renderer = SDL_CreateRenderer(state.window, -1, 0);
    if (!state.renderer) {
        state.renderer = SDL_CreateRenderer(state.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!state.renderer) {
        return false;
    }
    state.frame = SDL_CreateTexture(state.renderer, SDL_PIXELFORMAT_RGB565,
                                    SDL_TEXTUREACCESS_STREAMING, DISPLAY_WIDTH, DISPLAY_HEIGHT);
    if (!state.frame) {
        return false;
    }
    // Gives the array and the texture the same white start, since a new streaming texture has no
    // defined contents.
    std::fill(std::begin(state.pixels), std::end(state.pixels), WHITE_565);
    SDL_UpdateTexture(state.frame, nullptr, state.pixels, DISPLAY_WIDTH * 2);
    loadIcon();
    // After the renderer, which may have replaced the window.
    paintWhiteWhenMapped(state.window);
    ignoreErrorsAboutVanishedWindows(state.window);
    return true;
}

void toggleFullscreen() {
    if (!state.window) {
        return;
    }
    const bool fullscreen = !state.fullscreen;
    // The state changes only once SDL has agreed, so a refused switch leaves it matching the
    // window.
    if (SDL_SetWindowFullscreen(state.window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) !=
        0) {
        return;
    }
    state.fullscreen = fullscreen;
    state.fullscreenToggled = true;
    present();
}

void noteWindowedScale() {
    // Both the state and SDL are asked, because a resize event seen in the middle of a switch
    // would otherwise record the desktop's size as the windowed factor.
    if (!state.window || state.fullscreen ||
        (SDL_GetWindowFlags(state.window) & SDL_WINDOW_FULLSCREEN) != 0) {
        return;
    }
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(state.window, &width, &height);
    // The tighter direction counts: 750 x 900 gives min(3, 2) = 2.
    state.windowedScale =
        std::clamp(std::min(width / DISPLAY_WIDTH, height / DISPLAY_HEIGHT), 1, MAX_SCALE);
}

// Textures go before their renderer, which would free them itself and leave these pointers
// dangling, and the renderer before its window. The nulls make a second call harmless and turn a
// later present into a no-op.
void destroyWindow() {
    if (state.overlay) {
        SDL_DestroyTexture(state.overlay);
    }
    if (state.frame) {
        SDL_DestroyTexture(state.frame);
    }
    if (state.renderer) {
        SDL_DestroyRenderer(state.renderer);
    }
    if (state.window) {
        SDL_DestroyWindow(state.window);
    }
    state.overlay = state.frame = nullptr;
    state.renderer = nullptr;
    state.window = nullptr;
}

// Paints "Loading..." before the window is shown (so it never opens black),
// shows it, and gives it a moment to appear with it, since start-up holds the
// game's thread until the game draws itself. The window is shown only now:
// making the renderer may replace a window that was already on screen, which
// the desktop would see as a window closing and another opening.
void showLoading() {
    present();
    SDL_ShowWindow(state.window);
    present();
    // A quarter of a second at most; the wait ends sooner if the window reports that it was
    // exposed.
    const uint64_t until = now() + state.frequency / 4;
    bool exposed = false;
    while (!exposed && now() < until) {
        // SDL_PeepEvents does not gather new events by itself, so without this the exposure would
        // not be seen.
        SDL_PumpEvents();
        SDL_Event events[16];
        // Looked at, not taken: the event loop handles them later.
        const int count =
            SDL_PeepEvents(events, 16, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
        for (int i = 0; i < count; ++i) {
            exposed = exposed || events[i].window.event == SDL_WINDOWEVENT_EXPOSED;
        }
        if (!exposed) {
            SDL_Delay(5);
        }
    }
    present();
}

} // namespace sdlwindow
