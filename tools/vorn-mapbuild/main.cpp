// vorn-mapbuild SOURCE -o MAP [--data DIR]: compiles a world source into the engine's map
// file, and with --data checks every texture it names in DIR by the engine's loader's rule.
// Exit 0 on success; 1 with "SOURCE:LINE: message" lines on stderr.
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "world_source.h"

namespace
{

// Appends the file's bytes to *text in pieces: 10000 bytes arrive as 4096, 4096 and 1808. An empty
// file still returns 1, with *text unchanged; 0 means it could not be opened.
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

const char* const Usage =
    "usage: vorn-mapbuild SOURCE -o MAP [--data DIR]\n"
    "Compiles a world source into the engine's map file. Exit 0 on success; 1 with\n"
    "\"SOURCE:LINE: message\" lines on stderr, and no map is written.\n"
    "  -o MAP      the map file to write\n"
    "  --data DIR  also check that every texture N.pcx the world names is in DIR and is\n"
    "              one the engine loads (8-bit PCX, 256 wide, at least 128 rows)\n"
    "  -h, --help  print this help and exit\n";

} // namespace

int main(int argc, char** argv)
{
    // 'd' is only the value getopt_long returns for --data; the short list "ho:" lacks it, so -d
    // is a usage error. The zeroed entry ends the table.
    const option options[] = {{"data", required_argument, nullptr, 'd'},
                              {"help", no_argument, nullptr, 'h'},
                              {nullptr, 0, nullptr, 0}};
    const char* output = nullptr;
    const char* dataDir = nullptr;
    // A repeated option overwrites the earlier value, so the last -o or --data counts.
    for (int c; (c = getopt_long(argc, argv, "ho:", options, nullptr)) != -1;) {
        if (c == 'h')
            return PrintHelp(Usage);
        if (c == 'o')
            output = optarg;
        else if (c == 'd')
            dataDir = optarg;
        else
            return UsageError(Usage);
    }
    // After the loop optind indexes the first argument that is no option; exactly one must remain,
    // the source.
    if (argc - optind != 1 || output == nullptr)
        return UsageError(Usage);
    const char* source = argv[optind];
    std::string text;
    if (!ReadWhole(source, &text)) {
        std::fprintf(stderr, "%s: cannot read the source\n", source);
        return 1;
    }
    std::string name = source;
    WorldSource world;
    std::vector<std::string> errors;
    std::string mapText;
    int built = ParseWorldSource(text, name, &world, &errors);
    if (built) {
        // The texture check stands left of && so that it runs even when the build has failed; a 0
        // from either keeps built at 0.
        built = BuildWorldMap(world, name, &mapText, &errors);
        // Geometry and textures are separate questions: both are answered in one run.
        if (dataDir != nullptr)
            built = CheckWorldTextures(world, name, dataDir, &errors) && built;
    }
    if (!built) {
        for (const std::string& e : errors)
            std::fprintf(stderr, "%s\n", e.c_str());
        return 1;
    }
    // "wb" empties an existing file, so the output is opened only once every check has passed: a
    // faulty source leaves an earlier map untouched.
    std::FILE* file = std::fopen(output, "wb");
    if (file == nullptr || std::fwrite(mapText.data(), 1, mapText.size(), file) != mapText.size()) {
        std::fprintf(stderr, "%s: cannot write the map\n", output);
        if (file != nullptr)
            std::fclose(file);
        return 1;
    }
    // Buffered bytes may reach the disk only at fclose, so a full disk can first show here, after
    // fwrite reported success.
    if (std::fclose(file) != 0) {
        std::fprintf(stderr, "%s: cannot write the map\n", output);
        return 1;
    }
    return 0;
}
