// Folders and files through POSIX: chdir, getcwd, mkdir, rename and /proc/self/exe.
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// a + b into out; 0 when it does not fit.
int Join(const char* a, const char* b, char* out, size_t size)
{
    int n = std::snprintf(out, size, "%s%s", a, b);
    return n >= 0 && static_cast<size_t>(n) < size ? 1 : 0;
}

// $variable + suffix, or $HOME + fallback + suffix; only absolute values count, as the
// XDG rules say a relative one is to be ignored.
int XdgFolder(const char* variable, const char* fallback, char* out, size_t size)
{
    const char* base = std::getenv(variable);
    if (base && base[0] == '/')
        return Join(base, "/vorn", out, size);
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return 0;
    char joined[4096];
    return Join(home, fallback, joined, sizeof joined) && Join(joined, "/vorn", out, size);
}

} // namespace

int ChangeFolder(const char* path)
{
    return chdir(path) == 0 ? 1 : 0;
}

int CurrentFolder(char* out, size_t size)
{
    return getcwd(out, size) ? 1 : 0;
}

int FileReadable(const char* path)
{
    return access(path, R_OK) == 0 ? 1 : 0;
}

int FileExists(const char* path)
{
    return access(path, F_OK) == 0 ? 1 : 0;
}

int AbsolutePath(const char* path, char* out, size_t size)
{
    if (path[0] == '/')
        return Join(path, "", out, size);
    char here[4096];
    if (!CurrentFolder(here, sizeof here))
        return 0;
    char withSlash[4096];
    return Join(here, "/", withSlash, sizeof withSlash) && Join(withSlash, path, out, size);
}

int ConfigFolder(char* out, size_t size)
{
    return XdgFolder("XDG_CONFIG_HOME", "/.config", out, size);
}

int UserDataFolder(char* out, size_t size)
{
    return XdgFolder("XDG_DATA_HOME", "/.local/share", out, size);
}

int InstalledDataFolder(char* out, size_t size)
{
    char program[4096];
    ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
    if (n <= 0)
        return 0;
    program[n] = '\0';
    // .../bin/vorn -> .../share/vorn
    char* slash = std::strrchr(program, '/');
    if (!slash)
        return 0;
    *slash = '\0';
    slash = std::strrchr(program, '/');
    if (!slash)
        return 0;
    *slash = '\0';
    return Join(program, "/share/vorn", out, size);
}

int MakeFolders(const char* path)
{
    char partial[4096];
    size_t length = std::strlen(path);
    if (length == 0 || length >= sizeof partial)
        return 0;
    std::memcpy(partial, path, length + 1);
    for (size_t i = 1; i <= length; i++) {
        if (partial[i] != '/' && partial[i] != '\0')
            continue;
        char kept = partial[i];
        partial[i] = '\0';
        if (mkdir(partial, 0755) != 0 && errno != EEXIST)
            return 0;
        partial[i] = kept;
    }
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode) ? 1 : 0;
}

int MakeTemporaryBeside(const char* path, char* out, size_t size)
{
    int n = std::snprintf(out, size, "%s.XXXXXX", path);
    if (n < 0 || static_cast<size_t>(n) >= size)
        return 0;
    // mkstemp creates the file exclusively (O_CREAT | O_EXCL), mode 0600.
    int fd = mkstemp(out);
    if (fd < 0)
        return 0;
    // The files it stands in for are ordinary user files: readable as the umask allows.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    return 1;
}

int ReplaceFile(const char* from, const char* to)
{
    return std::rename(from, to) == 0 ? 1 : 0;
}
