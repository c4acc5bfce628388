// The bench's JSON record read back by a strict parser: every number a JSON number or null
// (never inf or nan), every string escaped and valid UTF-8, each value under its key; the
// spread of frame times and the targets judged from the measured rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bench.h"

namespace
{

using nlohmann::json;

const double Inf = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Writes the record into a file of its own and parses it without exceptions; a value that
// is discarded means the text was not JSON.
json WriteAndParse(const char* name, const Machine& machine, const std::vector<SettingRow>& rows,
                   const std::vector<ScalingRow>& scaling, const CpuRun& cpu, std::string* text,
                   const std::vector<TargetRow>& targets = {})
{
    const std::string path =
        ::testing::TempDir() + "vorn-bench-" + name + "-" + std::to_string(getpid()) + ".json";
    WriteJson(path, machine, rows, scaling, cpu, 4400, targets);
    std::ifstream in(path);
    std::stringstream whole;
    whole << in.rdbuf();
    *text = whole.str();
    std::remove(path.c_str());
    return json::parse(*text, nullptr, false);
}

// The value under key in an object, or a discarded value when there is none.
json Field(const json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key))
        return json(json::value_t::discarded);
    return object[key];
}

TEST(BenchReport, WritesStrictJsonWithNullForNonFiniteNumbersAndEscapedStrings)
{
    Machine machine;
    // Quotes, a backslash, control characters, a good two-byte character, then a lead byte
    // cut short, a stray byte, an overlong slash and a surrogate: none may break the file.
    machine.cpu =
        "AMD \"EPYC\" C:\\cores\ttab\nline\x01 caf\xC3\xA9 \xC3 \xFF \xC0\xAF \xED\xA0\x80.";
    machine.compiler = "12.2.0 \"release\"\x7F";
    machine.cores = 15;

    SettingRow sound = {};
    sound.mode = 2;
    sound.subDiv = 1;
    sound.frameMs = 0.25;
    sound.floorMs = 0.02;
    sound.referenceMs = 0.2;
    sound.nsPerPixel = 0.95;
    sound.perReference = 1.25;
    sound.sectorsPerFrame = 5.0;
    sound.pixelsPerFrame = 263680;
    sound.hash = 0x0123456789ABCDEFull;
    sound.identical = 1;
    sound.spread = {0.24, 0.5, 17.25, {-11135.5f, -11391.75f, 45, 340}, 53192};
    // A setting whose frame and floor timed as 0: fps and the floor ratio divide by 0.
    SettingRow zero = sound;
    zero.filtering = 1;
    zero.frameMs = 0;
    zero.floorMs = 0;
    zero.nsPerPixel = -Inf;
    zero.perReference = NaN;
    zero.identical = 0;
    zero.spread.maxMs = NaN;
    const ScalingRow scaled = {"open \"grid\"",
                               32,
                               1024,
                               Inf,
                               2011.4,
                               263680,
                               0.225,
                               NaN,
                               {1, Inf, 2, {1, 2, 3, 4}, 5},
                               1};
    const CpuRun paced = {1, 0.0, 0.36, 730}; // no wall time: the core share divides by 0
    const std::vector<TargetRow> targets = {{"slowest \"frame\"", 17.25, 16, "ms", 0},
                                            {"ratio", NaN, 2.5, "x", 0}};

    std::string text;
    json record = WriteAndParse("full", machine, {sound, zero}, {scaled}, paced, &text, targets);
    ASSERT_FALSE(record.is_discarded()) << text;
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;

    const json m = Field(record, "machine");
    ASSERT_TRUE(Field(m, "cpu").is_string()) << text;
    const std::string replacement = "\xEF\xBF\xBD"; // U+FFFD
    EXPECT_EQ(Field(m, "cpu").get<std::string>(),
              "AMD \"EPYC\" C:\\cores\ttab\nline\x01 caf\xC3\xA9 " + replacement + " " +
                  replacement + " " + replacement + replacement + " " + replacement + replacement +
                  replacement + ".");
    EXPECT_EQ(Field(m, "compiler"), "12.2.0 \"release\"\x7F");
    EXPECT_EQ(Field(m, "cores"), 15);
    EXPECT_EQ(Field(record, "peak_memory_kb"), 4400);

    const json settings = Field(record, "settings");
    ASSERT_TRUE(settings.is_array() && settings.size() == 2) << text;
    const json& s = settings[0];
    EXPECT_EQ(Field(s, "mode"), "640x480");
    EXPECT_EQ(Field(s, "subdiv"), "16-pxl");
    EXPECT_EQ(Field(s, "filtering"), 0);
    EXPECT_EQ(Field(s, "ms_per_frame"), 0.25);
    EXPECT_EQ(Field(s, "fps"), 4000.0);
    EXPECT_EQ(Field(s, "ratio_to_floor"), 12.5);
    EXPECT_EQ(Field(s, "ratio_to_reference"), 1.25);
    EXPECT_EQ(Field(s, "pixels_per_frame"), 263680.0);
    EXPECT_EQ(Field(s, "frames_hash"), "0123456789abcdef");
    EXPECT_EQ(Field(s, "identical_to_reference"), true);
    EXPECT_EQ(Field(s, "p50_ms"), 0.24);
    EXPECT_EQ(Field(s, "p95_ms"), 0.5);
    EXPECT_EQ(Field(s, "max_ms"), 17.25);
    const json worst = Field(s, "worst_viewpoint");
    EXPECT_EQ(Field(worst, "x"), -11135.5);
    EXPECT_EQ(Field(worst, "y"), -11391.75);
    EXPECT_EQ(Field(worst, "yaw"), 45);
    EXPECT_EQ(Field(worst, "pitch"), 340);
    EXPECT_EQ(Field(s, "worst_sectors"), 53192);
    const json& z = settings[1];
    EXPECT_EQ(Field(z, "ms_per_frame"), 0.0);
    for (const char* key : {"fps", "ns_per_view_pixel", "ratio_to_floor", "ratio_to_reference"})
        EXPECT_TRUE(Field(z, key).is_null()) << key << " in\n" << text;
    EXPECT_EQ(Field(z, "identical_to_reference"), false);
    EXPECT_TRUE(Field(z, "max_ms").is_null()) << text;

    const json scaling = Field(record, "scaling");
    ASSERT_TRUE(scaling.is_array() && scaling.size() == 1) << text;
    EXPECT_EQ(Field(scaling[0], "layout"), "open \"grid\"");
    EXPECT_EQ(Field(scaling[0], "k"), 32);
    EXPECT_TRUE(Field(scaling[0], "ms_per_frame").is_null()) << text;
    EXPECT_TRUE(Field(scaling[0], "ratio_to_reference").is_null()) << text;
    EXPECT_EQ(Field(scaling[0], "sectors_per_frame"), 2011.4);
    EXPECT_TRUE(Field(scaling[0], "p95_ms").is_null()) << text;
    EXPECT_EQ(Field(Field(scaling[0], "worst_viewpoint"), "pitch"), 4);
    EXPECT_EQ(Field(scaling[0], "worst_sectors"), 5);
    EXPECT_EQ(Field(scaling[0], "identical_to_reference"), true);

    const json judged = Field(record, "targets");
    ASSERT_TRUE(judged.is_array() && judged.size() == 2) << text;
    EXPECT_EQ(Field(judged[0], "name"), "slowest \"frame\"");
    EXPECT_EQ(Field(judged[0], "measured"), 17.25);
    EXPECT_EQ(Field(judged[0], "limit"), 16.0);
    EXPECT_EQ(Field(judged[0], "unit"), "ms");
    EXPECT_EQ(Field(judged[0], "met"), false);
    EXPECT_TRUE(Field(judged[1], "measured").is_null()) << text;

    const json cpu = Field(record, "paced_320x200");
    EXPECT_EQ(Field(cpu, "wall_s"), 0.0);
    EXPECT_EQ(Field(cpu, "cpu_s"), 0.36);
    EXPECT_EQ(Field(cpu, "frames"), 730);
    EXPECT_TRUE(Field(cpu, "core_percent").is_null()) << text;

    // A run that measured nothing still writes a record: empty lists, no paced run.
    record = WriteAndParse("empty", machine, {}, {}, CpuRun{}, &text);
    ASSERT_FALSE(record.is_discarded()) << text;
    EXPECT_TRUE(Field(record, "settings").is_array() && Field(record, "settings").empty());
    EXPECT_TRUE(Field(record, "scaling").is_array() && Field(record, "scaling").empty());
    EXPECT_TRUE(Field(record, "paced_320x200").is_null()) << text;
    EXPECT_TRUE(Field(record, "targets").is_array() && Field(record, "targets").empty());
}

TEST(BenchReport, QuantilesTakeTheNearestRank)
{
    struct Case {
        std::vector<double> values;
        double q, expected;
    };
    const std::vector<double> twenty = {20, 19, 18, 17, 16, 15, 14, 13, 12, 11,
                                        10, 9,  8,  7,  6,  5,  4,  3,  2,  1};
    const Case cases[] = {
        {{}, 0.5, 0},           {{7}, 0.5, 7},        {{7}, 0.95, 7},     {{3, 1, 2}, 0.5, 2},
        {{4, 1, 3, 2}, 0.5, 2}, {{4, 1, 3, 2}, 1, 4}, {twenty, 0.95, 19}, {twenty, 0.9, 18},
        {twenty, 0.5, 10},      {twenty, 1, 20},      {twenty, 0.01, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Quantile(c.values, c.q), c.expected) << c.values.size() << " values, q " << c.q;

    // The worst frame names its own viewpoint and sectors; the first of equal times wins.
    const std::vector<Viewpoint> path = {{1, 1, 1, 0}, {2, 2, 45, 0}, {3, 3, 90, 20}, {4, 4, 9, 0}};
    const FrameSpread s = SpreadOf({0.5, 9.0, 2.0, 9.0}, path, {10, 53000, 30, 40});
    EXPECT_EQ(s.maxMs, 9.0);
    EXPECT_EQ(s.worst.x, 2.0f);
    EXPECT_EQ(s.worst.yaw, 45);
    EXPECT_EQ(s.worstSectors, 53000u);
    EXPECT_EQ(s.p50Ms, 2.0);
    EXPECT_EQ(s.p95Ms, 9.0);
}

// The rows of one run with the given costs per frame (over each frame's reference); every
// setting is measured unless left out.
std::vector<SettingRow> Settings(double plain, double filtered, double eightOverThirtyTwo)
{
    std::vector<SettingRow> rows;
    for (int mode = 0; mode <= 2; mode++)
        for (int filtering = 0; filtering <= 1; filtering++)
            for (int subDiv = 0; subDiv <= 2; subDiv++) {
                SettingRow r = {};
                r.mode = mode;
                r.subDiv = subDiv;
                r.filtering = filtering;
                r.perReference =
                    (filtering ? filtered : plain) * (subDiv == 0 ? eightOverThirtyTwo : 1);
                r.spread.maxMs = 1;
                rows.push_back(r);
            }
    return rows;
}

const TargetRow* Named(const std::vector<TargetRow>& targets, const std::string& name)
{
    for (const TargetRow& t : targets)
        if (t.name == name)
            return &t;
    return nullptr;
}

TEST(BenchReport, TargetsAreJudgedPerSettingAndWorld)
{
    std::vector<SettingRow> rows = Settings(0.5, 1.25, 1.3); // filtered 2.5 x, 8-pxl 1.3 x
    // One setting filtered slower, one world with a frame over 16 ms.
    for (SettingRow& r : rows)
        if (r.mode == 1 && r.subDiv == 2 && r.filtering == 1)
            r.perReference = 1.3;
    std::vector<ScalingRow> scaling = {{"closed", 4, 40, 0, 0, 0, 0, 1.0, {}, 1},
                                       {"closed", 32, 3008, 0, 0, 0, 0, 1.25, {}, 1},
                                       {"open", 90, 8100, 0, 0, 0, 0, 1.0, {}, 1}};
    scaling[0].spread.maxMs = 0.2;
    scaling[1].spread.maxMs = 16.0;
    scaling[2].spread.maxMs = 16.5;
    const CpuRun paced = {1, 20.0, 0.5, 700};
    const std::vector<TargetRow> targets = EvaluateTargets(rows, scaling, paced);

    struct Case {
        const char* name;
        double measured;
        int met;
    };
    const Case cases[] = {
        {"640x480 plain 16-pxl, frame / inner-loop reference", 0.5, 1},
        {"filtered / plain, 320x200 8-pxl", 2.5, 1},
        {"filtered / plain, 640x400 32-pxl", 2.6, 0},
        {"filtered / plain, 640x480 16-pxl", 2.5, 1},
        {"8-pxl / 32-pxl, 320x200 plain", 1.3, 1},
        {"8-pxl / 32-pxl, 640x400 filtered", 1.25, 1}, // its 32-pxl is the slower one
        {"slowest frame, demo world", 1.0, 1},
        {"slowest frame, closed k = 32", 16.0, 1},
        {"slowest frame, open k = 90", 16.5, 0},
        {"closed layout, k = 32 / k = 4", 1.25, 0},
        {"paced 320x200, share of one core", 2.5, 1},
    };
    for (const Case& c : cases) {
        const TargetRow* t = Named(targets, c.name);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_DOUBLE_EQ(t->measured, c.measured) << c.name;
        EXPECT_EQ(t->met, c.met) << c.name;
    }
    // 1 + 9 + 6 + (1 + 3) + 1 + 1: one line per mode and subdivision, mode and filtering,
    // and world.
    EXPECT_EQ(targets.size(), 22u);

    // The inner-loop target is 0.6: the old limit of 1.0 would pass 0.75.
    rows = Settings(0.75, 1.0, 1.0);
    const std::vector<TargetRow> slower = EvaluateTargets(rows, {}, CpuRun{});
    const TargetRow* inner = Named(slower, "640x480 plain 16-pxl, frame / inner-loop reference");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->met, 0);

    // A reference that timed as 0 makes a ratio NaN, which meets nothing; a setting not
    // measured, a run not paced and a missing k = 4 leave their targets out.
    rows = Settings(0.5, 1.0, 1.0);
    for (SettingRow& r : rows)
        if (r.mode == 2 && r.subDiv == 0 && r.filtering == 1)
            r.perReference = NaN;
    rows.erase(rows.begin() + 1); // 320x200, plain, 16-pxl
    const std::vector<TargetRow> partial = EvaluateTargets(rows, {scaling[1]}, CpuRun{});
    for (const char* name :
         {"8-pxl / 32-pxl, 640x480 filtered", "filtered / plain, 640x480 8-pxl"}) {
        const TargetRow* t = Named(partial, name);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_EQ(t->met, 0) << name;
    }
    EXPECT_EQ(Named(partial, "filtered / plain, 320x200 16-pxl"), nullptr);
    EXPECT_NE(Named(partial, "filtered / plain, 320x200 8-pxl"), nullptr);
    EXPECT_EQ(Named(partial, "paced 320x200, share of one core"), nullptr);
    EXPECT_EQ(Named(partial, "closed layout, k = 32 / k = 4"), nullptr);
}

} // namespace
