#include "run_filter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Removes the scratch directories when the test program ends.
struct scratch_cleanup {
    std::vector<std::string> directories;
    ~scratch_cleanup()
    {
        for (const std::string &directory : directories) {
            std::error_code ignored;
            std::filesystem::remove_all(directory, ignored);
        }
    }
} scratch;

void check(bool ok, const std::string &what)
{
    if (!ok)
        throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

int seen_status(int program_status)
{
    return program_status & 0xff;
}

int start_filter(const std::vector<std::string> &arguments, int input, int output, int errors, bool ignore_sigpipe)
{
    std::vector<std::string> words{DIAGFILTER_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, errors, 2);
    // An ignored signal stays ignored across exec; a default one is set here.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    if (!ignore_sigpipe)
        sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    if (ignore_sigpipe)
        sigaction(SIGPIPE, &ignore, &previous);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, DIAGFILTER_PROGRAM, &actions, &attributes, argv.data(), environ);
    if (ignore_sigpipe)
        sigaction(SIGPIPE, &previous, nullptr);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    errno = spawned;
    check(spawned == 0, "cannot start " DIAGFILTER_PROGRAM);
    return child;
}

int wait_filter(int process, double *cpu_seconds)
{
    int status = 0;
    rusage usage{};
    while (wait4(process, &status, 0, &usage) < 0)
        check(errno == EINTR, "wait4");
    if (cpu_seconds != nullptr)
        *cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                       + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

int run_with_streams(const std::vector<std::string> &arguments, int input, int output, int errors)
{
    return wait_filter(start_filter(arguments, input, output, errors));
}

filter_result run_filter(const std::vector<std::string> &arguments, const std::string &input)
{
    const std::string directory = scratch_directory();
    write_file(directory + "/stdin", input);
    const int in = open((directory + "/stdin").c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open((directory + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open((directory + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(in >= 0 && out >= 0 && err >= 0, "cannot make the streams");
    filter_result result;
    result.status = run_with_streams(arguments, in, out, err);
    result.input_read = lseek(in, 0, SEEK_CUR);  // the child shared this file offset
    close(in);
    close(out);
    close(err);
    result.output = read_file(directory + "/stdout");
    result.errors = read_file(directory + "/stderr");
    return result;
}

std::string scratch_directory()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/diagfilter-test-XXXXXX";
    check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    scratch.directories.push_back(pattern);
    return pattern;
}

std::string read_file(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

void write_file(const std::string &path, const std::string &contents)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << contents;
    check(static_cast<bool>(file), "cannot write " + path);
}

bool file_exists(const std::string &path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}
