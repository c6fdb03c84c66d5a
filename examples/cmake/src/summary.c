/* A long kept line, longer than most, and a silenced one. */
//! summary.c(7:12) : warning EDC0820: The parameter "totals_of_every_account_in_every_journal_of_the_ledger_for_the_whole_year" is never used, nor is "closing_balance_of_every_account_in_every_journal_of_the_ledger".
//! summary.c(9:1) : warning EDC0811: The statement has no effect.
int summary_lines(void) { return 2; }
