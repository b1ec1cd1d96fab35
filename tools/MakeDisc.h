#pragma once
// The disc-image writer of quenda-makedisc, callable in-process: test fixtures make their
// images without a child process, which would hide the test's locking from ThreadSanitizer.
//
// Threads: any; calls share nothing but constant tables.

#include <string>
#include <vector>

namespace quenda::makedisc {

// The program's help text, starting "usage: quenda-makedisc [options] OUT.cue".
extern const char* const Usage;

// Writes the disc image that the program's arguments describe (its options and OUT.cue,
// without the program name). Returns the program's exit status: 0 when written, 2 for
// arguments that describe no valid disc, 1 when a file cannot be written; error holds the
// complaint, or is empty on success. A failed call leaves no file behind.
int WriteDisc(const std::vector<std::string>& arguments, std::string& error);

} // namespace quenda::makedisc
