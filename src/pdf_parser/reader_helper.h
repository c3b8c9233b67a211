// The helper process and its workers, as the server's ReaderProcesses starts
// them. Internal to the order parser.
#pragma once

#include <sys/types.h>

#include "pdf_parser/reader_processes.h"

namespace zelvane::pdf_parser::internal {

// What the server and the helper say to each other over the control socket
// (a sequenced-packet socket, one message each). To kSpawn the helper answers
// kSpawn with the new worker's pid (-1 when none could be made) and the
// server's end of the worker's socket; kKill stops the worker `pid` and has
// no answer.
struct ControlMessage {
  char op = 0;
  pid_t pid = -1;
};
inline constexpr char kSpawn = 'S';
inline constexpr char kKill = 'K';

// The helper's life, in the freshly forked child: serves `control` until the
// server closes it (or ends), then kills its workers, reaps them and exits.
[[noreturn]] void run_helper(int control, const ReaderLimits& limits);

}  // namespace zelvane::pdf_parser::internal
