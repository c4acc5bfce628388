// Display modes on the headless back end: the mode table and Viewport, the refusals that
// must leave everything as it was, and the window arithmetic of the banked copy.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/video.h"
#include "render/clip_stack.h"
#include "shell/driver.h"

namespace
{

// Every test starts with no mode set, on a headless back end, with its own Screen and Boundaries
// buffers and an empty call record. A test then turns the knobs in Headless (granularity, which
// modes can be queried or set), calls the video functions, and checks Viewport, the displayed
// bytes and the recorded calls.
class VideoTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        UseHeadlessBackend();
        InstallModeSwitchHook();
        Screen = new (std::nothrow) uint8_t[ScreenBytes];
        AllocBoundaryLevels();
        // The allocation returns null instead of throwing, so a shortage ends here as a reported
        // failure and the test body is not run.
        ASSERT_NE(Screen, nullptr);
        ASSERT_NE(Boundaries, nullptr);
        // Zeroed levels mean that the root bounds a test reads later must have been written by the
        // mode switch.
        for (int i = 0; i < StackCapacity; i++) {
            Boundaries[i].top = Boundaries[i].bottom = Boundaries[i].left = Boundaries[i].right = 0;
            std::memset(Boundaries[i].rows, 0, BoundaryRows * sizeof(RowSpan));
        }
        // Viewport is global and may still hold the mode of an earlier test. The record is cleared
        // after this call, so nothing done during setup is counted.
        LeaveGraphics();
        Headless.callCount = 0;
    }
    void TearDown() override
    {
        delete[] Screen;
        Screen = nullptr;
        FreeBoundaryLevels(Boundaries);
        Boundaries = nullptr;
    }

    // The calls of one kind made since the record was last cleared.
    std::vector<HeadlessCall> CallsOf(HeadlessCallKind kind) const
    {
        // Recorded order is kept, so callers can pair entries by index.
        std::vector<HeadlessCall> found;
        for (int i = 0; i < Headless.callCount; i++)
            if (Headless.calls[i].kind == kind)
                found.push_back(Headless.calls[i]);
        return found;
    }
};

// The view is shorter than the display: in mode 0 it has 166 of 200 rows. The centre is half the
// width and half the view height (160, 83), while bytesShown covers the whole display, 320 * 200 =
// 64000.
struct ModeCase {
    int mode;
    int width, viewHeight, projectionScale, centreX, centreY;
    int displayHeight;
    int bytesShown;
};

const ModeCase ModeCases[] = {
    {0, 320, 166, 256, 160, 83, 200, 64000},
    {1, 640, 332, 512, 320, 166, 400, 256000},
    {2, 640, 412, 512, 320, 206, 480, 307200},
};

TEST_F(VideoTest, EachModeSetsTheViewportAndResetsTheRootLevel)
{
    for (const ModeCase& c : ModeCases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(SetViewportMode(c.mode), 1);
        EXPECT_EQ(Viewport.modeIndex, c.mode);
        EXPECT_EQ(Viewport.width, c.width);
        EXPECT_EQ(Viewport.viewHeight, c.viewHeight);
        EXPECT_EQ(Viewport.projectionScale, c.projectionScale);
        EXPECT_EQ(Viewport.centreX, c.centreX);
        EXPECT_EQ(Viewport.centreY, c.centreY);
        EXPECT_EQ(Headless.displayWidth, c.width);
        EXPECT_EQ(Headless.displayHeight, c.displayHeight);
        // Level bounds are inclusive, so a view 166 rows high ends at row 165.
        const BoundaryLevel& root = Boundaries[0];
        EXPECT_EQ(root.top, 0);
        EXPECT_EQ(root.bottom, c.viewHeight - 1);
        EXPECT_EQ(root.left, 0);
        EXPECT_EQ(root.right, c.width - 1);
        EXPECT_EQ(root.rows[c.viewHeight - 1].right, c.width - 1);
        if (c.mode != 0) {
            EXPECT_EQ(windowGranularity, 64);
        }
    }
    // Back to the small mode: the root level shrinks with it.
    ASSERT_EQ(SetViewportMode(0), 1);
    EXPECT_EQ(Boundaries[0].bottom, 165);
    EXPECT_EQ(Boundaries[0].right, 319);
}

TEST_F(VideoTest, ModeInfoFailureChangesNothingAndSetsNoMode)
{
    // 32 is set first and 4 offered later, so a granularity taken over by the failed switch would
    // show.
    Headless.granularity = 32;
    ASSERT_EQ(SetViewportMode(2), 1);
    ViewportRecord before = Viewport;
    // The VESA arrays start at mode 1: index 0 is mode 1, index 1 is mode 2.
    Headless.vesaAvailable[0] = 0;
    Headless.granularity = 4;
    Headless.callCount = 0;

    EXPECT_EQ(SetViewportMode(1), 0);
    EXPECT_EQ(std::memcmp(&before, &Viewport, sizeof Viewport), 0);
    EXPECT_EQ(windowGranularity, 32);
    EXPECT_EQ(CallsOf(CallGetVesaModeInfo).size(), 1u);
    EXPECT_TRUE(CallsOf(CallSetVesaMode).empty());
    EXPECT_EQ(Headless.displayHeight, 480);
}

TEST_F(VideoTest, SetModeFailureKeepsThePreviousGranularity)
{
    ASSERT_EQ(SetViewportMode(1), 1);
    ViewportRecord before = Viewport;
    // Here the mode query still succeeds and only the set call fails, so the new granularity of 4
    // has been offered but must not be kept.
    Headless.vesaSettable[1] = 0;
    Headless.granularity = 4;

    EXPECT_EQ(SetViewportMode(2), 0);
    EXPECT_EQ(windowGranularity, 64);
    EXPECT_EQ(std::memcmp(&before, &Viewport, sizeof Viewport), 0);
    // The record was not cleared in between: one call is from mode 1 succeeding, the other from
    // mode 2 being refused.
    EXPECT_EQ(CallsOf(CallSetVesaMode).size(), 2u);
}

// A chunk is 64 KB, so the granularity must divide 64 for each chunk to start on a window
// position. 48 leaves a remainder of 16, 65 and 128 are larger than a chunk, and 0 cannot divide
// at all. The refusal must come before any set call.
TEST_F(VideoTest, GranularitiesThatCannotPlaceTheChunksAreRefused)
{
    ASSERT_EQ(SetViewportMode(0), 1);
    for (int granularity : {0, 65, 48, 128}) {
        SCOPED_TRACE(granularity);
        Headless.granularity = granularity;
        Headless.callCount = 0;
        EXPECT_EQ(SetViewportMode(1), 0);
        EXPECT_EQ(Viewport.modeIndex, 0);
        EXPECT_EQ(Viewport.width, 320);
        EXPECT_TRUE(CallsOf(CallSetVesaMode).empty());
    }
    Headless.granularity = 1;
    EXPECT_EQ(SetViewportMode(1), 1);
    EXPECT_EQ(windowGranularity, 1);
}

// A position counts in granularity units, so chunk j sits at j * 64 / granularity: with 4, chunk 2
// is at 32. lastCount is what remains after the full chunks, 59392 bytes in mode 1 and 45056 in
// mode 2.
struct BankCase {
    int mode;
    int granularity;
    std::vector<int> positions;
    int lastCount;
};

TEST_F(VideoTest, BankedCopyMovesBothWindowsPerChunkAndPlacesEveryByte)
{
    const BankCase cases[] = {
        {1, 64, {0, 1, 2, 3}, 256000 - 3 * 65536},
        {1, 4, {0, 16, 32, 48}, 256000 - 3 * 65536},
        {2, 64, {0, 1, 2, 3, 4}, 307200 - 4 * 65536},
        {2, 4, {0, 16, 32, 48, 64}, 307200 - 4 * 65536},
        {2, 16, {0, 4, 8, 12, 16}, 307200 - 4 * 65536},
    };
    for (const BankCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " granularity " << c.granularity);
        Headless.granularity = c.granularity;
        ASSERT_EQ(SetViewportMode(c.mode), 1);
        // A pattern that differs between chunks, so a chunk in the wrong place shows.
        for (int k = 0; k < ScreenBytes; k++)
            Screen[k] = static_cast<uint8_t>(k * 7 + k / 65536 * 13);
        // Cleared after the mode switch, so that index 0 is the first call of the present itself.
        Headless.callCount = 0;
        PresentScreen();

        std::vector<HeadlessCall> moves = CallsOf(CallSetWindowPosition);
        std::vector<HeadlessCall> writes = CallsOf(CallWindowWrite);
        ASSERT_EQ(moves.size(), 2 * c.positions.size());
        ASSERT_EQ(writes.size(), c.positions.size());
        for (size_t j = 0; j < c.positions.size(); j++) {
            // For window moves, a is the window and b the position; for writes, a is the byte
            // count and b the position.
            EXPECT_EQ(moves[2 * j].a, 0);
            EXPECT_EQ(moves[2 * j + 1].a, 1);
            EXPECT_EQ(moves[2 * j].b, c.positions[j]);
            EXPECT_EQ(moves[2 * j + 1].b, c.positions[j]);
            EXPECT_EQ(writes[j].b, c.positions[j]);
            EXPECT_EQ(writes[j].a, j + 1 < c.positions.size() ? 65536 : c.lastCount);
        }
        // Each move comes before its write, and the frame is shown once, last.
        EXPECT_EQ(Headless.calls[0].kind, CallSetWindowPosition);
        EXPECT_EQ(Headless.calls[2].kind, CallWindowWrite);
        EXPECT_EQ(CallsOf(CallShowFrame).size(), 1u);
        EXPECT_EQ(Headless.calls[Headless.callCount - 1].kind, CallShowFrame);
        int shown = c.mode == 1 ? 256000 : 307200;
        // 7 * 65536 is a multiple of 256, so without the extra 13 per chunk all chunks would look
        // alike and this comparison would miss a swap.
        EXPECT_EQ(std::memcmp(Headless.display, Screen, shown), 0);
    }
}

// 64000 bytes fit in a single 64 KB window, so no move is needed.
TEST_F(VideoTest, ModeZeroIsOneCopyWithoutWindowMoves)
{
    ASSERT_EQ(SetViewportMode(0), 1);
    for (int k = 0; k < 64000; k++)
        Screen[k] = static_cast<uint8_t>(k * 3);
    Headless.callCount = 0;
    PresentScreen();
    EXPECT_TRUE(CallsOf(CallSetWindowPosition).empty());
    std::vector<HeadlessCall> writes = CallsOf(CallWindowWrite);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].a, 64000);
    EXPECT_EQ(CallsOf(CallShowFrame).size(), 1u);
    EXPECT_EQ(std::memcmp(Headless.display, Screen, 64000), 0);
}

TEST_F(VideoTest, ClearFillsTheLowByteOverExactlyTheShownBytes)
{
    for (const ModeCase& c : ModeCases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(SetViewportMode(c.mode), 1);
        // 0x11 differs from the fill value, so both a missed byte and one written past the frame
        // are visible.
        std::memset(Screen, 0x11, ScreenBytes);
        ClearScreen(0x1FF);
        int wrong = 0;
        for (int k = 0; k < c.bytesShown; k++)
            wrong += Screen[k] != 0xFF;
        EXPECT_EQ(wrong, 0);
        // The byte after the frame can only be checked where the buffer is longer than the frame.
        if (c.bytesShown < ScreenBytes) {
            EXPECT_EQ(Screen[c.bytesShown], 0x11);
        }
    }
    // With no mode set, clearing must leave the buffer alone, even though Viewport keeps its old
    // size.
    LeaveGraphics();
    std::memset(Screen, 0x11, ScreenBytes);
    ClearScreen(0);
    EXPECT_EQ(Screen[0], 0x11);
}

TEST_F(VideoTest, PutPixelStrideFollowsTheMode)
{
    // The offset is x + y * stride: 5 + 2 * 320 = 645 and 5 + 2 * 640 = 1285. The last case runs
    // after mode 2 and still expects a stride of 640.
    const struct {
        int mode; // -1: after LeaveGraphics
        int offset;
    } cases[] = {{0, 645}, {1, 1285}, {2, 1285}, {-1, 1285}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        if (c.mode >= 0)
            ASSERT_EQ(SetViewportMode(c.mode), 1);
        else
            LeaveGraphics();
        std::memset(Screen, 0, ScreenBytes);
        PutPixel(5, 2, 0x1AB);
        EXPECT_EQ(Screen[c.offset], 0xAB);
        // Exactly one nonzero byte shows that the high part of 0x1AB did not spill into a
        // neighbour.
        int written = 0;
        for (int k = 0; k < ScreenBytes; k++)
            written += Screen[k] != 0;
        EXPECT_EQ(written, 1);
    }
}

TEST_F(VideoTest, LeaveGraphicsKeepsTheFieldsAndThenPresentsNothing)
{
    ASSERT_EQ(SetViewportMode(2), 1);
    LeaveGraphics();
    // Only modeIndex marks that no mode is set; width and viewHeight stay, so a nonzero width does
    // not prove that graphics are on.
    EXPECT_EQ(Viewport.modeIndex, -1);
    EXPECT_EQ(Viewport.width, 640);
    EXPECT_EQ(Viewport.viewHeight, 412);
    EXPECT_EQ(Headless.displayWidth, 0);
    Headless.callCount = 0;
    PresentScreen();
    EXPECT_EQ(Headless.callCount, 0);
}

} // namespace
