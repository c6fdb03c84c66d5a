/* A source whose compile warns: one warning silenced, one kept. */
//! account.c(42:9) : warning EDC0811: The statement has no effect.
//! account.c(57:5) : warning EDC0819: Function "audit" has no prototype.
int account;
