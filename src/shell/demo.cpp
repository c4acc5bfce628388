// Recording and replaying the frame loop's reads. Every key test between two pumps sees
// the same keys, so each read point takes one mask of held actions, from the keys while
// recording and from the demo while replaying, and HeldAction answers from that mask in
// both: the recording run and its replay read exactly the same values. Nothing here
// allocates while the loop runs; the recording buffer is made before it.
#include "shell/demo.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/bindings.h"
#include "platform/events.h"
#include "platform/mouse.h"
#include "platform/stopwatch.h"
#include "platform/video.h"
#include "resources/font.h"
#include "resources/whole_file.h"
#include "span/span.h"
#include "world/map.h"
#include "world/map_text.h"

DemoRecord Demo;
DemoDataRecord RunData;
DemoTimingRecord DemoTiming;
DemoFrameTimer DemoFrameHook = nullptr;

namespace
{

// Reads a demo may hold when recorded: a walk compresses to one entry per change of keys,
// so this is hours of walking, or an hour of mouse look, whose motion changes every frame.
constexpr int32_t RecordCapacity = 1 << 17;
constexpr size_t MaxTextureFileBytes = size_t(64) << 20;

// The state of the loop's reads. One record: the hooks below read nothing else.
struct DemoLoopState {
    int role;         // DemoRole of the loop running now; DemoRoleNone outside it
    uint32_t actions; // the mask every HeldAction answers from until the next read point
    int32_t mouseX;   // replay: the motion the current frame read takes
    int32_t mouseY;

    // Recording: the read last taken stays pending until the next one, so alike reads
    // merge into one entry; `mark` is the demo as it stood before the current frame, to go
    // back to when the buffer fills.
    DemoEntry pending;
    int hasPending;
    int full; // the buffer filled: the demo ends with the last whole frame before
    struct Mark {
        int32_t entryCount;
        uint32_t lastCount;
        uint32_t frames;
        uint32_t waitReads;
        DemoEntry pending;
        int hasPending;
    } mark;

    // Replay: the entry the next read comes from and how many of its reads are taken.
    int32_t cursor;
    uint32_t used;
    int32_t faultLine; // > 0: the demo fell out of step with the engine at this line
    char fault[DemoFaultChars];

    // Timed replay.
    uint64_t loopStart;
    uint64_t frameStart;
    uint64_t excludedNs;
};
DemoLoopState Loop;

int MaskedAction(int action)
{
    return action >= 0 && action < ActionCount ? static_cast<int>((Loop.actions >> action) & 1u)
                                               : 0;
}

uint32_t LiveActions()
{
    uint32_t actions = 0;
    for (int action = 0; action < ActionCount; action++)
        if (HeldActionOnKeys(action))
            actions |= 1u << action;
    return actions;
}

// --- Recording ---

int SameReads(const DemoEntry& a, const DemoEntry& b)
{
    return a.kind == b.kind && a.actions == b.actions && a.mouseX == b.mouseX &&
           a.mouseY == b.mouseY;
}

// The pending read into the buffer, merged into the last entry when alike. While the loop
// runs one slot stays free, so the demo as it stood at the mark can always be completed.
void FlushPending(int32_t limit)
{
    if (!Loop.hasPending)
        return;
    const DemoEntry& p = Loop.pending;
    if (Demo.entryCount > 0 && SameReads(Demo.entries[Demo.entryCount - 1], p)) {
        Demo.entries[Demo.entryCount - 1].count += 1;
    } else if (Demo.entryCount < limit) {
        Demo.entries[Demo.entryCount++] = p;
    } else {
        Loop.full = 1;
        return;
    }
    Loop.hasPending = 0;
}

void RecordRead(uint8_t kind, uint32_t actions)
{
    if (Loop.full)
        return;
    if (kind == DemoFrameRead)
        Loop.mark = DemoLoopState::Mark{
            Demo.entryCount, Demo.entryCount > 0 ? Demo.entries[Demo.entryCount - 1].count : 0,
            Demo.frames,     Demo.waitReads,
            Loop.pending,    Loop.hasPending};
    // A recording this long ends with its last whole frame, as a full buffer does.
    if ((kind == DemoFrameRead && Demo.frames >= DemoMaxFrames) ||
        (kind == DemoWaitRead && Demo.waitReads >= DemoMaxWaitReads)) {
        Loop.full = 1;
        return;
    }
    FlushPending(Demo.entryCapacity - 1);
    if (Loop.full)
        return;
    Loop.pending = DemoEntry{kind, 1, actions, 0, 0, 0};
    Loop.hasPending = 1;
    if (kind == DemoFrameRead)
        Demo.frames += 1;
    else
        Demo.waitReads += 1;
}

// Back to the demo as it stood before the frame that did not fit, and that completed.
void ReturnToMark()
{
    const DemoLoopState::Mark& m = Loop.mark;
    Demo.entryCount = m.entryCount;
    if (m.entryCount > 0)
        Demo.entries[m.entryCount - 1].count = m.lastCount;
    Demo.frames = m.frames;
    Demo.waitReads = m.waitReads;
    Loop.pending = m.pending;
    Loop.hasPending = m.hasPending;
    FlushPending(Demo.entryCapacity);
}

void RecordedMotion(int32_t* dx, int32_t* dy)
{
    TakeDeliveredMotion(dx, dy);
    // The frame's read is still pending: the motion belongs to it.
    if (Loop.hasPending && Loop.pending.kind == DemoFrameRead) {
        Loop.pending.mouseX = *dx;
        Loop.pending.mouseY = *dy;
    }
}

// --- Replay ---

// The demo ran out, the player pressed Esc, or the demo fell out of step: every wait and
// the loop end as after the window's close, with the keys of the last read kept.
void EndReplay()
{
    CloseRequested = 1;
}

void OutOfStep(const DemoEntry& e, const char* what)
{
    if (Loop.faultLine > 0)
        return;
    Loop.faultLine = e.line > 0 ? e.line : 1;
    std::snprintf(Loop.fault, sizeof Loop.fault, "%s", what);
    EndReplay();
}

void ReplayRead(uint8_t kind)
{
    // The player's keys are not read, but for the one that stops the replay.
    if (HeldActionOnKeys(ActionQuit)) {
        EndReplay();
        return;
    }
    if (Loop.cursor >= Demo.entryCount) {
        EndReplay();
        return;
    }
    const DemoEntry& e = Demo.entries[Loop.cursor];
    if (kind == DemoWaitRead && e.kind == DemoFrameRead) {
        // A demo written by hand (the tour) leaves the releases out: a wait that finds the
        // next frame's line reads every key up, and takes nothing from the demo.
        Loop.actions = 0;
        return;
    }
    if (kind == DemoFrameRead && e.kind == DemoWaitRead) {
        OutOfStep(e, "out of step: a wait line where the engine reads a frame's keys (the "
                     "demo does not belong to this engine, or it was changed)");
        return;
    }
    Loop.actions = e.actions;
    if (kind == DemoFrameRead) {
        Loop.mouseX = e.mouseX;
        Loop.mouseY = e.mouseY;
    }
    Loop.used += 1;
    if (Loop.used >= e.count) {
        Loop.cursor += 1;
        Loop.used = 0;
    }
}

void ReplayedMotion(int32_t* dx, int32_t* dy)
{
    // Whatever the pointer did is dropped, as the keys are.
    int32_t ignoredX = 0, ignoredY = 0;
    TakeDeliveredMotion(&ignoredX, &ignoredY);
    *dx = Loop.mouseX;
    *dy = Loop.mouseY;
    Loop.mouseX = 0;
    Loop.mouseY = 0;
}

void TakeRead(uint8_t kind)
{
    if (Loop.role == DemoRoleRecord) {
        Loop.actions = LiveActions();
        RecordRead(kind, Loop.actions);
    } else if (Loop.role == DemoRolePlay || Loop.role == DemoRoleTime) {
        ReplayRead(kind);
    }
}

// The base name of a path, cut to what a demo keeps, with what a demo line cannot hold
// replaced: the name is only ever shown, never opened.
void KeepName(const char* path, char* out)
{
    const char* base = std::strrchr(path, '/');
    base = base ? base + 1 : path;
    size_t n = 0;
    for (; base[n] && n < static_cast<size_t>(DemoNameChars); n++) {
        unsigned char c = static_cast<unsigned char>(base[n]);
        out[n] = c > 0x20 && c < 0x7F && c != '#' ? static_cast<char>(c) : '_';
    }
    if (n == 0)
        out[n++] = '_';
    out[n] = '\0';
}

int SumFile(const char* path, size_t maxBytes, uint64_t* sum)
{
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!ReadWholeFile(path, maxBytes, &bytes, &size))
        return 0;
    *sum = Fnv1a64(bytes, size);
    FreeWholeFile(bytes);
    return 1;
}

// The font as its loader takes it: the first FontBytes bytes.
int SumFont(uint64_t* sum)
{
    std::FILE* f = std::fopen("8x8rus.fnt", "rb");
    if (!f)
        return 0;
    uint8_t bytes[FontBytes];
    size_t size = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    *sum = Fnv1a64(bytes, size);
    return 1;
}

void PrintDiffer(const char* demoName, const char* file, uint64_t here, uint64_t there)
{
    std::fflush(stdout);
    std::fprintf(stderr,
                 "vorn: %s was made on other data: %s differs (FNV-1a 64 %016llx here, "
                 "%016llx in the demo)\n",
                 demoName, file, static_cast<unsigned long long>(here),
                 static_cast<unsigned long long>(there));
}

} // namespace

int LoadDemoFile(const char* path, const char* name)
{
    FreeDemo();
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!ReadWholeFile(path, DemoMaxFileBytes, &bytes, &size)) {
        if (size > DemoMaxFileBytes)
            std::fprintf(stderr, "vorn: %s: the demo is larger than %zu MiB\n", name,
                         DemoMaxFileBytes >> 20);
        else
            std::fprintf(stderr, "vorn: cannot read the demo %s\n", name);
        return 0;
    }
    static DemoFault fault;
    int ok = ReadDemo(reinterpret_cast<const char*>(bytes), size, &Demo, &fault);
    FreeWholeFile(bytes);
    if (!ok)
        std::fprintf(stderr, "vorn: %s:%d: %s\n", name, static_cast<int>(fault.line),
                     fault.message);
    return ok;
}

void FreeDemo()
{
    FreeDemoEntries(&Demo);
    Demo = DemoRecord{};
}

int SumDemoData(const char* mapPath, const uint8_t* map, size_t size, DemoDataRecord* out)
{
    static DemoDataRecord sums; // 12 KB: not on the stack
    sums = DemoDataRecord{};
    KeepName(mapPath, sums.mapName);
    sums.mapSum = Fnv1a64(map, size);
    if (!SumFont(&sums.fontSum))
        return 0;
    MapTextRecord text = {};
    if (!ReadMapText(reinterpret_cast<const char*>(map), size, &text))
        return 0;
    int ok = 1;
    for (int32_t i = 0; i < text.textureCount && ok; i++) {
        // Distinct numbers in ascending order: an insertion into the sorted list.
        int32_t number = text.textures[i].fileNumber;
        int32_t at = 0;
        while (at < sums.textureCount && sums.textureNumbers[at] < number)
            at++;
        if (at < sums.textureCount && sums.textureNumbers[at] == number)
            continue;
        if (sums.textureCount == DemoMaxTextures) {
            std::fflush(stdout);
            std::fprintf(stderr,
                         "vorn: the map names more than %d texture files, more than a "
                         "demo lists\n",
                         DemoMaxTextures);
            ok = 0;
            break;
        }
        char name[32];
        std::snprintf(name, sizeof name, "%d.pcx", static_cast<int>(number));
        uint64_t sum = 0;
        if (!SumFile(name, MaxTextureFileBytes, &sum)) {
            ok = 0;
            break;
        }
        for (int32_t k = sums.textureCount; k > at; k--) {
            sums.textureNumbers[k] = sums.textureNumbers[k - 1];
            sums.textureSums[k] = sums.textureSums[k - 1];
        }
        sums.textureNumbers[at] = number;
        sums.textureSums[at] = sum;
        sums.textureCount += 1;
    }
    FreeMapText(&text);
    if (ok)
        *out = sums;
    return ok;
}

int LoadMapWithSums(const char* mapPath)
{
    FreeMap();
    RunData = DemoDataRecord{};
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!ReadWholeFile(mapPath, MaxMapFileBytes, &bytes, &size))
        return 0;
    int ok = LoadMapFromMemory(reinterpret_cast<const char*>(bytes), size) &&
             SumDemoData(mapPath, bytes, size, &RunData);
    FreeWholeFile(bytes);
    if (!ok)
        FreeMap();
    return ok;
}

int DemoMatchesData(const char* demoName)
{
    const DemoDataRecord& here = RunData;
    const DemoDataRecord& there = Demo.data;
    if (here.mapSum != there.mapSum) {
        char file[2 * DemoNameChars + 48];
        if (std::strcmp(here.mapName, there.mapName) == 0)
            std::snprintf(file, sizeof file, "the map %.127s", here.mapName);
        else
            std::snprintf(file, sizeof file, "the map (%.127s here, %.127s in the demo)",
                          here.mapName, there.mapName);
        PrintDiffer(demoName, file, here.mapSum, there.mapSum);
        return 0;
    }
    if (here.fontSum != there.fontSum) {
        PrintDiffer(demoName, "8x8rus.fnt", here.fontSum, there.fontSum);
        return 0;
    }
    // Both lists ascend: one walk finds the first file that is not alike.
    int32_t i = 0, k = 0;
    while (i < here.textureCount || k < there.textureCount) {
        char file[32];
        if (k >= there.textureCount ||
            (i < here.textureCount && here.textureNumbers[i] < there.textureNumbers[k])) {
            std::fflush(stdout);
            std::fprintf(stderr,
                         "vorn: %s was made on other data: it lists no %d.pcx, which "
                         "this map names\n",
                         demoName, static_cast<int>(here.textureNumbers[i]));
            return 0;
        }
        if (i >= here.textureCount || there.textureNumbers[k] < here.textureNumbers[i]) {
            std::fflush(stdout);
            std::fprintf(stderr,
                         "vorn: %s was made on other data: it lists %d.pcx, which this "
                         "map does not name\n",
                         demoName, static_cast<int>(there.textureNumbers[k]));
            return 0;
        }
        if (here.textureSums[i] != there.textureSums[k]) {
            std::snprintf(file, sizeof file, "%d.pcx", static_cast<int>(here.textureNumbers[i]));
            PrintDiffer(demoName, file, here.textureSums[i], there.textureSums[k]);
            return 0;
        }
        i++;
        k++;
    }
    return 1;
}

int StartRecording(const StartStateRecord& start)
{
    FreeDemo();
    Demo.entries = new (std::nothrow) DemoEntry[RecordCapacity];
    if (!Demo.entries)
        return 0;
    Demo.entryCapacity = RecordCapacity;
    Demo.data = RunData;
    Demo.start = start;
    return 1;
}

void BeginDemoLoop(int role)
{
    Loop = DemoLoopState{};
    Loop.role = role;
    DemoTiming = DemoTimingRecord{0, 0, Fnv64Start};
    if (role == DemoRoleNone)
        return;
    // These carry from frame to frame and from run to run: a replay in another process,
    // or after other runs in this one, must start them where the recording did.
    CornerAcc = 0;
    PairAcc = 0;
    HeldActionHook = MaskedAction;
    TakeMouseMotionHook = role == DemoRoleRecord ? RecordedMotion : ReplayedMotion;
    Loop.loopStart = StopwatchNanoseconds();
}

void EndDemoLoop()
{
    if (Loop.role == DemoRoleTime)
        DemoTiming.loopNs = StopwatchNanoseconds() - Loop.loopStart - Loop.excludedNs;
    if (Loop.role == DemoRoleRecord) {
        if (Loop.full)
            ReturnToMark();
        else
            FlushPending(Demo.entryCapacity);
    }
    HeldActionHook = nullptr;
    TakeMouseMotionHook = nullptr;
    Loop.role = DemoRoleNone;
}

int DemoFrameBegins()
{
    if (Loop.role == DemoRolePlay || Loop.role == DemoRoleTime) {
        if (Loop.cursor >= Demo.entryCount) {
            EndReplay();
            return 0;
        }
        if (Loop.role == DemoRoleTime)
            Loop.frameStart = StopwatchNanoseconds();
    }
    return 1;
}

void DemoFrameDrawn()
{
    if (Loop.role != DemoRoleTime)
        return;
    const uint64_t drawn = StopwatchNanoseconds();
    DemoTiming.frames += 1;
    DemoTiming.hash = HashDemoFrame(DemoTiming.hash);
    if (DemoFrameHook)
        DemoFrameHook(drawn - Loop.frameStart);
    Loop.excludedNs += StopwatchNanoseconds() - drawn;
}

void TakeFrameKeys()
{
    TakeRead(DemoFrameRead);
}

void TakeWaitKeys()
{
    TakeRead(DemoWaitRead);
}

int DemoReplaying()
{
    return Loop.role == DemoRolePlay || Loop.role == DemoRoleTime;
}

int DemoUnpaced()
{
    return Loop.role == DemoRoleTime;
}

int DemoPlaybackSound(const char* demoName)
{
    if (Loop.faultLine <= 0)
        return 1;
    std::fflush(stdout);
    std::fprintf(stderr, "vorn: %s:%d: %s\n", demoName, static_cast<int>(Loop.faultLine),
                 Loop.fault);
    return 0;
}

int WriteRecordedDemo(const char* path, const char* demoName)
{
    const size_t length = FormatDemo(Demo, nullptr, 0);
    char* text = new (std::nothrow) char[length + 1];
    int ok = text != nullptr;
    if (ok)
        FormatDemo(Demo, text, length + 1);
    std::FILE* f = ok ? std::fopen(path, "wb") : nullptr;
    ok = f && std::fwrite(text, 1, length, f) == length;
    if (f && std::fclose(f) != 0)
        ok = 0;
    delete[] text;
    std::fflush(stdout);
    if (!ok)
        std::fprintf(stderr, "vorn: cannot write the demo %s\n", demoName);
    else if (Loop.full)
        std::fprintf(stderr, "vorn: %s holds the first %u frames: the recording was full\n",
                     demoName, Demo.frames);
    return ok;
}

void PrintTimedemoLine()
{
    const double seconds = static_cast<double>(DemoTiming.loopNs) / 1e9;
    const double fps = seconds > 0 ? DemoTiming.frames / seconds : 0;
    std::printf("timedemo: %u frames, %.3f s, %.1f fps, hash %016llx\n", DemoTiming.frames, seconds,
                fps, static_cast<unsigned long long>(DemoTiming.hash));
    std::fflush(stdout);
}

uint64_t HashDemoFrame(uint64_t hash)
{
    if (!Screen || Viewport.width <= 0 || Viewport.viewHeight <= 0)
        return hash;
    uint64_t h = hash;
    h = (h ^ static_cast<uint64_t>(Viewport.width)) * Fnv64Prime;
    h = (h ^ static_cast<uint64_t>(Viewport.viewHeight)) * Fnv64Prime;
    const int width = Viewport.width;
    // One multiplication per 8 pixels.
    for (int row = 0; row < Viewport.viewHeight; row++) {
        const uint8_t* p = Screen + static_cast<intptr_t>(row) * width;
        for (int x = 0; x + 8 <= width; x += 8) {
            if (row < 8 && x >= 32 && x < 64)
                continue;
            uint64_t word;
            std::memcpy(&word, p + x, sizeof word);
            if constexpr (std::endian::native == std::endian::big)
                word = __builtin_bswap64(word);
            h = (h ^ word) * Fnv64Prime;
        }
    }
    return h;
}
