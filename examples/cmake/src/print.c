/* A kept warning, and a line of the compiler's own. */
//! print.c(14:1) : warning EDC0999: Unreachable code.
//! print.c: 1 warning
int print_width(void) { return 80; }
