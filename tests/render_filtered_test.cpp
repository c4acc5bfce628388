// Filtered frames: golden views of the fixture worlds with the filtered mapper in every
// display mode and subdivision step, and a still view drawing the same pixels every frame.
// The fixture textures get codes of every rule here, with the edge codes the last column
// and row must carry. VORN_UPDATE_GOLDEN=1 rewrites the table (review every change).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/options.h"
#include "platform/video.h"
#include "render/camera.h"
#include "render/clip_stack.h"
#include "render/render.h"
#include "render/span_dispatch.h"
#include "span/filter_cells.h"
#include "span/span.h"
#include "support/golden_table.h"
#include "support/render_fixtures.h"
#include "world/map.h"

namespace
{

const char* const GoldenPath = VORN_SOURCE_DIR "/tests/golden/render_filtered_golden.txt";

// codeLimit 14 gives every code 0..13 inside the picture; 8 only the rectangular ones,
// which keep no state from one frame to the next.
void GiveTexturesCodes(int codeLimit)
{
    for (int t = 0; t < WorldMap.textureCount; t++) {
        uint8_t* block = WorldMap.textures[t].image;
        for (int row = 0; row < TextureRows; row++)
            for (int col = 0; col < 128; col++) {
                const int code = (col / 4 * 7 + row / 4 * 3 + t) % codeLimit;
                block[row * TextureRowBytes + 128 + col] =
                    EdgeSafeCode(col, row, static_cast<uint8_t>(code));
            }
        std::memcpy(block + TextureRows * TextureRowBytes, block, TextureRowBytes);
        // What the texture loader does once a block is final: the cell words the filtered
        // forms read.
        EXPECT_TRUE(AddFilterCells(block));
    }
}

void RemoveTextureCells()
{
    for (int t = 0; t < WorldMap.textureCount; t++)
        RemoveFilterCells(WorldMap.textures[t].image);
}

void DrawView()
{
    std::memset(Screen, 0, ScreenBytes);
    DrawSector(ViewState.sector);
}

// Close to the walls and floor, where texels are magnified and the filter takes over.
const FixtureView Views[] = {
    {"rooms-hall-east", BuildRoomsWorld, 100, 150, 0, 0},
    {"rooms-east-corner", BuildRoomsWorld, 690.5f, 240, 200, 20},
    {"single-down", BuildSingleRoomWorld, 130.5f, 7.25f, 37, 60},
};

class RenderFiltered : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        SetSpanFormsMeasured();
        RemoveTextureCells();
        FreeRenderFixtures();
    }
};

// The frames as start-up's measured forms draw them, checked against the table; then every
// other filtered form, forced in turn, must draw the very same frame and leave the triangle
// rules' accumulators where the measured one left them.
TEST_F(RenderFiltered, FramesMatchTheTable)
{
    GoldenTable table = OpenGoldenTable(GoldenPath);
    const int avx2 = SpanAvx2Available();
    const SpanMapper plain = avx2 ? MapSpanPlainAvx2 : MapSpanPlainScalar;
    const RunMapper plainRun = avx2 ? MapRunPlainAvx2 : MapRunPlainScalar;
    struct Form {
        const char* name;
        SpanFormsRecord forms;
        int available;
    };
    const Form forms[] = {
        {"block scalar", {plain, plainRun, MapSpanFilteredScalar, nullptr, 0.0}, 1},
        {"block avx2", {plain, plainRun, MapSpanFilteredAvx2, nullptr, 0.0}, avx2},
        {"cells scalar", {plain, plainRun, MapSpanFilteredCellsScalar, nullptr, 0.0}, 1},
        {"cells gather", {plain, plainRun, MapSpanFilteredCellsGather, nullptr, 0.0}, avx2},
        {"cells loads", {plain, plainRun, MapSpanFilteredCellsLoads, nullptr, 0.0}, avx2},
        {"cells gather, whole runs",
         {plain, plainRun, MapSpanFilteredCellsGather, MapRunFilteredCellsGather, 0.0},
         avx2},
        {"cells loads, whole runs",
         {plain, plainRun, MapSpanFilteredCellsLoads, MapRunFilteredCellsLoads, 0.0},
         avx2},
        {"cells loads avx512",
         {plain, plainRun, MapSpanFilteredCellsAvx512, nullptr, 0.0},
         SpanAvx512Available()},
        {"cells loads avx512, whole runs",
         {plain, plainRun, MapSpanFilteredCellsAvx512, MapRunFilteredCellsAvx512, 0.0},
         SpanAvx512Available()},
        {"cells deferred, whole runs",
         {plain, plainRun, MapSpanFilteredCellsDeferredAvx2, MapRunFilteredCellsDeferredAvx2, 0.0},
         avx2},
        {"cells deferred avx512",
         {plain, plainRun, MapSpanFilteredCellsDeferred, nullptr, 0.0},
         SpanAvx512Available()},
        {"cells deferred avx512, whole runs",
         {plain, plainRun, MapSpanFilteredCellsDeferred, MapRunFilteredCellsDeferred, 0.0},
         SpanAvx512Available()},
    };

    SetDrawSpanHook(nullptr);
    Filtering = 1;
    for (const FixtureView& view : Views) {
        ASSERT_TRUE(view.build());
        GiveTexturesCodes(14);
        for (int mode = 0; mode <= 2; mode++) {
            ASSERT_TRUE(SetupRenderScreen(mode));
            for (int subDiv = 0; subDiv <= 2; subDiv++) {
                SubDiv = subDiv;
                ASSERT_TRUE(PlaceViewer(view.x, view.y, view.yaw, view.pitch)) << view.name;
                // The triangle rules' accumulators carry over from frame to frame; a golden
                // frame starts them from a known state.
                SetSpanFormsMeasured();
                CornerAcc = 0;
                PairAcc = 0;
                DrawView();
                char name[128];
                std::snprintf(name, sizeof name, "%s/mode%d/sub%d", view.name, mode, subDiv);
                CheckGoldenFrame(table, name);
                const std::vector<uint8_t> measured(Screen, Screen + ScreenBytes);
                const uint8_t corner = CornerAcc, pair = PairAcc;
                for (const Form& form : forms) {
                    if (!form.available)
                        continue;
                    SetSpanForms(&form.forms);
                    CornerAcc = 0;
                    PairAcc = 0;
                    DrawView();
                    EXPECT_EQ(0, std::memcmp(measured.data(), Screen, ScreenBytes))
                        << name << " drawn by " << form.name;
                    EXPECT_EQ(CornerAcc, corner) << name << " drawn by " << form.name;
                    EXPECT_EQ(PairAcc, pair) << name << " drawn by " << form.name;
                }
            }
        }
        SetSpanFormsMeasured();
        RemoveTextureCells();
    }
    EXPECT_TRUE(CloseGoldenTable(table)) << GoldenPath;
}

TEST_F(RenderFiltered, FilteringChangesTheMagnifiedPicture)
{
    // Looking down at the floor from close by, texels are magnified and the filter picks
    // their neighbours for many pixels.
    ASSERT_TRUE(BuildSingleRoomWorld());
    GiveTexturesCodes(14);
    ASSERT_TRUE(SetupRenderScreen(0));
    ASSERT_TRUE(PlaceViewer(130.5f, 7.25f, 37, 60));
    Filtering = 0;
    DrawView();
    std::vector<uint8_t> plain(Screen, Screen + ScreenBytes);
    Filtering = 1;
    DrawView();
    int differing = 0;
    for (int i = 0; i < Viewport.width * Viewport.viewHeight; i++)
        differing += plain[i] != Screen[i];
    EXPECT_GT(differing, 100);
}

TEST_F(RenderFiltered, StillViewDrawsTheSameFrameEveryTime)
{
    // The jitter restarts for every sector, so with the rectangular codes a view that does
    // not change is drawn identically, frame after frame, in every mode.
    ASSERT_TRUE(BuildRoomsWorld());
    GiveTexturesCodes(8);
    Filtering = 1;
    for (int mode = 0; mode <= 2; mode++) {
        ASSERT_TRUE(SetupRenderScreen(mode));
        ASSERT_TRUE(PlaceViewer(100, 150, 0, 0));
        DrawView();
        std::vector<uint8_t> first(Screen, Screen + ScreenBytes);
        for (int frame = 0; frame < 3; frame++) {
            DrawView();
            ASSERT_EQ(0, std::memcmp(first.data(), Screen, ScreenBytes)) << mode << " " << frame;
        }
    }
}

} // namespace
