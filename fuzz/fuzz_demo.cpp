// Demo reader fuzz target: any text of up to 64 KB, taken from memory as a demo. A text that
// reads gives a record within every limit the replay relies on, which the writer turns into
// text that reads back to the same record and the same text; one that does not is refused
// on one of its own lines, with a reason, and leaves nothing allocated.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "platform/bindings.h"
#include "shell/demo_format.h"

namespace
{

constexpr size_t MaxDemoBytes = 65536;

// Read holds the parse of the input and Again the parse of the text written back from it. Both
// outlive a call, so an accepted input must free both entry arrays before it returns.
DemoRecord Read;
DemoRecord Again;

// Recomputes from the entries what the record claims about itself, so a wrong total fails here as
// well as a value out of range.
void CheckRecord(const DemoRecord& d)
{
    FUZZ_CHECK(d.entryCount >= 0 && d.entryCount <= d.entryCapacity &&
               d.entryCount <= DemoMaxEntries);
    FUZZ_CHECK(d.entryCount == 0 || d.entries != nullptr);
    const StartStateRecord& s = d.start;
    FUZZ_CHECK(s.mode >= 0 && s.mode <= 2 && s.subdiv >= 0 && s.subdiv <= 2);
    // A bit above the lowest in any of the four flags survives the OR, so one comparison holds
    // them all to 0 or 1: values 2 and 1 give 3 and fail.
    FUZZ_CHECK((s.filter | s.retraceWait | s.mouse | s.mouseInvert) <= 1);
    FUZZ_CHECK(s.mouseSensitivity >= 1 && s.mouseSensitivity <= 100000);
    FUZZ_CHECK(d.data.textureCount >= 0 && d.data.textureCount <= DemoMaxTextures);
    // Strictly ascending, so a duplicate number fails too.
    for (int32_t i = 1; i < d.data.textureCount; i++)
        FUZZ_CHECK(d.data.textureNumbers[i - 1] < d.data.textureNumbers[i]);
    FUZZ_CHECK(d.data.mapName[0] != '\0' && std::strlen(d.data.mapName) <= DemoNameChars);
    // An entry stands for count reads in a row, so the totals add counts, not entries: frame
    // entries of 3 and 2 make 5 frames.
    uint64_t frames = 0, waits = 0;
    for (int32_t i = 0; i < d.entryCount; i++) {
        const DemoEntry& e = d.entries[i];
        FUZZ_CHECK(e.kind == DemoFrameRead || e.kind == DemoWaitRead);
        FUZZ_CHECK(e.count >= 1);
        FUZZ_CHECK((e.actions >> ActionCount) == 0);
        // Motion needs the mouse switched on and, by the next check, a frame entry; a wait entry
        // carries none.
        FUZZ_CHECK(s.mouse || (e.mouseX == 0 && e.mouseY == 0));
        FUZZ_CHECK(e.kind == DemoFrameRead || (e.mouseX == 0 && e.mouseY == 0));
        FUZZ_CHECK(i > 0 || e.kind == DemoFrameRead);
        (e.kind == DemoFrameRead ? frames : waits) += e.count;
    }
    FUZZ_CHECK(frames == d.frames && frames <= DemoMaxFrames);
    FUZZ_CHECK(waits == d.waitReads && waits <= DemoMaxWaitReads);
}

// Returns 1 when equal. The counts are compared before each loop, so one index stays inside both
// records' arrays.
int SameRecords(const DemoRecord& a, const DemoRecord& b)
{
    const DemoDataRecord& x = a.data;
    const DemoDataRecord& y = b.data;
    if (std::strcmp(x.mapName, y.mapName) != 0 || x.mapSum != y.mapSum || x.fontSum != y.fontSum ||
        x.textureCount != y.textureCount)
        return 0;
    for (int32_t i = 0; i < x.textureCount; i++)
        if (x.textureNumbers[i] != y.textureNumbers[i] || x.textureSums[i] != y.textureSums[i])
            return 0;
    if (std::memcmp(&a.start, &b.start, sizeof a.start) != 0 || a.entryCount != b.entryCount ||
        a.frames != b.frames || a.waitReads != b.waitReads)
        return 0;
    for (int32_t i = 0; i < a.entryCount; i++) {
        const DemoEntry& p = a.entries[i];
        const DemoEntry& q = b.entries[i];
        if (p.kind != q.kind || p.count != q.count || p.actions != q.actions ||
            p.mouseX != q.mouseX || p.mouseY != q.mouseY)
            return 0;
    }
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > MaxDemoBytes)
        return -1; // not kept in the corpus
    const char* text = reinterpret_cast<const char*>(data);
    DemoFault fault;
    if (!ReadDemo(text, size, &Read, &fault)) {
        // Lines are newlines plus one, and the fault may lie one past that: "a\nb" has 2 lines, so
        // 1 to 3 pass.
        int32_t lines = 1;
        for (size_t i = 0; i < size; i++)
            lines += data[i] == '\n';
        FUZZ_CHECK(fault.line >= 1 && fault.line <= lines + 1 && fault.message[0] != '\0');
        FUZZ_CHECK(Read.entries == nullptr && Read.entryCount == 0 && Read.frames == 0);
        return 0;
    }
    CheckRecord(Read);

    // With no buffer this call only measures. The length leaves out the terminator, hence the
    // extra byte in both vectors.
    const size_t length = FormatDemo(Read, nullptr, 0);
    std::vector<char> written(length + 1);
    FUZZ_CHECK(FormatDemo(Read, written.data(), written.size()) == length);
    FUZZ_CHECK(written[length] == '\0' && std::strlen(written.data()) == length);
    FUZZ_CHECK(ReadDemo(written.data(), length, &Again, &fault));
    FUZZ_CHECK(SameRecords(Read, Again));
    std::vector<char> rewritten(length + 1);
    FUZZ_CHECK(FormatDemo(Again, rewritten.data(), rewritten.size()) == length);
    // The two written texts are compared with each other, not with the input, which may spell the
    // same record differently.
    FUZZ_CHECK(std::memcmp(written.data(), rewritten.data(), length) == 0);
    FreeDemoEntries(&Again);
    FreeDemoEntries(&Read);
    return 0;
}
