// Whether a texture file is one the engine's map loader takes, with the reasons it is not:
// the one check behind vorn-mapcheck's texture faults and vorn-mapbuild --data.
#pragma once

#include <string>
#include <vector>

// Reads the file at path with the engine's PCX reader and holds it to the loader's rule:
// 8-bit single-plane, TextureRowBytes wide (the texels, then one filter code per texel)
// and at least TextureRows high. 1 when the engine would load it; 0 with one message per
// reason appended to problems, each starting "texture file PATH ".
int CheckTextureFile(const std::string& path, std::vector<std::string>* problems);
