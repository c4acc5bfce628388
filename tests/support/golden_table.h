// The golden-frame tables: a hash of the view area per named case, compared against a
// committed file, or rewritten when VORN_UPDATE_GOLDEN is set (review every change).
#pragma once

#include <cstdint>
#include <map>
#include <string>

// FNV-1a 64 of the Screen's view rows in the current mode.
uint64_t HashViewArea();

struct GoldenTable {
    std::string path;                          // the committed table
    bool update = false;                       // VORN_UPDATE_GOLDEN: write instead of compare
    std::map<std::string, std::string> stored; // as read from the file
    std::string written;                       // the table as this run computed it
};

GoldenTable OpenGoldenTable(const char* path);
// Records the current view under name and, unless updating, expects the stored hash.
void CheckGoldenFrame(GoldenTable& table, const std::string& name);
// Writes the table when updating; 1 on success or when there was nothing to write.
int CloseGoldenTable(const GoldenTable& table);
