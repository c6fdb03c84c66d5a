/* Only warnings that SOM silences. */
//! journal.c(88:20) : warning EDC0805: Conversion from "long" to "short" may cause truncation.
//! journal.c(90:1) : warning EDC3000: somInitializeClass is not needed here.
int journal_entries(void) { return 0; }
