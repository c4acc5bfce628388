// The SDL2 back end: the banked display window lands in a flat 8-bit frame shown through a
// 256-colour table, an integer-scaled texture and a 4:3 logical size; physical keys become
// set-1 scan codes, captured mouse motion is gathered; the performance counter is the clock.
#include "platform/sdl/sdl_backend.h"

#include <SDL.h>

#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/timer.h"

namespace
{

struct KeyCode {
    SDL_Scancode sdl; // physical key, so every layout drives the same codes
    uint8_t code;     // set-1 make code
    uint8_t extended; // 1: sent as E0h then the code
};

const KeyCode KeyTable[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, 0},
    {SDL_SCANCODE_1, 0x02, 0},
    {SDL_SCANCODE_2, 0x03, 0},
    {SDL_SCANCODE_3, 0x04, 0},
    {SDL_SCANCODE_4, 0x05, 0},
    {SDL_SCANCODE_5, 0x06, 0},
    {SDL_SCANCODE_6, 0x07, 0},
    {SDL_SCANCODE_7, 0x08, 0},
    {SDL_SCANCODE_8, 0x09, 0},
    {SDL_SCANCODE_9, 0x0A, 0},
    {SDL_SCANCODE_0, 0x0B, 0},
    {SDL_SCANCODE_MINUS, 0x0C, 0},
    {SDL_SCANCODE_EQUALS, 0x0D, 0},
    {SDL_SCANCODE_BACKSPACE, 0x0E, 0},
    {SDL_SCANCODE_TAB, 0x0F, 0},
    {SDL_SCANCODE_Q, 0x10, 0},
    {SDL_SCANCODE_W, 0x11, 0},
    {SDL_SCANCODE_E, 0x12, 0},
    {SDL_SCANCODE_R, 0x13, 0},
    {SDL_SCANCODE_T, 0x14, 0},
    {SDL_SCANCODE_Y, 0x15, 0},
    {SDL_SCANCODE_U, 0x16, 0},
    {SDL_SCANCODE_I, 0x17, 0},
    {SDL_SCANCODE_O, 0x18, 0},
    {SDL_SCANCODE_P, 0x19, 0},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, 0},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, 0},
    {SDL_SCANCODE_RETURN, 0x1C, 0},
    {SDL_SCANCODE_LCTRL, 0x1D, 0},
    {SDL_SCANCODE_A, 0x1E, 0},
    {SDL_SCANCODE_S, 0x1F, 0},
    {SDL_SCANCODE_D, 0x20, 0},
    {SDL_SCANCODE_F, 0x21, 0},
    {SDL_SCANCODE_G, 0x22, 0},
    {SDL_SCANCODE_H, 0x23, 0},
    {SDL_SCANCODE_J, 0x24, 0},
    {SDL_SCANCODE_K, 0x25, 0},
    {SDL_SCANCODE_L, 0x26, 0},
    {SDL_SCANCODE_SEMICOLON, 0x27, 0},
    {SDL_SCANCODE_APOSTROPHE, 0x28, 0},
    {SDL_SCANCODE_GRAVE, 0x29, 0},
    {SDL_SCANCODE_LSHIFT, 0x2A, 0},
    {SDL_SCANCODE_BACKSLASH, 0x2B, 0},
    {SDL_SCANCODE_NONUSHASH, 0x2B, 0},
    {SDL_SCANCODE_Z, 0x2C, 0},
    {SDL_SCANCODE_X, 0x2D, 0},
    {SDL_SCANCODE_C, 0x2E, 0},
    {SDL_SCANCODE_V, 0x2F, 0},
    {SDL_SCANCODE_B, 0x30, 0},
    {SDL_SCANCODE_N, 0x31, 0},
    {SDL_SCANCODE_M, 0x32, 0},
    {SDL_SCANCODE_COMMA, 0x33, 0},
    {SDL_SCANCODE_PERIOD, 0x34, 0},
    {SDL_SCANCODE_SLASH, 0x35, 0},
    {SDL_SCANCODE_RSHIFT, 0x36, 0},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, 0},
    {SDL_SCANCODE_LALT, 0x38, 0},
    {SDL_SCANCODE_SPACE, 0x39, 0},
    {SDL_SCANCODE_CAPSLOCK, 0x3A, 0},
    {SDL_SCANCODE_F1, 0x3B, 0},
    {SDL_SCANCODE_F2, 0x3C, 0},
    {SDL_SCANCODE_F3, 0x3D, 0},
    {SDL_SCANCODE_F4, 0x3E, 0},
    {SDL_SCANCODE_F5, 0x3F, 0},
    {SDL_SCANCODE_F6, 0x40, 0},
    {SDL_SCANCODE_F7, 0x41, 0},
    {SDL_SCANCODE_F8, 0x42, 0},
    {SDL_SCANCODE_F9, 0x43, 0},
    {SDL_SCANCODE_F10, 0x44, 0},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, 0},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, 0},
    {SDL_SCANCODE_KP_7, 0x47, 0},
    {SDL_SCANCODE_KP_8, 0x48, 0},
    {SDL_SCANCODE_KP_9, 0x49, 0},
    {SDL_SCANCODE_KP_MINUS, 0x4A, 0},
    {SDL_SCANCODE_KP_4, 0x4B, 0},
    {SDL_SCANCODE_KP_5, 0x4C, 0},
    {SDL_SCANCODE_KP_6, 0x4D, 0},
    {SDL_SCANCODE_KP_PLUS, 0x4E, 0},
    {SDL_SCANCODE_KP_1, 0x4F, 0},
    {SDL_SCANCODE_KP_2, 0x50, 0},
    {SDL_SCANCODE_KP_3, 0x51, 0},
    {SDL_SCANCODE_KP_0, 0x52, 0},
    {SDL_SCANCODE_KP_PERIOD, 0x53, 0},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, 0},
    {SDL_SCANCODE_F11, 0x57, 0},
    {SDL_SCANCODE_F12, 0x58, 0},
    // The keys the AT keyboard added send E0h first, so each shares the entry of its
    // keypad or left-hand twin.
    {SDL_SCANCODE_KP_ENTER, 0x1C, 1},
    {SDL_SCANCODE_RCTRL, 0x1D, 1},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, 1},
    {SDL_SCANCODE_PRINTSCREEN, 0x37, 1},
    {SDL_SCANCODE_RALT, 0x38, 1},
    {SDL_SCANCODE_HOME, 0x47, 1},
    {SDL_SCANCODE_UP, 0x48, 1},
    {SDL_SCANCODE_PAGEUP, 0x49, 1},
    {SDL_SCANCODE_LEFT, 0x4B, 1},
    {SDL_SCANCODE_RIGHT, 0x4D, 1},
    {SDL_SCANCODE_END, 0x4F, 1},
    {SDL_SCANCODE_DOWN, 0x50, 1},
    {SDL_SCANCODE_PAGEDOWN, 0x51, 1},
    {SDL_SCANCODE_INSERT, 0x52, 1},
    {SDL_SCANCODE_DELETE, 0x53, 1},
    {SDL_SCANCODE_LGUI, 0x5B, 1},
    {SDL_SCANCODE_RGUI, 0x5C, 1},
    {SDL_SCANCODE_APPLICATION, 0x5D, 1},
};

// The largest frame: an extra mode of 3840 x 2160. A fixed block, so no mode switch
// allocates it; only the pages of the frames shown are touched.
constexpr int FrameBytes = 3840 * 2160;
constexpr int GranularityKb = 64;   // the window moves in whole 64 KB steps
constexpr int MaxScaledSide = 4096; // bounds the scaled texture (64 MB at most)

constexpr int DefaultWindowWidth = 640; // window pixels, before any placement
constexpr int DefaultWindowHeight = 480;
constexpr int MinWindowWidth = 320; // the smallest window: the 320x200 frame shown 4:3
constexpr int MinWindowHeight = 240;
constexpr int MaxWindowSide = 16384; // SDL refuses to make a window larger than this
constexpr int MinOnDisplay = 64;     // pixels each way a placed window must show on a display

struct SdlRecord {
    int started; // 1 between a successful UseSdlBackend and CloseSdlBackend
    SDL_Window* window;
    SDL_Renderer* renderer;
    int targetsSupported;       // the renderer can draw into a texture
    SDL_Texture* frameTexture;  // frameWidth x frameHeight, ARGB8888, streaming
    SDL_Texture* scaledTexture; // the frame at scaleX x scaleY, drawn with nearest texels
    int scaleX, scaleY;         // whole-number factors of scaledTexture
    int frameWidth;             // pixels; 0 in text mode
    int frameHeight;
    int windowPosition[2];           // windows A and B in 64 KB units
    uint8_t palette[768];            // 6-bit components as the DAC received them
    uint32_t colours[256];           // ARGB8888 of each index
    int paletteChanged;              // colours must be rebuilt before the next present
    int presented;                   // a frame has gone through scaledTexture
    uint8_t held[SDL_NUM_SCANCODES]; // 1 while the key's make code was delivered and its break not
    uint8_t enterSwallowed[2];       // main and keypad Enter went to Alt+Enter: drop their release
    int shown;                       // a graphics mode has the window on screen
    int focused;                     // the window gained the keyboard focus and has not lost it
    int captureWanted;               // setMouseCapture asked for the pointer
    int captured;                    // relative mode taken: motion goes to DeliverMouseMotion
    WindowPlacement windowed;        // position and size from before the window went fullscreen
};
SdlRecord Sdl;
// Palette indices, frameWidth bytes a row; outside the record, so clearing the record at
// close does not touch the pages of a frame never shown.
uint8_t Frame[FrameBytes];

const KeyCode* FindKey(int sdlScancode)
{
    for (const KeyCode& key : KeyTable)
        if (key.sdl == sdlScancode)
            return &key;
    return nullptr;
}

// A 6-bit component c at c / 63 of full intensity, rounded: 63 gives 255.
uint32_t Expand6(int c)
{
    return static_cast<uint32_t>((c * 255 + 31) / 63);
}

void RebuildColours()
{
    for (int i = 0; i < 256; i++) {
        const uint8_t* entry = &Sdl.palette[i * 3];
        Sdl.colours[i] =
            0xFF000000u | (Expand6(entry[0]) << 16) | (Expand6(entry[1]) << 8) | Expand6(entry[2]);
    }
    Sdl.paletteChanged = 0;
}

// The pointer is held only while it is wanted, the window is on screen and has the focus,
// so another program never loses its pointer to a window in the background. Should SDL
// have no relative mode here, the motion still counts while the pointer is over the window.
void UpdateCapture()
{
    int capture = Sdl.captureWanted && Sdl.shown && Sdl.focused ? 1 : 0;
    if (capture == Sdl.captured)
        return;
    SDL_SetRelativeMouseMode(capture ? SDL_TRUE : SDL_FALSE);
    Sdl.captured = capture;
}

// A new frame size replaces only the textures and the logical size, never the window, so
// its position, size and fullscreen state survive a mode switch.
int SetFrameSize(int width, int height, int logicalHeight)
{
    SDL_Texture* texture = SDL_CreateTexture(Sdl.renderer, SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture)
        return 0;
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    if (Sdl.frameTexture)
        SDL_DestroyTexture(Sdl.frameTexture);
    Sdl.frameTexture = texture;
    if (Sdl.scaledTexture)
        SDL_DestroyTexture(Sdl.scaledTexture);
    Sdl.scaledTexture = nullptr;
    Sdl.presented = 0;
    Sdl.frameWidth = width;
    Sdl.frameHeight = height;
    // 4:3 on the screen: 320x200 and 640x400 have the tall pixels of a CRT.
    SDL_RenderSetLogicalSize(Sdl.renderer, width, logicalHeight);
    std::memset(Frame, 0, static_cast<size_t>(width) * static_cast<size_t>(height));
    Sdl.windowPosition[0] = 0;
    Sdl.windowPosition[1] = 0;
    return 1;
}

int ClampFactor(int factor, int side, int maxSide)
{
    while (factor > 1 && factor * side > maxSide)
        factor -= 1;
    return factor < 1 ? 1 : factor;
}

// The smallest whole multiple of the frame at least as large as the output, so the final
// smooth scaling only ever shrinks and the pixels stay sharp at any window size.
void UpdateScaledTexture()
{
    if (!Sdl.targetsSupported)
        return;
    int outputWidth = 0, outputHeight = 0;
    if (SDL_GetRendererOutputSize(Sdl.renderer, &outputWidth, &outputHeight) != 0)
        return;
    SDL_RendererInfo info;
    int maxWidth = MaxScaledSide, maxHeight = MaxScaledSide;
    if (SDL_GetRendererInfo(Sdl.renderer, &info) == 0) {
        if (info.max_texture_width > 0 && info.max_texture_width < maxWidth)
            maxWidth = info.max_texture_width;
        if (info.max_texture_height > 0 && info.max_texture_height < maxHeight)
            maxHeight = info.max_texture_height;
    }
    int scaleX =
        ClampFactor((outputWidth + Sdl.frameWidth - 1) / Sdl.frameWidth, Sdl.frameWidth, maxWidth);
    int scaleY = ClampFactor((outputHeight + Sdl.frameHeight - 1) / Sdl.frameHeight,
                             Sdl.frameHeight, maxHeight);
    if (Sdl.scaledTexture && scaleX == Sdl.scaleX && scaleY == Sdl.scaleY)
        return;
    // Only a window resize gets here after the first frame of a mode.
    SDL_Texture* texture =
        SDL_CreateTexture(Sdl.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                          Sdl.frameWidth * scaleX, Sdl.frameHeight * scaleY);
    if (!texture)
        return; // keep the old one, or present the frame directly
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    if (Sdl.scaledTexture)
        SDL_DestroyTexture(Sdl.scaledTexture);
    Sdl.scaledTexture = texture;
    Sdl.scaleX = scaleX;
    Sdl.scaleY = scaleY;
}

int IsFullscreen()
{
    return (SDL_GetWindowFlags(Sdl.window) & SDL_WINDOW_FULLSCREEN) ? 1 : 0;
}

// Desktop fullscreen on or off. The windowed geometry is noted on the way in, for
// readWindowPlacement (SDL keeps its own but does not say what it is), and put back on the
// way out, since without a window manager nothing else shrinks the window again.
void SetFullscreen(int on)
{
    if (on == IsFullscreen())
        return;
    if (on) {
        SDL_GetWindowPosition(Sdl.window, &Sdl.windowed.x, &Sdl.windowed.y);
        SDL_GetWindowSize(Sdl.window, &Sdl.windowed.width, &Sdl.windowed.height);
    }
    if (SDL_SetWindowFullscreen(Sdl.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0 || on)
        return;
    SDL_SetWindowSize(Sdl.window, Sdl.windowed.width, Sdl.windowed.height);
    SDL_SetWindowPosition(Sdl.window, Sdl.windowed.x, Sdl.windowed.y);
}

// A side of 0 or less keeps the default; any other is kept to what the window can be.
int PlacedSide(int32_t side, int fallback, int minimum)
{
    if (side <= 0)
        return fallback;
    if (side < minimum)
        return minimum;
    return side > MaxWindowSide ? MaxWindowSide : side;
}

// 1 when at least MinOnDisplay pixels each way of the rectangle lie on one display, so a
// window placed for a display that is gone can still be seen and moved.
int ShowsOnSomeDisplay(int64_t x, int64_t y, int64_t width, int64_t height)
{
    int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; i++) {
        SDL_Rect b;
        if (SDL_GetDisplayBounds(i, &b) != 0)
            continue;
        int64_t across = (x + width < b.x + b.w ? x + width : b.x + b.w) - (x > b.x ? x : b.x);
        int64_t down = (y + height < b.y + b.h ? y + height : b.y + b.h) - (y > b.y ? y : b.y);
        if (across >= MinOnDisplay && down >= MinOnDisplay)
            return 1;
    }
    return 0;
}

void SdlSetGraphicsMode13()
{
    if (!Sdl.started)
        return;
    SetFrameSize(320, 200, 240);
    SDL_ShowWindow(Sdl.window);
    Sdl.shown = 1;
    UpdateCapture();
}

void SdlSetTextMode()
{
    if (!Sdl.started)
        return;
    // The console lines of the exit belong to the terminal the program was started from.
    SDL_HideWindow(Sdl.window);
    Sdl.frameWidth = 0;
    Sdl.frameHeight = 0;
    // A hidden window must not keep the pointer from the terminal.
    Sdl.shown = 0;
    UpdateCapture();
}

int SdlGetVesaModeInfo(int vesaMode, uint8_t* block)
{
    if (!Sdl.started || (vesaMode != 0x100 && vesaMode != 0x101))
        return 0;
    std::memset(block, 0, 256);
    block[0x00] = 0x9B; // supported, colour, graphics
    block[0x04] = GranularityKb;
    block[0x06] = 64; // window size in KB
    block[0x10] = 640 & 0xFF;
    block[0x11] = 640 >> 8;
    block[0x19] = 8; // bits per pixel
    return 1;
}

int SdlSetVesaMode(int vesaMode)
{
    if (!Sdl.started)
        return 0;
    int ok = 0;
    if (vesaMode == 0x100)
        ok = SetFrameSize(640, 400, 480);
    else if (vesaMode == 0x101)
        ok = SetFrameSize(640, 480, 480);
    if (ok) {
        SDL_ShowWindow(Sdl.window);
        Sdl.shown = 1;
        UpdateCapture();
    }
    return ok;
}

// An extra mode: square pixels, so the logical size is the frame's own.
int SdlSetFlatMode(int width, int height)
{
    if (!Sdl.started || width <= 0 || height <= 0 ||
        static_cast<int64_t>(width) * height > FrameBytes)
        return 0;
    if (!SetFrameSize(width, height, height))
        return 0;
    SDL_ShowWindow(Sdl.window);
    Sdl.shown = 1;
    UpdateCapture();
    return 1;
}

int SdlDesktopSize(int* width, int* height)
{
    SDL_DisplayMode mode;
    if (!Sdl.started || SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0)
        return 0;
    *width = mode.w;
    *height = mode.h;
    return 1;
}

void SdlSetWindowPosition(int window, int position)
{
    Sdl.windowPosition[window & 1] = position;
}

void SdlWindowWrite(const uint8_t* source, int count)
{
    if (Sdl.frameWidth == 0 || count <= 0)
        return;
    // Window A at position p is the flat frame from p x 64 KB; what lies past the frame
    // falls off the end of display memory.
    int64_t offset = static_cast<int64_t>(Sdl.windowPosition[0]) * GranularityKb * 1024;
    int64_t size = static_cast<int64_t>(Sdl.frameWidth) * Sdl.frameHeight;
    if (offset < 0 || offset >= size)
        return;
    int64_t room = size - offset;
    std::memcpy(Frame + offset, source, static_cast<size_t>(count < room ? count : room));
}

void SdlShowFrame()
{
    if (!Sdl.started || Sdl.frameWidth == 0 || !Sdl.frameTexture)
        return;
    if (Sdl.paletteChanged)
        RebuildColours();
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(Sdl.frameTexture, nullptr, &pixels, &pitch) == 0) {
        // Every locked pixel is written, since a streaming texture's old contents are
        // undefined. Four indices come in one 32-bit load (little-endian: the first pixel
        // in the low byte), then per pixel one shift or mask, one table load and one
        // 32-bit store: about an eighth faster than one byte load per pixel.
        const uint32_t* colours = Sdl.colours;
        for (int y = 0; y < Sdl.frameHeight; y++) {
            const uint8_t* source = Frame + y * Sdl.frameWidth;
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
            int x = 0;
            for (; std::endian::native == std::endian::little && x + 4 <= Sdl.frameWidth; x += 4) {
                uint32_t four;
                std::memcpy(&four, source + x, 4);
                row[x] = colours[four & 0xFF];
                row[x + 1] = colours[(four >> 8) & 0xFF];
                row[x + 2] = colours[(four >> 16) & 0xFF];
                row[x + 3] = colours[four >> 24];
            }
            for (; x < Sdl.frameWidth; x++)
                row[x] = colours[source[x]];
        }
        SDL_UnlockTexture(Sdl.frameTexture);
    }
    UpdateScaledTexture();
    SDL_Texture* shown = Sdl.frameTexture;
    if (Sdl.scaledTexture && SDL_SetRenderTarget(Sdl.renderer, Sdl.scaledTexture) == 0) {
        SDL_RenderCopy(Sdl.renderer, Sdl.frameTexture, nullptr, nullptr);
        SDL_SetRenderTarget(Sdl.renderer, nullptr);
        shown = Sdl.scaledTexture;
        Sdl.presented = 1;
    }
    // The letterbox bars are cleared every frame, or a resize leaves stale pixels there.
    SDL_SetRenderDrawColor(Sdl.renderer, 0, 0, 0, 255);
    SDL_RenderClear(Sdl.renderer);
    SDL_RenderCopy(Sdl.renderer, shown, nullptr, nullptr);
    SDL_RenderPresent(Sdl.renderer);
}

void SdlSetPaletteEntry(int index, int red, int green, int blue)
{
    uint8_t* entry = &Sdl.palette[(index & 0xFF) * 3];
    entry[0] = static_cast<uint8_t>(red & 0x3F);
    entry[1] = static_cast<uint8_t>(green & 0x3F);
    entry[2] = static_cast<uint8_t>(blue & 0x3F);
    Sdl.paletteChanged = 1;
}

// 1 when the display the window is on says how often it refreshes.
int RefreshRateKnown()
{
    SDL_DisplayMode mode;
    int display = SDL_GetWindowDisplayIndex(Sdl.window);
    return SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &mode) == 0 &&
           mode.refresh_rate > 0;
}

void SdlSetVsync(int on)
{
    if (!Sdl.started)
        return;
    // Vsync only where the display says how often it refreshes; otherwise a present could
    // block on a refresh the driver cannot predict (SDL would pace it with a guess).
    SDL_RenderSetVSync(Sdl.renderer, on && RefreshRateKnown() ? 1 : 0);
}

void SdlSetMouseCapture(int on)
{
    if (!Sdl.started)
        return;
    Sdl.captureWanted = on ? 1 : 0;
    UpdateCapture();
}

void SdlPlaceWindow(const WindowPlacement* placement)
{
    if (!Sdl.started)
        return;
    int width = PlacedSide(placement->width, DefaultWindowWidth, MinWindowWidth);
    int height = PlacedSide(placement->height, DefaultWindowHeight, MinWindowHeight);
    // Centred on the display the window is on, as SDL centres a new window.
    SDL_Rect bounds = {0, 0, width, height};
    int display = SDL_GetWindowDisplayIndex(Sdl.window);
    SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds);
    int centreX = bounds.x + (bounds.w - width) / 2;
    int centreY = bounds.y + (bounds.h - height) / 2;
    int x = placement->x == WindowCentred ? centreX : placement->x;
    int y = placement->y == WindowCentred ? centreY : placement->y;
    if (!ShowsOnSomeDisplay(x, y, width, height)) {
        x = centreX;
        y = centreY;
    }
    if (!placement->fullscreen)
        SetFullscreen(0);
    // While fullscreen these set the geometry SDL returns to when it leaves.
    SDL_SetWindowSize(Sdl.window, width, height);
    SDL_SetWindowPosition(Sdl.window, x, y);
    if (IsFullscreen())
        Sdl.windowed = WindowPlacement{width, height, x, y, 1};
    else if (placement->fullscreen)
        SetFullscreen(1);
}

int SdlReadWindowPlacement(WindowPlacement* placement)
{
    if (!Sdl.started)
        return 0;
    if (IsFullscreen()) {
        *placement = Sdl.windowed;
        placement->fullscreen = 1;
        return 1;
    }
    SDL_GetWindowPosition(Sdl.window, &placement->x, &placement->y);
    SDL_GetWindowSize(Sdl.window, &placement->width, &placement->height);
    placement->fullscreen = 0;
    return 1;
}

void SdlWaitRefresh()
{
    // With vsync on, the next present waits for the refresh; without it there is no
    // refresh to wait for. Either way, returning at once never hangs.
}

uint64_t SdlCounter()
{
    return SDL_GetPerformanceCounter();
}

uint64_t SdlCounterFrequency()
{
    return SDL_GetPerformanceFrequency();
}

// Sends the make or break bytes of one physical key; returns how many went out.
int DeliverKey(int sdlScancode, int make)
{
    uint8_t bytes[2];
    int count = SdlTranslateScancode(sdlScancode, bytes);
    if (count == 0)
        return 0;
    if (!make)
        bytes[count - 1] = static_cast<uint8_t>(bytes[count - 1] | 0x80);
    Sdl.held[sdlScancode] = static_cast<uint8_t>(make ? 1 : 0);
    for (int i = 0; i < count; i++)
        DeliverScanCode(bytes[i]);
    return count;
}

// Index into enterSwallowed for the two Enter keys, -1 for any other key.
int EnterSlot(SDL_Scancode scancode)
{
    if (scancode == SDL_SCANCODE_RETURN)
        return 0;
    if (scancode == SDL_SCANCODE_KP_ENTER)
        return 1;
    return -1;
}

int SdlPollEvents()
{
    if (!Sdl.started)
        return 0;
    int delivered = 0;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT:
            CloseRequested = 1;
            break;
        case SDL_KEYDOWN: {
            SDL_Scancode scancode = event.key.keysym.scancode;
            int enter = EnterSlot(scancode);
            // Alt+Enter belongs to the window; an Enter already held (and delivered)
            // before Alt went down stays an ordinary key so its release still arrives.
            if (enter >= 0 && (event.key.keysym.mod & KMOD_ALT) && !Sdl.held[scancode]) {
                if (!event.key.repeat)
                    SetFullscreen(!IsFullscreen());
                Sdl.enterSwallowed[enter] = 1;
                break;
            }
            // The OS repeat arrives as further make codes, as the keyboard's typematic does.
            delivered += DeliverKey(scancode, 1);
            break;
        }
        case SDL_KEYUP: {
            SDL_Scancode scancode = event.key.keysym.scancode;
            int enter = EnterSlot(scancode);
            if (enter >= 0 && Sdl.enterSwallowed[enter]) {
                Sdl.enterSwallowed[enter] = 0;
                break;
            }
            delivered += DeliverKey(scancode, 0);
            break;
        }
        case SDL_MOUSEMOTION:
            if (Sdl.captured)
                DeliverMouseMotion(event.motion.xrel, event.motion.yrel);
            break;
        case SDL_WINDOWEVENT:
            // Releases made while another window had focus never arrive here.
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                for (int scancode = 0; scancode < SDL_NUM_SCANCODES; scancode++)
                    if (Sdl.held[scancode])
                        delivered += DeliverKey(scancode, 0);
                Sdl.focused = 0;
                UpdateCapture();
            } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                Sdl.focused = 1;
                UpdateCapture();
            }
            break;
        default:
            break;
        }
    }
    return delivered;
}

void SdlIdle()
{
    SDL_Delay(1);
}

const Backend SdlBackend = {
    SdlSetGraphicsMode13,
    SdlSetTextMode,
    SdlGetVesaModeInfo,
    SdlSetVesaMode,
    SdlSetWindowPosition,
    SdlWindowWrite,
    SdlShowFrame,
    SdlSetPaletteEntry,
    SdlWaitRefresh,
    SdlCounter,
    SdlCounterFrequency,
    SdlPollEvents,
    SdlIdle,
    SdlSetVsync,
    SdlSetMouseCapture,
    SdlPlaceWindow,
    SdlReadWindowPlacement,
    SdlSetFlatMode,
    SdlDesktopSize,
};

// Made without vsync: presents wait for the refresh only once setVsync asks for it.
SDL_Renderer* CreateRenderer(SDL_Window* window)
{
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    // The software renderer reports vsync as soon as it is made; saying "off" once puts
    // what it reports in line with what it does.
    if (renderer)
        SDL_RenderSetVSync(renderer, 0);
    return renderer;
}

} // namespace

int SdlTranslateScancode(int sdlScancode, uint8_t* out)
{
    const KeyCode* key = FindKey(sdlScancode);
    if (!key)
        return 0;
    if (key->extended) {
        out[0] = 0xE0;
        out[1] = key->code;
        return 2;
    }
    out[0] = key->code;
    return 1;
}

int SdlReadBackPixel(int x, int y, uint32_t* argb)
{
    if (!Sdl.started || !Sdl.presented || !Sdl.scaledTexture || x < 0 || y < 0 ||
        x >= Sdl.frameWidth || y >= Sdl.frameHeight)
        return 0;
    if (SDL_SetRenderTarget(Sdl.renderer, Sdl.scaledTexture) != 0)
        return 0;
    SDL_Rect rect = {x * Sdl.scaleX, y * Sdl.scaleY, 1, 1};
    uint32_t pixel = 0;
    int ok = SDL_RenderReadPixels(Sdl.renderer, &rect, SDL_PIXELFORMAT_ARGB8888, &pixel, 4) == 0;
    SDL_SetRenderTarget(Sdl.renderer, nullptr);
    if (ok)
        *argb = pixel;
    return ok ? 1 : 0;
}

int SdlVsyncActive()
{
    SDL_RendererInfo info;
    if (!Sdl.started || SDL_GetRendererInfo(Sdl.renderer, &info) != 0)
        return 0;
    return (info.flags & SDL_RENDERER_PRESENTVSYNC) ? 1 : 0;
}

int SdlDisplayMissing()
{
#if defined(_WIN32) || defined(__APPLE__) || defined(__ANDROID__)
    return 0; // these have their display without any variable
#else
    const char* const names[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value && value[0] != 0)
            return 0;
    }
    return 1;
#endif
}

int UseSdlBackend()
{
    if (!Sdl.started) {
        // The program's own handlers end the run on SIGINT and SIGTERM (and SIGHUP, which
        // SDL would leave alone); SDL's would only queue a quit event behind them.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return 0;
        // Hidden until the first graphics mode, so start-up lines stay in the terminal.
        SDL_Window* window =
            SDL_CreateWindow("Vorn", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             DefaultWindowWidth, DefaultWindowHeight,
                             SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window) {
            SDL_Quit();
            return 0;
        }
        SDL_SetWindowMinimumSize(window, MinWindowWidth, MinWindowHeight);
        SDL_Renderer* renderer = CreateRenderer(window);
        if (!renderer) {
            SDL_DestroyWindow(window);
            SDL_Quit();
            return 0;
        }
        // Keys are read as physical scan codes; text composition would only swallow them.
        SDL_StopTextInput();
        Sdl.window = window;
        Sdl.renderer = renderer;
        Sdl.targetsSupported = SDL_RenderTargetSupported(renderer) ? 1 : 0;
        Sdl.paletteChanged = 1;
        Sdl.started = 1;
    }
    ActiveBackend = &SdlBackend;
    CloseRequested = 0;
    RestartTimerClock();
    return 1;
}

void CloseSdlBackend()
{
    if (!Sdl.started)
        return;
    if (Sdl.scaledTexture)
        SDL_DestroyTexture(Sdl.scaledTexture);
    if (Sdl.frameTexture)
        SDL_DestroyTexture(Sdl.frameTexture);
    SDL_DestroyRenderer(Sdl.renderer);
    SDL_DestroyWindow(Sdl.window);
    SDL_Quit();
    std::memset(&Sdl, 0, sizeof Sdl);
}
