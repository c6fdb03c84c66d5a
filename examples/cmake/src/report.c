/* Clean. */
int report_pages(int lines) { return (lines + 59) / 60; }
