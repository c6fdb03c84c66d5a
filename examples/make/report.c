/* A source that makes the compiler crash: it fails without an error
   diagnostic, which only pipefail catches. */
//! report.c: internal compiler error: Segmentation fault
//? status 4
int report;
