// PCX files built in code for tests, and small file helpers, so no binary image fixture is
// ever committed. The encoder here is deliberately naive (no runs) and independent of the
// engine's writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int PcxHeaderBytes = 128;

// A complete 8-bit single-plane file: header, each row of width pixels plus
// bytesPerLine - width padding zeros, every pixel a literal or (when >= 192) behind count
// byte 193, marker 12, and the 768-byte 8-bit palette. pixels null: all 0; palette null:
// entry i is (i, i, i).
std::vector<uint8_t> MakePcxBytes(int width, int height, const uint8_t* pixels,
                                  const uint8_t* palette768_8bit, int bytesPerLine);

// A file around encoded data given byte for byte: header for width x height and
// bytesPerLine, the data as is, marker 12 and the palette (null: entry i is (i, i, i)).
std::vector<uint8_t> MakePcxWithData(int width, int height, int bytesPerLine,
                                     const std::vector<uint8_t>& encoded,
                                     const uint8_t* palette768_8bit);

// Little-endian 16-bit store into a header, for bending a valid file into a malformed one.
void PutPcxInt16(std::vector<uint8_t>& bytes, size_t offset, int value);

// A path in a fresh per-process directory under the system's temporary directory.
std::string TestFilePath(const std::string& name);

// A fresh folder "<prefix>-XXXXXX" under the system's temporary directory; empty when it
// could not be made. RemoveTempFolder takes it away with all it holds (an empty name: nothing).
std::string MakeTempFolder(const std::string& prefix);
void RemoveTempFolder(const std::string& dir);

int WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes); // 1 on success
std::vector<uint8_t> ReadFileBytes(const std::string& path); // empty when unreadable
std::string ReadFileText(const std::string& path);           // the same bytes as text
