// The bench's JSON record read back by a strict parser: every number a JSON number or null
// (never inf or nan), every string escaped and valid UTF-8, each value under its key.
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
                   const std::vector<ScalingRow>& scaling, const CpuRun& cpu, std::string* text)
{
    const std::string path =
        ::testing::TempDir() + "vorn-bench-" + name + "-" + std::to_string(getpid()) + ".json";
    WriteJson(path, machine, rows, scaling, cpu, 4400);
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
    // A setting whose frame and floor timed as 0: fps and the floor ratio divide by 0.
    SettingRow zero = sound;
    zero.filtering = 1;
    zero.frameMs = 0;
    zero.floorMs = 0;
    zero.nsPerPixel = -Inf;
    zero.perReference = NaN;
    zero.identical = 0;
    const ScalingRow scaled = {"open \"grid\"", 32, 1024, Inf, 2011.4, 263680, 0.225, NaN};
    const CpuRun paced = {1, 0.0, 0.36, 730}; // no wall time: the core share divides by 0

    std::string text;
    json record = WriteAndParse("full", machine, {sound, zero}, {scaled}, paced, &text);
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
    const json& z = settings[1];
    EXPECT_EQ(Field(z, "ms_per_frame"), 0.0);
    for (const char* key : {"fps", "ns_per_view_pixel", "ratio_to_floor", "ratio_to_reference"})
        EXPECT_TRUE(Field(z, key).is_null()) << key << " in\n" << text;
    EXPECT_EQ(Field(z, "identical_to_reference"), false);

    const json scaling = Field(record, "scaling");
    ASSERT_TRUE(scaling.is_array() && scaling.size() == 1) << text;
    EXPECT_EQ(Field(scaling[0], "layout"), "open \"grid\"");
    EXPECT_EQ(Field(scaling[0], "k"), 32);
    EXPECT_TRUE(Field(scaling[0], "ms_per_frame").is_null()) << text;
    EXPECT_TRUE(Field(scaling[0], "ratio_to_reference").is_null()) << text;
    EXPECT_EQ(Field(scaling[0], "sectors_per_frame"), 2011.4);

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
}

} // namespace
