// The engine and vorn-mapcheck read a map with one reader, so on every question the format
// decides they must agree: each map of the table goes through the engine's whole start-up
// (the headless back end, a run that ends on Esc) and through vorn-mapcheck, in the same
// folder with the same textures, and both must accept it or both refuse it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/headless/headless.h"
#include "platform/keyboard.h"
#include "shell/driver.h"
#include "shell/program.h"
#include "support/program_fixtures.h"
#include "support/tool_run.h"
#include "support/world_fixtures.h"

namespace
{

const std::string MapCheck = VORN_BINARY_DIR "/tools/vorn-mapcheck/vorn-mapcheck";

struct AgreementCase {
    const char* what;
    std::string map;
    int accepted; // 1: the engine starts and runs, and the checker says ok
};

class MapAgreement : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldDir = cwd;
    }
    void TearDown() override { ASSERT_EQ(chdir(oldDir.c_str()), 0); }

    // The engine's exit status and the checker's, for one map in a fresh data folder.
    void Run(const std::string& map, int* engine, int* checker)
    {
        ProgramData data = MakeProgramData();
        WriteTextFile(data.dir + "/map.map", map);
        UseHeadlessBackend();
        Headless.closeAtFrame = 200; // a run that does not end on Esc must still end
        ASSERT_TRUE(HeadlessScriptTap(2, 3, ScanEsc, 0));
        ASSERT_EQ(chdir(data.dir.c_str()), 0);
        char name[] = "vorn";
        char* argv[] = {name, nullptr};
        testing::internal::CaptureStdout();
        *engine = RunVorn(1, argv);
        testing::internal::GetCapturedStdout();
        ToolRun run = RunTool(MapCheck, "map.map");
        *checker = run.status;
        ASSERT_EQ(chdir(oldDir.c_str()), 0);
        RemoveProgramData(data);
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.output;
    }
    std::string oldDir;
};

// k copies of one square 0..100, each with k - 1 copies of its north edge, one a portal into
// each other copy through that copy's own north edge: runs that do not close, and partners
// that run the same way. Drawn, every order of the copies would be a path.
std::string OverlappingSquares(int k)
{
    const int lines = k + 2; // west, the north copies, east, south
    std::string text = "max_vertices 4\nmax_linedefs " + std::to_string(k * lines) +
                       "\nmax_sectors " + std::to_string(k) +
                       "\nmax_textures 1\nscale_factor 1\nplayer_pos 50 50 90\n"
                       "vertex 0 0 0\nvertex 1 0 100\nvertex 2 100 100\nvertex 3 100 0\n";
    for (int i = 0; i < k; i++) {
        text += "linedef 0 0 1 -1 0\n";
        for (int j = 0; j < k; j++)
            if (j != i)
                text +=
                    "linedef 0 1 2 " + std::to_string(j * lines + 1 + (i < j ? i : i - 1)) + " 0\n";
        text += "linedef 0 2 3 -1 0\nlinedef 0 3 0 -1 0\n";
    }
    for (int i = 0; i < k; i++)
        text += "sector 0 " + std::to_string(i * lines) + " " +
                std::to_string(i * lines + lines - 1) + " 0 128 0 0\n";
    return text + "texture 0 1\n";
}

TEST_F(MapAgreement, EngineAndCheckerAcceptAndRefuseTheSameMaps)
{
    const std::string m = TwoRoomMap(128, 128, 0);
    auto R = [&](const std::string& from, const std::string& to) {
        return ReplaceOnce(m, from, to);
    };
    std::string crlf;
    for (char c : m)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string withNul = m;
    withNul[withNul.find("vertex 5 512 0") + 8] = '\0';
    const std::string start = "player_pos 128 128 0";

    const AgreementCase cases[] = {
        // Accepted forms.
        {"the two rooms", m, 1},
        {"CR LF line ends", crlf, 1},
        {"no final line end", m.substr(0, m.size() - 1), 1},
        {"blank and comment lines between entries, leading blanks, trailing text",
         R("vertex 2 256 256\n", "\n\t\n// corner\n  \tvertex 2 256 256 // corner 7 8\n"), 1},
        {"no blank after the key, signs and tabs between numbers",
         R("vertex 3 256 0", "vertex3\t+256\t\t-0"), 1},
        {"index numbers are not used", R("linedef 3 3 0 -1 0", "linedef -12 3 0 -1 0"), 1},
        {"anything after the last texture line",
         m + "garbage\nmax_vertices x\n" + std::string(300, 'z') + std::string(1, '\0'), 1},
        {"a comment of 254 characters", "//" + std::string(252, 'x') + "\n" + m, 1},
        {"start y 1e-40 (a subnormal float)", R(start, "player_pos 64 1e-40 90"), 1},
        // The start's reals.
        {"start y 1e39 (beyond single precision)", R(start, "player_pos 64 1e39 90"), 0},
        {"start x -1e39", R(start, "player_pos -1e39 128 0"), 0},
        {"start 3e38 scaled by 2",
         ReplaceOnce(R(start, "player_pos 3e38 128 0"), "scale_factor 1", "scale_factor 2"), 0},
        {"start not a decimal real", R(start, "player_pos nan 128 0"), 0},
        {"start written in hexadecimal", R(start, "player_pos 0x80 128 0"), 0},
        // Line forms.
        {"keys out of order", R("max_vertices 6\nmax_linedefs 8", "max_linedefs 8\nmax_vertices 6"),
         0},
        {"misspelt key", R("max_sectors", "max_sector"), 0},
        {"upper-case key", R("linedef 1", "Linedef 1"), 0},
        {"a number missing", R("linedef 2 2 3 4 0", "linedef 2 2 3 4"), 0},
        {"a number with only a sign", R("vertex 1 0 256", "vertex 1 - 256"), 0},
        {"a stray word", R("vertex 1", "hello\nvertex 1"), 0},
        {"one vertex line more", R("vertex 5 512 0\n", "vertex 5 512 0\nvertex 6 9 9\n"), 0},
        {"one vertex line fewer", R("vertex 5 512 0\n", ""), 0},
        {"the last texture line missing", R("texture 0 1\n", ""), 0},
        {"an empty file", "", 0},
        {"a line of 255 characters", "//" + std::string(253, 'x') + "\n" + m, 0},
        {"a NUL byte in a line", withNul, 0},
        // Numbers and counts.
        {"integer beyond int32", R("vertex 1 0 256", "vertex 1 0 2147483648"), 0},
        {"count 0", R("max_textures 1", "max_textures 0"), 0},
        {"count 32768 (past int16 indices)", R("max_textures 1", "max_textures 32768"), 0},
        {"count beyond what the file can hold", R("max_sectors 2", "max_sectors 20000"), 0},
        {"scaled coordinate beyond int32",
         ReplaceOnce(R("scale_factor 1", "scale_factor 2"), "vertex 1 0 256",
                     "vertex 1 0 2000000000"),
         0},
        // Indices.
        {"vertex index past the end", R("linedef 0 0 1 -1 0", "linedef 0 0 6 -1 0"), 0},
        {"vertex index -1", R("linedef 0 0 1 -1 0", "linedef 0 -1 1 -1 0"), 0},
        {"vertex index that wraps in 16 bits", R("linedef 0 0 1 -1 0", "linedef 0 65536 1 -1 0"),
         0},
        {"partner past the end", R("linedef 2 2 3 4 0", "linedef 2 2 3 8 0"), 0},
        {"partner -2", R("linedef 2 2 3 4 0", "linedef 2 2 3 -2 0"), 0},
        {"wall texture past the slots", R("linedef 3 3 0 -1 0", "linedef 3 3 0 -1 1"), 0},
        {"floor texture past the slots", R("sector 1 4 7 16 160 0 0", "sector 1 4 7 16 160 1 0"),
         0},
        {"run past the linedefs", R("sector 1 4 7 16 160 0 0", "sector 1 4 8 16 160 0 0"), 0},
        {"run backwards", R("sector 1 4 7 16 160 0 0", "sector 1 7 4 16 160 0 0"), 0},
        {"linedef in no sector's run", R("sector 1 4 7 16 160 0 0", "sector 1 5 7 16 160 0 0"), 0},
        // Runs and portals.
        {"a run that does not close", R("linedef 1 1 2 -1 0", "linedef 1 1 4 -1 0"), 0},
        {"a partner that does not name the portal back",
         R("linedef 4 3 2 2 0", "linedef 4 3 2 -1 0"), 0},
        {"a partner on another edge",
         ReplaceOnce(R("linedef 2 2 3 4 0", "linedef 2 2 3 5 0"), "linedef 5 2 4 -1 0",
                     "linedef 5 2 4 2 0"),
         0},
        {"a partner in the portal's own sector", R("linedef 2 2 3 4 0", "linedef 2 2 3 0 0"), 0},
        {"a portal that is its own partner", R("linedef 2 2 3 4 0", "linedef 2 2 3 2 0"), 0},
        {"9 overlapping squares, each a portal into every other", OverlappingSquares(9), 0},
        {"12 overlapping squares", OverlappingSquares(12), 0},
        {"a sector of 64 linedefs", PolygonMapText(64), 1},
        {"a sector of 65 linedefs", PolygonMapText(65), 0},
        // Texture files.
        {"texture file missing", R("texture 0 1", "texture 0 77"), 0},
        {"texture file number -1", R("texture 0 1", "texture 0 -1"), 0},
    };
    for (const AgreementCase& c : cases) {
        SCOPED_TRACE(c.what);
        int engine = -1, checker = -1;
        Run(c.map, &engine, &checker);
        EXPECT_EQ(engine == 0, c.accepted == 1) << "engine exit " << engine;
        EXPECT_EQ(checker == 0, c.accepted == 1) << "vorn-mapcheck exit " << checker;
    }
}

} // namespace
