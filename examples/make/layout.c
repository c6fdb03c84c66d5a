/* A source whose compile prints an error, yet the compiler ends with 0:
   diagfilter's 255 fails it. */
//! layout.c(12:3) : error EDC0167: A pointer to an incomplete type is used.
int layout;
