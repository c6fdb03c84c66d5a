/* Warnings: one that SOM silences, one that is kept. */
//! account.c(42:9) : warning EDC0811: The statement has no effect.
//! account.c(57:5) : warning EDC0819: Function "audit" has no prototype.
int account_balance(int opening, int change) { return opening + change; }
