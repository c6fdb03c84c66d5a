// The C runtime's descriptors on Windows, as the streams and the command
// share them.
#ifndef DIAGFILTER_DESCRIPTORS_WINDOWS_H
#define DIAGFILTER_DESCRIPTORS_WINDOWS_H

// Where the runtime gave `descriptor` the number of a closed standard
// stream (0, 1 or 2), which it hands out again, moves it above them, so
// that what this process writes to that stream fails instead of landing
// in the file. Returns the number it has then, or -1 with errno set and
// `descriptor` closed; a negative `descriptor` is returned as it is.
int above_standard_streams(int descriptor);

#endif
