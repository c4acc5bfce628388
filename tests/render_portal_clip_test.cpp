// Portal clipping: the child level is the opening's rows intersected with the parent's
// spans, with empty rows marked (width, -1) and the column extent of the visible spans.
#include <gtest/gtest.h>

#include <algorithm>

#include "render/clip_stack.h"
#include "render/render.h"
#include "support/render_fixtures.h"

namespace
{

class PortalClipTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(SetupRenderScreen(0)); // 320 x 166
        SectorStackPush(7);                // depth 2: parent level 0, child level 1
        // A parent narrower than the screen, with some rows empty.
        BoundaryLevel& parent = Boundaries[0];
        parent.top = 30;
        parent.bottom = 120;
        parent.left = 40;
        parent.right = 280;
        for (int row = 30; row <= 120; row++)
            parent.rows[row] = {static_cast<int16_t>(40 + (row & 1) * 10), 280};
        for (int row = 60; row <= 64; row++)
            parent.rows[row] = {320, -1};
    }
    void TearDown() override { FreeRenderScreen(); }

    static void Quad(float left, float top, float right, float bottom)
    {
        SetScreenPoint(0, left, top);
        SetScreenPoint(1, right, top);
        SetScreenPoint(2, right, bottom);
        SetScreenPoint(3, left, bottom);
    }
};

TEST_F(PortalClipTest, RejectsWhatCannotBeSeen)
{
    struct Case {
        const char* name;
        float left, top, right, bottom;
    };
    const Case cases[] = {
        {"zero height", 100, 80, 200, 80},
        {"negative height (counter-clockwise)", 100, 90, 200, 80},
        {"above the parent", 100, 0, 200, 29},
        {"right of the parent", 281, 40, 300, 50},
        {"only on the parent's empty rows", 100, 60, 200, 65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Quad(c.left, c.top, c.right, c.bottom);
        EXPECT_EQ(PortalClip(), 0);
    }
    for (int i = 0; i < 4; i++)
        CameraPoints[i].z = 0.005f; // all behind the eye
    EXPECT_EQ(PortalClip(), 0);
}

TEST_F(PortalClipTest, ChildIsTheOpeningInsideTheParent)
{
    // Rows 10..99 over columns 20..199: clamped to the parent's top, cut to its span starts,
    // empty through the parent's empty rows.
    Quad(20, 10, 200, 100);
    ASSERT_EQ(PortalClip(), 1);
    const BoundaryLevel& child = Boundaries[1];
    EXPECT_EQ(child.top, 30);
    EXPECT_EQ(child.bottom, 99);
    EXPECT_EQ(child.left, 40);
    EXPECT_EQ(child.right, 199);
    for (int row = 30; row <= 99; row++) {
        SCOPED_TRACE(row);
        if (row >= 60 && row <= 64) {
            EXPECT_EQ(child.rows[row].left, 320);
            EXPECT_EQ(child.rows[row].right, -1);
        } else {
            EXPECT_EQ(child.rows[row].left, 40 + (row & 1) * 10);
            EXPECT_EQ(child.rows[row].right, 199);
        }
    }

    // A slanted opening: the extent is the least start and greatest end over the rows.
    SetScreenPoint(0, 150, 40);
    SetScreenPoint(1, 260, 70);
    SetScreenPoint(2, 180, 110);
    SetScreenPoint(3, 100, 90);
    ASSERT_EQ(PortalClip(), 1);
    int least = 320, greatest = -1;
    for (int row = child.top; row <= child.bottom; row++)
        if (child.rows[row].left <= child.rows[row].right) {
            least = std::min<int>(least, child.rows[row].left);
            greatest = std::max<int>(greatest, child.rows[row].right);
        }
    EXPECT_EQ(child.top, 40);
    EXPECT_EQ(child.bottom, 109);
    EXPECT_EQ(child.left, least);
    EXPECT_EQ(child.right, greatest);
    EXPECT_EQ(least, 100); // row 90 passes exactly through the corner (100, 90)
    EXPECT_EQ(greatest, 259);
}

} // namespace
