#pragma once
// What every command-line tool does around its own work: -h and --help print the usage and succeed,
// and no exception leaves main without one line saying what went wrong.

#include <cstdio>
#include <exception>
#include <new>
#include <string_view>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace rellisk {

inline bool standardErrorIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

// Runs `run` as the tool `name` with the usage text `usage` (one or more whole lines).
inline int toolMain(const char* name, const char* usage, int argc, char** argv, int (*run)(int, char**)) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(usage, stdout);
      return 0;
    }
  }
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: there is not enough memory.\n", name);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", name, error.what());
  } catch (...) {
    std::fprintf(stderr, "%s: an unexpected error ended the run.\n", name);
  }
  return 1;
}

}  // namespace rellisk
