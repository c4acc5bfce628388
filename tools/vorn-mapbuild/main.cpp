// vorn-mapbuild SOURCE -o MAP: compiles a world source into the engine's map file.
// Exit 0 on success; 1 with "SOURCE:LINE: message" lines on stderr.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "world_source.h"

namespace
{

int ReadWhole(const char* path, std::string* text)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return 0;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text->append(buffer, n);
    std::fclose(file);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const char* source = nullptr;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            output = argv[++i];
        else if (source == nullptr && argv[i][0] != '-')
            source = argv[i];
        else
            source = output = nullptr, i = argc;
    }
    if (source == nullptr || output == nullptr) {
        std::fprintf(stderr, "usage: vorn-mapbuild SOURCE -o MAP\n");
        return 1;
    }
    std::string text;
    if (!ReadWhole(source, &text)) {
        std::fprintf(stderr, "%s: cannot read the source\n", source);
        return 1;
    }
    std::string name = source;
    WorldSource world;
    std::vector<std::string> errors;
    std::string mapText;
    if (!ParseWorldSource(text, name, &world, &errors) ||
        !BuildWorldMap(world, name, &mapText, &errors)) {
        for (const std::string& e : errors)
            std::fprintf(stderr, "%s\n", e.c_str());
        return 1;
    }
    std::FILE* file = std::fopen(output, "wb");
    if (file == nullptr || std::fwrite(mapText.data(), 1, mapText.size(), file) != mapText.size()) {
        std::fprintf(stderr, "%s: cannot write the map\n", output);
        if (file != nullptr)
            std::fclose(file);
        return 1;
    }
    if (std::fclose(file) != 0) {
        std::fprintf(stderr, "%s: cannot write the map\n", output);
        return 1;
    }
    return 0;
}
