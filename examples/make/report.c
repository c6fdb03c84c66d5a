/* A source that makes the compiler crash: it fails without an error
   diagnostic, by a signal. */
//! report.c: internal compiler error: Segmentation fault
//? crash
int report;
