// Builders of PCX file bytes and temporary files for tests of every area that reads images.
#include "support/pcx_fixtures.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace
{

// Assembles PCX files in memory from a header, encoded rows and a palette tail, and moves bytes to
// and from disk. Both builders share Header and AppendPalette and differ in whether the pixel data
// is encoded here or passed in ready-made. TestFilePath names files in one folder that goes at
// process exit, while a folder from MakeTempFolder stays until the caller removes it.
std::vector<uint8_t> Header(int width, int height, int bytesPerLine)
{
    std::vector<uint8_t> bytes(PcxHeaderBytes, 0);
    bytes[0] = 10;
    bytes[1] = 5;
    bytes[2] = 1;
    bytes[3] = 8;
    // The header stores the last column and row, not the size: width 320 becomes 319, bytes 0x3F
    // then 0x01.
    PutPcxInt16(bytes, 8, width - 1);
    PutPcxInt16(bytes, 10, height - 1);
    bytes[65] = 1;
    PutPcxInt16(bytes, 66, bytesPerLine);
    PutPcxInt16(bytes, 68, 1);
    return bytes;
}

void AppendPalette(std::vector<uint8_t>& bytes, const uint8_t* palette)
{
    bytes.push_back(12);
    // A given palette must hold 768 bytes. Without one, the integer division repeats each grey
    // three times: i = 3, 4 and 5 all give 1.
    for (int i = 0; i < 768; i++)
        bytes.push_back(palette ? palette[i] : static_cast<uint8_t>(i / 3));
}

} // namespace

void PutPcxInt16(std::vector<uint8_t>& bytes, size_t offset, int value)
{
    bytes[offset] = static_cast<uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

std::vector<uint8_t> MakePcxBytes(int width, int height, const uint8_t* pixels,
                                  const uint8_t* palette768_8bit, int bytesPerLine)
{
    std::vector<uint8_t> bytes = Header(width, height, bytesPerLine);
    for (int row = 0; row < height; row++)
        for (int col = 0; col < bytesPerLine; col++) {
            uint8_t value = 0;
            // Source rows lie width pixels apart, without the padding that the file rows carry.
            if (pixels && col < width)
                value = pixels[static_cast<size_t>(row) * width + col];
            // A byte with both top bits set reads as a run count, so such a pixel needs a count of
            // one before it: 200 is stored as 193, 200.
            if (value >= 192)
                bytes.push_back(193);
            bytes.push_back(value);
        }
    AppendPalette(bytes, palette768_8bit);
    return bytes;
}

std::vector<uint8_t> MakePcxWithData(int width, int height, int bytesPerLine,
                                     const std::vector<uint8_t>& encoded,
                                     const uint8_t* palette768_8bit)
{
    std::vector<uint8_t> bytes = Header(width, height, bytesPerLine);
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    AppendPalette(bytes, palette768_8bit);
    return bytes;
}

// The directory lives as long as the test process and goes with it.
struct TestDirectory {
    std::filesystem::path path;
    TestDirectory()
    {
        std::error_code ignored;
        path = std::filesystem::temp_directory_path(ignored) /
               ("vorn-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(path, ignored);
    }
    ~TestDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::string TestFilePath(const std::string& name)
{
    // Made on the first call and shared by later ones, so the same name gives the same path again.
    static TestDirectory dir;
    return (dir.path / name).string();
}

std::string MakeTempFolder(const std::string& prefix)
{
    std::error_code error;
    std::string pattern =
        (std::filesystem::temp_directory_path(error) / (prefix + "-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    name.push_back('\0');
    return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

void RemoveTempFolder(const std::string& dir)
{
    if (dir.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

int WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Closing flushes buffered bytes, so a write that fails late shows up only in the result of
    // fclose.
    return std::fclose(file) == 0 && written == bytes.size();
}

std::string ReadFileText(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    return bytes;
}
