// Golden frames of the demo world as the build makes it (textures from vorn-assets, the map
// from assets/demo.world): fixed views through every kind of room, in every display mode
// and subdivision, plain and filtered. A change to the renderer, the mappers, the textures
// or the world shows here; VORN_UPDATE_GOLDEN=1 rewrites the table (look at the frames and
// say why in the commit).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/options.h"
#include "platform/video.h"
#include "render/camera.h"
#include "render/clip_stack.h"
#include "render/render.h"
#include "render/span_dispatch.h"
#include "span/span.h"
#include "support/golden_table.h"
#include "support/render_fixtures.h"
#include "world/map.h"

namespace
{

const char* const GoldenPath = VORN_SOURCE_DIR "/tests/golden/demo_golden.txt";
const char* const DataDir = VORN_BINARY_DIR "/data";

struct View {
    const char* name;
    float x, y;
    int yaw, pitch;
};

const View Views[] = {
    {"start", 256, 85, 90, 0},              // the entrance, north through the arch
    {"pillar-hall", 256, 700, 90, 0},       // pillars, the window wall beyond
    {"hall-looking-up", 256, 700, 90, 330}, // the ceiling panels over the pillar tops
    {"staircase", 700, 960, 0, 0},          // eight steps up to the gallery
    {"corridor", -50, 256, 180, 0},         // fourteen portals deep into the rotunda
    {"courtyard-pool", 544, 1420, 90, 20},  // the sunken pool from its south walk
    {"rotunda", -1700, 300, 180, 0},        // round wall of 24 linedefs
};

TEST(DemoGolden, FramesMatchTheTable)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    if (chdir(DataDir) != 0)
        GTEST_SKIP() << "no data folder at " << DataDir;
    const int loaded = LoadMap("map.map");
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(loaded) << "the demo world did not load";

    GoldenTable table = OpenGoldenTable(GoldenPath);
    SetDrawSpanHook(nullptr);
    for (int filtering = 0; filtering <= 1; filtering++) {
        Filtering = filtering;
        for (int mode = 0; mode <= 2; mode++) {
            ASSERT_TRUE(SetupRenderScreen(mode));
            for (int subDiv = 0; subDiv <= 2; subDiv++) {
                SubDiv = subDiv;
                for (const View& view : Views) {
                    ASSERT_TRUE(PlaceViewer(view.x, view.y, view.yaw, view.pitch)) << view.name;
                    // The triangle codes' accumulators carry over between frames; a golden
                    // frame starts them from a known state.
                    CornerAcc = 0;
                    PairAcc = 0;
                    std::memset(Screen, 0, ScreenBytes);
                    DrawSector(ViewState.sector);
                    ASSERT_EQ(SectorStack.depth, 1);
                    char name[160];
                    std::snprintf(name, sizeof name, "%s/mode%d/sub%d/%s", view.name, mode, subDiv,
                                  filtering ? "filtered" : "plain");
                    CheckGoldenFrame(table, name);
                }
            }
        }
    }
    Filtering = 0;
    SubDiv = 1;
    FreeMap();
    FreeRenderScreen();
    EXPECT_TRUE(CloseGoldenTable(table)) << GoldenPath;
}

} // namespace
