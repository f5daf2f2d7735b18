// A child program for the process tests: prints its arguments joined by "|" on standard
// output, copies standard input to standard error, and exits with code 3.
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) line += '|';
        line += argv[i];
    }
    line += '\n';
    if (write(STDOUT_FILENO, line.data(), line.size()) < 0) return 1;
    char buffer[256];
    ssize_t n;
    while ((n = read(STDIN_FILENO, buffer, sizeof buffer)) > 0)
        if (write(STDERR_FILENO, buffer, static_cast<size_t>(n)) < 0) return 1;
    return 3;
}
