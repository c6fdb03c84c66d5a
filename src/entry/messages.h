// What the program says on standard error, and what it prints when asked.
// Each message is one write where it fits, and is waited on, never
// dropped, when standard error is a non-blocking stream that is full.
#ifndef DIAGFILTER_MESSAGES_H
#define DIAGFILTER_MESSAGES_H

#include <initializer_list>
#include <string_view>

// Writes the parts, one after another, to standard error.
void report(std::initializer_list<std::string_view> parts);

// The name that the usage shows for the program invoked as `invoked`: on
// Windows its last part, without ".exe", where a launcher gives the full
// path; elsewhere the name as it was invoked.
std::string_view program_name(const char *invoked);

// The usage, to standard error: the command line was wrong.
void report_usage(std::string_view program);

// More patterns than the list holds, to standard error.
void report_too_many();

// The reason that errno holds, as strerror() gives it.
std::string_view reason();

// --help and --version, to standard output. Return the program's status:
// 0, or -4 when standard output cannot take them.
int print_help(std::string_view program);
int print_version();

#endif
