// Golden-frame tables shared by the plain and filtered frame tests.
#include "support/golden_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/video.h"

// Hashes the view rows of Screen and holds each named hash against a text table of name and hash
// pairs. Opening loads the table, each check adds its line to the table's written text, and
// closing saves that text only in update mode. An update run must therefore check every case,
// since entries it skips vanish from the file.
uint64_t HashViewArea()
{
    uint64_t h = 14695981039346656037ull;
    for (int i = 0; i < Viewport.width * Viewport.viewHeight; i++) {
        h ^= Screen[i];
        h *= 1099511628211ull;
    }
    return h;
}

GoldenTable OpenGoldenTable(const char* path)
{
    GoldenTable table;
    table.path = path;
    table.update = std::getenv("VORN_UPDATE_GOLDEN") != nullptr;
    if (FILE* f = std::fopen(path, "r")) {
        char name[128], hash[32];
        // Pairs are split at whitespace, so a case name must contain none and stay within 127
        // characters.
        while (std::fscanf(f, "%127s %31s", name, hash) == 2)
            table.stored[name] = hash;
        std::fclose(f);
    }
    return table;
}

void CheckGoldenFrame(GoldenTable& table, const std::string& name)
{
    char hash[32];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(HashViewArea()));
    table.written += name + " " + hash + "\n";
    if (table.update)
        return;
    auto it = table.stored.find(name);
    if (it == table.stored.end())
        ADD_FAILURE() << name << " is not in " << table.path;
    else
        EXPECT_EQ(it->second, hash) << name;
}

int CloseGoldenTable(const GoldenTable& table)
{
    if (!table.update)
        return 1;
    FILE* f = std::fopen(table.path.c_str(), "w");
    if (!f)
        return 0;
    std::fputs(table.written.c_str(), f);
    return std::fclose(f) == 0;
}
