// The descriptors this process makes, as the log and the command share
// them: never on the standard streams' numbers.
#ifndef DIAGFILTER_DESCRIPTORS_H
#define DIAGFILTER_DESCRIPTORS_H

// Where `descriptor` took the number of a closed standard stream (0, 1 or
// 2), which the system hands out again, moves it above them, so that what
// this process or its command writes to that stream fails instead of
// landing in the file. Returns the number it has then, or -1 with errno
// set (EMFILE where no number above them is free) and `descriptor`
// closed; a negative `descriptor` is returned as it is.
int above_standard_streams(int descriptor);

#endif
