/* A source with an error: the compiler prints it and fails. */
//! print.c(201:14) : error EDC0100: Undeclared identifier "page_width".
//! print.c(214:1) : warning EDC0811: The statement has no effect.
//? status 1
int print;
