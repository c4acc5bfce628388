// vorn-mapcheck MAP [--data DIR]: checks a map file against everything the engine relies
// on, its textures included (read with the engine's PCX reader), and walks straight ahead
// from the start with the engine's movement. Prints "LINE: message" for each fault and
// exits 1, or prints "ok" and exits 0; a walk that stops on a portal adds a warning line.
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "map_text.h"
#include "start_walk.h"
#include "texture_check.h"

namespace
{

void CheckTextures(const MapText& map, const std::string& dir, std::vector<MapFault>* faults)
{
    for (int32_t t = 0; t < map.textureCount; ++t) {
        const MapTextureEntry& e = map.textures[t];
        std::vector<std::string> problems;
        CheckTextureFile(dir + "/" + std::to_string(e.fileNumber) + ".pcx", &problems);
        for (const std::string& p : problems)
            faults->push_back({e.line, p});
    }
}

} // namespace

const char* const Usage =
    "usage: vorn-mapcheck MAP [--data DIR]\n"
    "Checks a map file against everything the engine relies on: prints \"LINE: message\"\n"
    "for each fault and exits 1, or prints \"ok\" and exits 0. A walk straight ahead from\n"
    "the start that stops on a portal line prints a \"warning: \" line before the verdict.\n"
    "  --data DIR  folder of the textures N.pcx (default: the map's folder)\n"
    "  -h, --help  print this help and exit\n";

int main(int argc, char** argv)
{
    const option options[] = {{"data", required_argument, nullptr, 'd'},
                              {"help", no_argument, nullptr, 'h'},
                              {nullptr, 0, nullptr, 0}};
    std::string dir;
    int haveDir = 0;
    for (int c; (c = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
        if (c == 'h')
            return PrintHelp(Usage);
        if (c != 'd')
            return UsageError(Usage);
        dir = optarg;
        haveDir = 1;
    }
    if (argc - optind != 1)
        return UsageError(Usage);
    const char* mapPath = argv[optind];
    if (!haveDir) {
        std::string path = mapPath;
        size_t slash = path.find_last_of('/');
        dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    }
    MapText map;
    std::vector<MapFault> faults;
    if (!ReadMapFile(mapPath, &map, &faults)) {
        std::fprintf(stderr, "vorn-mapcheck: cannot open %s\n", mapPath);
        return 1;
    }
    CheckMapStructure(map, &faults);
    // The walk needs sound geometry and a start inside a sector; it reads no texture.
    const int walkable = map.vertices != nullptr && faults.empty();
    CheckTextures(map, dir, &faults);
    SortFaults(&faults);
    for (const MapFault& f : faults)
        std::printf("%d: %s\n", f.line, f.message.c_str());
    WalkStop stop;
    if (walkable && WalkStopsOnAPortal(map, &stop))
        std::printf("warning: walking straight ahead from the start (%.9g, %.9g) stops at (%.9g, "
                    "%.9g) on the portal between sectors %d and %d (linedef %d)\n",
                    stop.startX, stop.startY, stop.x, stop.y, stop.sector, stop.otherSector,
                    stop.lineDef);
    if (!faults.empty())
        return 1;
    std::printf("ok\n");
    return 0;
}
