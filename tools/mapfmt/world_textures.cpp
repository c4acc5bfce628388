// The textures a world source names, each looked for in a data folder before the map is
// written, so a missing or unusable file is blamed on the room that uses it rather than
// found when the engine starts.
#include <set>

#include "texture_check.h"
#include "world_source.h"

int CheckWorldTextures(const WorldSource& world, const std::string& sourceName,
                       const std::string& dir, std::vector<std::string>* errors)
{
    std::set<int64_t> looked;
    int ok = 1;
    auto check = [&](const WorldRoom& room, int64_t number, const std::string& use) {
        if (!looked.insert(number).second)
            return;
        std::vector<std::string> problems;
        if (CheckTextureFile(dir + "/" + std::to_string(number) + ".pcx", &problems))
            return;
        for (const std::string& p : problems)
            errors->push_back(sourceName + ":" + std::to_string(room.line) + ": room '" +
                              room.name + "' uses texture " + std::to_string(number) + " " + use +
                              ": " + p);
        ok = 0;
    };
    for (const WorldRoom& room : world.rooms) {
        check(room, room.floorTexture, "for its floor");
        check(room, room.ceilingTexture, "for its ceiling");
        for (const WorldCorner& c : room.corners) {
            if (c.wallTexture < 0)
                check(room, room.wallTexture, "for its walls");
            else
                check(room, c.wallTexture,
                      "for its wall from (" + std::to_string(c.point.x) + ", " +
                          std::to_string(c.point.y) + ")");
        }
    }
    return ok;
}
