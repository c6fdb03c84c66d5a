/* A real C error: the compiler fails, and so does the build. */
int broken(void) { return undeclared_value; }
