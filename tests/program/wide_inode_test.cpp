// Two files whose inode numbers differ only above their low 32 bits are
// two files: standard input on one and the log on the other is no log on
// its input. Windows gives a file's number in two halves, both of which
// tell files apart. The files are made by ctest's fixture
// (wide_inodes.sh), whose directory DIAGFILTER_WIDE_INODES names.
#include "run_filter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

int open_for(const std::string &path, bool writing)
{
#ifdef _WIN32
    return _open(path.c_str(), (writing ? _O_WRONLY | _O_CREAT | _O_TRUNC : _O_RDONLY) | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
#else
    return open(path.c_str(), (writing ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY) | O_CLOEXEC, 0644);
#endif
}

void close_it(int descriptor)
{
#ifdef _WIN32
    _close(descriptor);
#else
    close(descriptor);
#endif
}

TEST(WideInodes, FilesAlikeInTheLow32BitsAreTwoFiles)
{
    const char *directory = std::getenv("DIAGFILTER_WIDE_INODES");
    ASSERT_NE(directory, nullptr) << "ctest runs this test, after the fixture that makes its files";
    const std::string top = directory;
    const std::string why = read_file(top + "/why");
    if (!why.empty()) {
        if (missing_tool_fails())
            FAIL() << why;
        GTEST_SKIP() << why;
    }
    std::istringstream pair(read_file(top + "/pair"));
    std::string input_name, log_name;
    pair >> input_name >> log_name;
    ASSERT_FALSE(log_name.empty()) << "the fixture named no pair of files";
    const std::string input_path = top + "/mount/" + input_name, log_path = top + "/mount/" + log_name;
    write_file(input_path, "a.c(1:1) : warning EDC0811: x\nkept\n");
    const std::string scratch = scratch_directory();
    const int input = open_for(input_path, false);
    const int output = open_for(scratch + "/stdout", true);
    const int errors = open_for(scratch + "/stderr", true);
    ASSERT_GE(input, 0);
    const int status = run_with_streams({log_path, "SOM"}, input, output, errors);
    close_it(input);
    close_it(output);
    close_it(errors);
    EXPECT_EQ(status, 0) << read_file(scratch + "/stderr");
    EXPECT_EQ(read_file(scratch + "/stderr"), "");
    EXPECT_EQ(read_file(log_path), as_written("kept\n"));
    EXPECT_EQ(read_file(input_path), "a.c(1:1) : warning EDC0811: x\nkept\n");
}

}  // namespace
