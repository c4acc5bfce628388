// Golden frames: fixed views of the fixture worlds in every display mode and subdivision
// step, drawn by the real span mappers, checked by an FNV-1a hash of the view area against
// the committed table. VORN_UPDATE_GOLDEN=1 rewrites the table instead of comparing (review
// every change); VORN_GOLDEN_PPM=<folder> also writes each frame there as a PPM picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/options.h"
#include "platform/video.h"
#include "render/clip_stack.h"
#include "render/render.h"
#include "render/span_dispatch.h"
#include "support/golden_table.h"
#include "support/render_fixtures.h"

namespace
{

const char* const GoldenPath = VORN_SOURCE_DIR "/tests/golden/render_golden.txt";

// A picture for the eye: the fixture textures' colour groups as hues, their shade ramp as
// brightness, the checker as a darker half; 0 (never drawn) is black, 15 white.
void ColourOf(int index, uint8_t rgb[3])
{
    static const uint8_t hues[FixtureTextureCount][3] = {{200, 160, 90},  {120, 140, 220},
                                                         {210, 90, 80},   {90, 190, 110},
                                                         {200, 200, 200}, {220, 90, 220}};
    if (index < 32) {
        uint8_t v = index == 15 ? 255 : 0;
        rgb[0] = rgb[1] = rgb[2] = v;
        return;
    }
    int group = (index - 32) / 36, off = (index - 32) % 36;
    double shade = (0.35 + 0.65 * (off % 18) / 15.0) * (off >= 18 ? 0.7 : 1.0);
    for (int c = 0; c < 3; c++)
        rgb[c] = static_cast<uint8_t>(hues[group % FixtureTextureCount][c] * shade);
}

void WritePpm(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fprintf(f, "P6\n%d %d\n255\n", Viewport.width, Viewport.viewHeight);
    for (int i = 0; i < Viewport.width * Viewport.viewHeight; i++) {
        uint8_t rgb[3];
        ColourOf(Screen[i], rgb);
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

const FixtureView Views[] = {
    {"rooms-hall-east", BuildRoomsWorld, 100, 150, 0, 0},
    {"rooms-hall-north", BuildRoomsWorld, 200, 150, 90, 9},
    {"rooms-north-back", BuildRoomsWorld, 160, 560, 250, 351},
    {"rooms-east-corner", BuildRoomsWorld, 690.5f, 240, 200, 20},
    {"step-through", BuildStepWorld, -390, 100, 0, 0},
    {"single-down", BuildSingleRoomWorld, 130.5f, 7.25f, 37, 60},
};

TEST(RenderGolden, FramesMatchTheTable)
{
    GoldenTable table = OpenGoldenTable(GoldenPath);
    const char* ppm = std::getenv("VORN_GOLDEN_PPM");

    SetDrawSpanHook(nullptr);
    Filtering = 0;
    for (const FixtureView& view : Views) {
        ASSERT_TRUE(view.build());
        for (int mode = 0; mode <= 2; mode++) {
            ASSERT_TRUE(SetupRenderScreen(mode));
            for (int subDiv = 0; subDiv <= 2; subDiv++) {
                SubDiv = subDiv;
                ASSERT_TRUE(PlaceViewer(view.x, view.y, view.yaw, view.pitch)) << view.name;
                std::memset(Screen, 0, ScreenBytes);
                DrawSector(ViewState.sector);
                ASSERT_EQ(SectorStack.depth, 1);

                char name[128];
                std::snprintf(name, sizeof name, "%s/mode%d/sub%d", view.name, mode, subDiv);
                CheckGoldenFrame(table, name);
                if (ppm) {
                    std::string file = std::string(ppm) + "/" + view.name + "-m" +
                                       std::to_string(mode) + "-s" + std::to_string(subDiv) +
                                       ".ppm";
                    WritePpm(file);
                }
            }
        }
    }
    FreeRenderFixtures();

    EXPECT_TRUE(CloseGoldenTable(table)) << GoldenPath;
}

} // namespace
