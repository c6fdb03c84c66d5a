/* A source that compiles cleanly but for a silenced warning. */
//! journal.c(88:20) : warning EDC0806: Conversion from "long" to "short" may cause truncation.
int journal;
