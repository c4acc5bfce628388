// What the fuzz targets share: a private folder on tmpfs that holds the files the map loader
// reads by name (textures 0..15, and a font and a status bar), written once per process (an
// input goes to the readers from memory, never through a file), and an abort that libFuzzer
// reports as a crash when an invariant breaks.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/video.h"
#include "support/pcx_fixtures.h"

// An invariant the engine promises was broken: a finding, with its reason on stderr.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__,          \
                         __LINE__);                                                                \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

inline void FuzzWriteFile(const char* path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path, "wb");
    FUZZ_CHECK(f != nullptr);
    if (size)
        FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
    FUZZ_CHECK(std::fclose(f) == 0);
}

// An 8-bit PCX of width x height (a multiple of 16), grey palette. Texels in the left half,
// filter codes 0..3 in the right half, both in runs of 16 equal bytes so the files stay small.
inline std::vector<uint8_t> FuzzPcxBytes(int width, int height, int seed)
{
    std::vector<uint8_t> encoded;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x += 16) {
            int value = x < 128 ? 16 + ((x / 16 + y / 16 + seed) & 1) * 64 + (seed & 7) * 8
                                : (x / 16 + y / 16) & 3;
            encoded.push_back(192 + 16);
            encoded.push_back(static_cast<uint8_t>(value));
        }
    return MakePcxWithData(width, height, width, encoded, nullptr);
}

// Makes a fresh folder under /dev/shm (or /tmp) the current directory and the settings and
// data folders, holding 0.pcx..15.pcx (256 x 128 textures), 8x8rus.fnt and stbar.pcx. Called
// once per fuzzing process.
inline int FuzzEnterDataFolder()
{
    char pattern[] = "/dev/shm/vorn-fuzz-XXXXXX";
    char fallback[] = "/tmp/vorn-fuzz-XXXXXX";
    char* dir = mkdtemp(pattern);
    if (!dir)
        dir = mkdtemp(fallback);
    FUZZ_CHECK(dir != nullptr);
    FUZZ_CHECK(chdir(dir) == 0);
    // Whatever would look for settings or data finds this folder, never a person's own.
    FUZZ_CHECK(setenv("XDG_CONFIG_HOME", dir, 1) == 0 && setenv("XDG_DATA_HOME", dir, 1) == 0);
    for (int t = 0; t < 16; t++) {
        std::vector<uint8_t> pcx = FuzzPcxBytes(256, 128, t);
        std::string name = std::to_string(t) + ".pcx";
        FuzzWriteFile(name.c_str(), pcx.data(), pcx.size());
    }
    std::vector<uint8_t> bar = FuzzPcxBytes(320, 34, 1);
    FuzzWriteFile("stbar.pcx", bar.data(), bar.size());
    std::vector<uint8_t> font(2048);
    for (size_t i = 0; i < font.size(); i++)
        font[i] = static_cast<uint8_t>(i * 37 + 11);
    FuzzWriteFile("8x8rus.fnt", font.data(), font.size());
    return 1;
}

// The headless back end and a Screen to draw into, once per process.
inline int FuzzUseHeadlessScreen()
{
    UseHeadlessBackend();
    Screen = new uint8_t[ScreenBytes];
    return 1;
}
