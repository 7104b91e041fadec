// Error lines from code below the logger (the container templates) until the
// logger class itself exists; replaced by the logger's own implementation.
void LogGlobalError(const char*) {}
