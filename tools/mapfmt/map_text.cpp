// The tools' side of reading a map: the engine's reader over a string or a file, with the
// fault it stops at turned into a line-numbered message.
#include "map_text.h"

#include <algorithm>
#include <cstdint>

#include "resources/whole_file.h"

namespace
{

int ReadText(const char* text, size_t size, MapText* map, std::vector<MapFault>* faults)
{
    if (ReadMapText(text, size, map))
        return 1;
    faults->push_back(MapFault{static_cast<int>(map->faultLine), map->fault});
    return 0;
}

} // namespace

int ParseMapText(const std::string& text, MapText* map, std::vector<MapFault>* faults)
{
    return ReadText(text.data(), text.size(), map, faults);
}

int ReadMapFile(const char* path, MapText* map, std::vector<MapFault>* faults)
{
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!ReadWholeFile(path, MaxMapFileBytes, &bytes, &size)) {
        if (size <= MaxMapFileBytes)
            return 0;
        FreeMapText(map);
        faults->push_back(MapFault{0, "larger than " + std::to_string(MaxMapFileBytes >> 20) +
                                          " MiB, the most a map file may hold"});
        return 1;
    }
    ReadText(reinterpret_cast<const char*>(bytes), size, map, faults);
    FreeWholeFile(bytes);
    return 1;
}

void SortFaults(std::vector<MapFault>* faults)
{
    std::stable_sort(faults->begin(), faults->end(),
                     [](const MapFault& a, const MapFault& b) { return a.line < b.line; });
}
