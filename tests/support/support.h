// What many tests share: the statuses as the program returns them, the
// chunk size, random texts, and pipes.
#ifndef DIAGFILTER_TESTS_SUPPORT_H
#define DIAGFILTER_TESTS_SUPPORT_H

#include <cstddef>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

// The exit statuses, as the program returns them (seen_status() tells what
// a caller sees).
constexpr int CLEAN = 0;
constexpr int ERROR_SEEN = -1;
constexpr int USAGE = -2;
constexpr int LOG_NOT_OPENED = -3;
constexpr int IO_FAILED = -4;

// The name that the usage shows for the program: on Windows its own name,
// where the tests start it by its full path.
#ifdef _WIN32
#define DIAGFILTER_SHOWN_NAME "diagfilter"
#else
#define DIAGFILTER_SHOWN_NAME DIAGFILTER_PROGRAM
#endif

// The longest chunk: a longer line is cut after this many bytes.
constexpr std::size_t CHUNK_SIZE = 999;

// Whether the programs are built with AddressSanitizer, whose runtime
// needs descriptors of its own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

// Whether a test that needs what this machine lacks (a tool, root, a CPU
// feature) must fail instead of being skipped: where
// DIAGFILTER_TESTS_NEED_ALL is set, as CI sets it, so that its checks
// cannot pass by not running.
inline bool missing_tool_fails()
{
    return std::getenv("DIAGFILTER_TESTS_NEED_ALL") != nullptr;
}

#ifndef _WIN32
// Why `wrapper`, a command that needs root (`needs_root` says for what) and
// then runs the words after it, cannot run here (`cannot`, or that it
// needs root), or nullptr where it can.
inline const char *why_as_root_cannot_run(const std::vector<std::string> &wrapper, const char *cannot,
                                          const char *needs_root)
{
    if (geteuid() != 0)
        return needs_root;
    std::string probe;
    for (const std::string &word : wrapper)
        probe += "'" + word + "' ";
    return std::system((probe + "true > /dev/null 2>&1").c_str()) != 0 ? cannot : nullptr;
}

// The same, for a command that mounts file systems of its own.
inline const char *why_mounts_cannot_run(const std::vector<std::string> &wrapper, const char *cannot)
{
    return why_as_root_cannot_run(wrapper, cannot, "mounting a file system needs root");
}
#endif

// `length` bytes, each drawn from `alphabet`.
inline std::string random_text(std::mt19937 &random, std::string_view alphabet, std::size_t length)
{
    std::string text(length, ' ');
    for (char &byte : text)
        byte = alphabet[random() % alphabet.size()];
    return text;
}

// A pipe whose ends close with it, unless taken (set to -1) before. Its
// ends are inherited by no program but one they are handed to as streams.
struct pipe_ends {
    int read_end = -1;
    int write_end = -1;

    pipe_ends()
    {
        int ends[2];
#ifdef _WIN32
        if (_pipe(ends, 4096, _O_BINARY | _O_NOINHERIT) == 0) {
#else
        if (pipe2(ends, O_CLOEXEC) == 0) {
#endif
            read_end = ends[0];
            write_end = ends[1];
        }
    }
    ~pipe_ends()
    {
        close_read_end();
        close_write_end();
    }
    pipe_ends(const pipe_ends &) = delete;
    pipe_ends &operator=(const pipe_ends &) = delete;

    // The read end, for another to close.
    int take_read_end()
    {
        const int end = read_end;
        read_end = -1;
        return end;
    }
    void close_read_end()
    {
        if (read_end >= 0)
            close(read_end);
        read_end = -1;
    }
    void close_write_end()
    {
        if (write_end >= 0)
            close(write_end);
        write_end = -1;
    }
};

#endif
